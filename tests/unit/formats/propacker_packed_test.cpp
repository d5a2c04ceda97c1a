// What only these formats have, beyond what every packed format's fixture
// is tested for in packed_mod_test.cpp: XANN Packer's effect codes, sample
// addresses and song addresses; ProPacker's tracks shared among positions
// and channels, and 1.0's loop starts; Module Protector's four zero bytes,
// which a file without its ID may lack; and that none keeps sample data
// cut short.
#include <gtest/gtest.h>

#if defined(ZRVN_HAVE_XMP)
#include <xmp.h>

#include "libxmp_load.hpp"
#endif

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "formats/identification.hpp"
#include "packed_mod_writers.hpp"
#include "test_support.hpp"

namespace zrvn::test {
namespace {

const PackedFormat& format_named(const std::string& name) {
    static const std::vector<PackedFormat> formats = propacker_formats();
    return test::format_named(formats, name);
}

std::string damaged(const std::string& format) {
    return format_named(format).read_as + ", and its packed data is damaged";
}

// XANN Packer's pattern 0, row 0, channel 1: after the addresses, the
// sample records and the bytes up to 0x43C.
constexpr std::size_t kXannFirstCell = 0x43C;

// Each effect code becomes a MOD command, its parameter kept, its halves
// swapped (the slides up), ORed into an Exy or replaced; a code of no
// effect leaves neither command nor parameter.
TEST(XannPackerTest, EachEffectCodeBecomesItsModCommand) {
    struct Case {
        std::uint8_t code;
        std::uint8_t parameter;
        std::uint8_t command;        // the MOD cell's b2 low half
        std::uint8_t mod_parameter;  // its b3
    };
    const Case cases[] = {
        {0x04, 0x37, 0x0, 0x37}, {0x08, 0x05, 0x1, 0x05}, {0x0C, 0x05, 0x2, 0x05},
        {0x10, 0x00, 0x3, 0x00}, {0x14, 0x08, 0x3, 0x08}, {0x1C, 0x46, 0x4, 0x46},
        {0x24, 0x20, 0x5, 0x20}, {0x28, 0x03, 0x6, 0x30}, {0x2C, 0x03, 0x6, 0x03},
        {0x38, 0x10, 0x9, 0x10}, {0x3C, 0x04, 0xA, 0x40}, {0x40, 0x04, 0xA, 0x04},
        {0x44, 0x02, 0xB, 0x02}, {0x48, 0x30, 0xC, 0x30}, {0x4C, 0x10, 0xD, 0x10},
        {0x50, 0x06, 0xF, 0x06}, {0x58, 0x00, 0xE, 0x01}, {0x5C, 0x03, 0xE, 0x13},
        {0x60, 0x03, 0xE, 0x23}, {0x84, 0x03, 0xE, 0x93}, {0x88, 0x03, 0xE, 0xA3},
        {0x8C, 0x03, 0xE, 0xB3}, {0x94, 0x03, 0xE, 0xD3}, {0x98, 0x03, 0xE, 0xE3},
        {0x5C, 0x45, 0xE, 0x55},  // ORed, not replaced: the depacker's way
        {0x20, 0x55, 0x0, 0x00}, {0x30, 0x55, 0x0, 0x00}, {0x4A, 0x55, 0x0, 0x00},
        {0x9C, 0x55, 0x0, 0x00}, {0xFC, 0x55, 0x0, 0x00},
    };
    const Bytes mod = module_to_rebuild(2);
    for (const Case& c : cases) {
        Bytes packed = format_named("XannPacker").pack(mod);
        packed[kXannFirstCell + 2] = c.code;
        packed[kXannFirstCell + 3] = c.parameter;
        const RebuiltFile rebuilt = rebuild_file(packed);
        ASSERT_EQ(rebuilt.refusal, "") << "code " << int{c.code};
        const std::uint8_t* cell = rebuilt.module.data() + kModPatternData;
        EXPECT_EQ(cell[2], (mod[kModPatternData + 2] & 0xF0) | c.command) << "code " << int{c.code};
        EXPECT_EQ(cell[3], c.mod_parameter) << "code " << int{c.code};
    }
}

// The note byte is twice the note index: its low bit is dropped, and an
// index past the row is damage.
TEST(XannPackerTest, ANoteByteIsHalvedAndPastTheRowIsDamage) {
    const Bytes mod = module_to_rebuild(2);
    Bytes packed = format_named("XannPacker").pack(mod);
    packed[kXannFirstCell + 1] = 2 * 1 + 1;
    const RebuiltFile odd = rebuild_file(packed);
    ASSERT_EQ(odd.refusal, "");
    EXPECT_EQ(odd.module[kModPatternData] & 0x0F, 856 >> 8);
    EXPECT_EQ(odd.module[kModPatternData + 1], 856 & 0xFF);
    for (const std::uint8_t note : {std::uint8_t{2 * 37}, std::uint8_t{0xFF}}) {
        packed[kXannFirstCell + 1] = note;
        EXPECT_EQ(rebuild_file(packed).refusal, damaged("XannPacker")) << int{note};
    }
}

// A loop's start is its address less the sample's, in words.
TEST(XannPackerTest, ALoopStartsAtItsAddressLessTheSamples) {
    Bytes mod = module_to_rebuild(2);
    const std::size_t header = 20 + 30 * 2;  // sample 3
    put_16(mod, header + 26, 1);
    put_16(mod, header + 28, 3);
    const RebuiltFile rebuilt = rebuild_file(format_named("XannPacker").pack(mod));
    ASSERT_EQ(rebuilt.refusal, "");
    EXPECT_TRUE(std::equal(mod.begin() + static_cast<long>(header + 22),
                           mod.begin() + static_cast<long>(header + 30),
                           rebuilt.module.begin() + static_cast<long>(header + 22)));
}

// A song address below pattern 0's would name pattern 255 as the depacker
// reads it: damage. A zero ends the song.
TEST(XannPackerTest, ASongAddressOutsideThePatternsIsDamage) {
    const Bytes mod = module_to_rebuild(2);
    const Bytes packed = format_named("XannPacker").pack(mod);
    for (const std::uint32_t address : {0x3CU, 0x33CU}) {
        Bytes bad = packed;
        put_32(bad, 4, address);
        EXPECT_EQ(rebuild_file(bad).refusal, damaged("XannPacker")) << address;
    }
    Bytes shorter = packed;
    put_32(shorter, 4, 0);
    const RebuiltFile rebuilt = rebuild_file(shorter);
    ASSERT_EQ(rebuilt.refusal, "");
    EXPECT_EQ(rebuilt.module[950], 1);
}

// A MOD whose second pattern repeats the first but for channel 4, which
// repeats channel 1: the packers keep a track once and name it again.
Bytes module_with_repeated_tracks() {
    Bytes mod = module_to_rebuild(2);
    for (std::size_t row = 0; row < 64; ++row) {
        const std::size_t first = kModPatternData + 16 * row;
        const std::size_t second = first + kModPatternSize;
        std::copy_n(mod.begin() + static_cast<long>(first), 12,
                    mod.begin() + static_cast<long>(second));
        std::copy_n(mod.begin() + static_cast<long>(first), 4,
                    mod.begin() + static_cast<long>(second + 12));
    }
    return mod;
}

TEST(ProPackerTest, ATrackNamedTwiceIsRebuiltInEachPlace) {
    const Bytes mod = module_with_repeated_tracks();
    for (const char* name : {"ProPacker21", "ProPacker30", "ProPacker10"}) {
        const Bytes packed = format_named(name).pack(mod);
        // Four tracks for the first position, none more for the second.
        EXPECT_EQ(*std::max_element(packed.begin() + 250, packed.begin() + 762), 3) << name;
        const RebuiltFile rebuilt = rebuild_file(packed);
        ASSERT_EQ(rebuilt.refusal, "") << name;
        ASSERT_EQ(rebuilt.module.size(), mod.size()) << name;
        EXPECT_TRUE(std::equal(mod.begin() + 952, mod.end(), rebuilt.module.begin() + 952)) << name;
    }
}

// A cell number past the table, which the probes reject, is damage to the
// rebuild itself: never a read past the table.
TEST(ProPackerTest, ACellPastTheTableIsDamageToTheRebuild) {
    const Bytes mod = module_to_rebuild(2);
    for (const char* name : {"ProPacker21", "ProPacker30"}) {
        Bytes packed = format_named(name).pack(mod);
        const ModuleIdentity identity = identify_file(view_of(packed));
        ASSERT_FALSE(identity.refused()) << name;
        const std::size_t tracks =
            std::size_t{*std::max_element(packed.begin() + 250, packed.begin() + 762)} + 1;
        const std::size_t size_at = 762 + std::size_t{128} * tracks;  // 64 words a track
        const std::uint32_t table_size =
            (std::uint32_t{packed[size_at + 2]} << 8) | packed[size_at + 3];
        const unsigned past = std::string(name) == "ProPacker30" ? table_size : table_size / 4;
        put_16(packed, 762, past);
        UnpackedBytes rebuilt;
        EXPECT_FALSE(identity.entry->rebuild(view_of(packed), rebuilt)) << name;
    }
}

// ProPacker 1.0's records are kept as they are: libxmp's depacker sets a
// loop start of 0 to 1, which moves a loop from the sample's start.
TEST(ProPackerTest, VersionOneKeepsALoopFromTheSamplesStart) {
    Bytes mod = module_to_rebuild(2);
    const std::size_t header = 20 + 30 * 1;  // sample 2
    put_16(mod, header + 28, 4);
    const RebuiltFile rebuilt = rebuild_file(format_named("ProPacker10").pack(mod));
    ASSERT_EQ(rebuilt.refusal, "");
    EXPECT_EQ(rebuilt.module[header + 26], 0);
    EXPECT_EQ(rebuilt.module[header + 27], 0);
    EXPECT_EQ(rebuilt.module[header + 29], 4);
}

// Module Protector writes four zero bytes before the patterns; a file
// without them is rebuilt the same.
TEST(ModuleProtectorNoIdTest, TheFourZeroBytesMayBeMissing) {
    const Bytes mod = module_to_rebuild(2);
    Bytes packed = format_named("ModuleProtectorNoId").pack(mod);
    packed.erase(packed.begin() + 378, packed.begin() + 382);
    const RebuiltFile rebuilt = rebuild_file(packed);
    ASSERT_EQ(rebuilt.refusal, "");
    ASSERT_EQ(rebuilt.module.size(), mod.size());
    EXPECT_TRUE(std::equal(mod.begin() + 950, mod.end(), rebuilt.module.begin() + 950));
}

// The probe's cell test: b0 at most 19, or 74, which a known module holds;
// a period of 1..0x70 is none a tracker writes.
TEST(ModuleProtectorNoIdTest, ACellsFirstWordTellsTheFormat) {
    struct Case {
        std::uint8_t b0;
        std::uint8_t b1;
        bool told;
    };
    const Case cases[] = {{0x13, 0xFF, true},  {74, 0x00, true},   {0x14, 0xFF, false},
                          {0x00, 0x70, false}, {0x00, 0x71, true}, {0x00, 0x00, true}};
    const Bytes mod = module_to_rebuild(2);
    for (const Case& c : cases) {
        Bytes packed = format_named("ModuleProtectorNoId").pack(mod);
        // Row 1, channel 2 of pattern 1: after the four zero bytes.
        const std::size_t cell = 382 + 1024 + 16 + 4;
        packed[cell] = c.b0;
        packed[cell + 1] = c.b1;
        const ModuleIdentity identity = identify_file(view_of(packed));
        const bool told = !identity.refused() && identity.entry->read_as != nullptr &&
                          identity.entry->read_as == format_named("ModuleProtectorNoId").read_as;
        EXPECT_EQ(told, c.told) << int{c.b0} << " " << int{c.b1};
    }
}

// libxmp's depackers fail where the sample data runs past the file's end,
// which every one of these formats follows, Module Protector with its ID
// too: one byte short is damage, and libxmp loads no such file either.
TEST(PropackerFormatsTest, SampleDataCutShortIsDamage) {
    std::vector<PackedFormat> formats = propacker_formats();
    for (const PackedFormat& format : packed_formats()) {
        if (format.name == "ModuleProtector") {
            formats.push_back(format);
        }
    }
    ASSERT_EQ(formats.size(), propacker_formats().size() + 1);
    const Bytes mod = module_to_rebuild(2);
    for (const PackedFormat& format : formats) {
        Bytes packed = format.pack(mod);
        packed.pop_back();
        EXPECT_EQ(rebuild_file(packed).refusal, format.read_as + ", and its packed data is damaged")
            << format.name;
#if defined(ZRVN_HAVE_XMP)
        const std::unique_ptr<char, void (*)(char*)> context(xmp_create_context(),
                                                             [](char* c) { xmp_free_context(c); });
        EXPECT_NE(load_with_libxmp(context.get(), packed.data(), static_cast<long>(packed.size())),
                  0)
            << format.name;
#endif
    }
}

}  // namespace
}  // namespace zrvn::test
