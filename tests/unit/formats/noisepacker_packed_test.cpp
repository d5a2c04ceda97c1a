// What only Digital Illusions, Eureka Packer, NoisePacker and Zen Packer
// have, beyond what every packed format's fixture is tested for in
// packed_mod_test.cpp: the commands NoisePacker stores changed, Digital
// Illusions' notes past the row, a song NoisePacker 2's probe takes and no
// MOD holds, and Eureka Packer's files, once read as MODs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#if !defined(_WIN32)
#include "conversion_check.hpp"
#endif
#include "formats/identification.hpp"
#include "formats/module_conversion.hpp"
#include "packed_mod_writers.hpp"
#include "test_support.hpp"
#include "texts/message_texts.hpp"

namespace zrvn::test {
namespace {

const PackedFormat& format_named(const std::string& name) {
    static const std::vector<PackedFormat> formats = noisepacker_formats();
    return test::format_named(formats, name);
}

Bytes rebuilt_from(const Bytes& packed) {
    const RebuiltFile rebuilt = rebuild_file(packed);
    EXPECT_EQ(rebuilt.refusal, "");
    return rebuilt.module;
}

Conversion convert(const Bytes& file) {
    MemorySource source(view_of(file));
    ModuleFile module(source);
    const ModuleIdentity& identity = module.identity();
    EXPECT_FALSE(identity.refused()) << identity.refusal;
    if (identity.refused()) {
        return Conversion{};
    }
    return convert_module(module.module_bytes(kMostUnpackedSize), *identity.entry, identity.layout);
}

// A Eureka Packer file holds a MOD's header whole and the sample data's
// offset where the signature would be: the MOD rule for modules without a
// signature took it for a MOD and read the tracks as patterns. It is read
// as Eureka Packer, and converted as the MOD it was packed from.
TEST(NoisePackerPackedTest, AEurekaPackerFileIsNoLongerConvertedAsAMod) {
    const Bytes mod = module_to_rebuild(3);
    const Bytes packed = format_named("EurekaPacker").pack(mod);
    const ModuleIdentity identity = identify_file(view_of(packed));
    ASSERT_FALSE(identity.refused()) << identity.refusal;
    ASSERT_NE(identity.entry->read_as, nullptr);
    EXPECT_EQ(std::string(identity.entry->read_as), kIsEurekaPacker);
    const Conversion expected = convert(mod);
    const Conversion converted = convert(packed);
    EXPECT_EQ(converted.image.bytes, expected.image.bytes);
    EXPECT_EQ(converted.highest.pattern, expected.highest.pattern);
}

// Where NoisePacker's tracks start in the writer's files of a two-pattern
// module: after 8 bytes, 31 headers, 4 bytes, 2 positions, 2 patterns'
// track offsets. Pattern 0's channel 1 is the first track; its row 0 holds
// sample 1, note 1 and C20.
constexpr std::size_t kNoisePackerFirstTrack = 8 + 31 * 16 + 4 + 2 * 2 + 2 * 8;

struct StoredEffect {
    const char* format;
    std::uint8_t command;    // as stored, with sample 1's low bits
    std::uint8_t parameter;  // as stored
    std::uint8_t mod_command;
    std::uint8_t mod_parameter;
};

// The depackers change a stored command or parameter: 7 is volume slide
// A, its and 5's and 6's parameter a signed amount; 8 is dropped, its
// parameter kept; B's parameter is halved after adding 4; E's is one less
// in version 2, always 1 in version 3, kept in version 1.
TEST(NoisePackerPackedTest, StoredEffectsAreRebuiltAsTheDepackersRebuildThem) {
    const StoredEffect effects[] = {
        {"NoisePacker2", 0x17, 0x03, 0x1A, 0x30}, {"NoisePacker2", 0x17, 0xFE, 0x1A, 0x02},
        {"NoisePacker2", 0x15, 0x80, 0x15, 0x00}, {"NoisePacker1", 0x16, 0xF1, 0x16, 0x0F},
        {"NoisePacker2", 0x18, 0x44, 0x10, 0x44}, {"NoisePacker3", 0x1B, 0x06, 0x1B, 0x05},
        {"NoisePacker2", 0x1E, 0x93, 0x1E, 0x92}, {"NoisePacker2", 0x1E, 0x00, 0x1E, 0xFF},
        {"NoisePacker3", 0x1E, 0x93, 0x1E, 0x01}, {"NoisePacker1", 0x1E, 0x93, 0x1E, 0x93},
        {"NoisePacker1", 0x1C, 0x20, 0x1C, 0x20},
    };
    for (const StoredEffect& effect : effects) {
        const PackedFormat& format = format_named(effect.format);
        Bytes packed = format.pack(module_to_rebuild(2, format.cells));
        packed[kNoisePackerFirstTrack + 1] = effect.command;
        packed[kNoisePackerFirstTrack + 2] = effect.parameter;
        const Bytes rebuilt = rebuilt_from(packed);
        ASSERT_GT(rebuilt.size(), 1088U) << effect.format;
        EXPECT_EQ(rebuilt[1084], 0x03) << effect.format << " " << int{effect.command};
        EXPECT_EQ(rebuilt[1085], 0x58) << effect.format << " " << int{effect.command};
        EXPECT_EQ(rebuilt[1086], effect.mod_command) << effect.format << " " << int{effect.command};
        EXPECT_EQ(rebuilt[1087], effect.mod_parameter)
            << effect.format << " " << int{effect.command} << " " << int{effect.parameter};
#if !defined(_WIN32)
        EXPECT_EQ(check_conversion(packed.data(), packed.size()), "") << effect.format;
#endif
    }
}

// In NoisePacker 3's tracks a pattern break ends the track: the rows after
// it are empty, whatever bytes follow.
TEST(NoisePackerPackedTest, APatternBreakEndsANoisePacker3Track) {
    const PackedFormat& format = format_named("NoisePacker3");
    Bytes packed = format.pack(module_to_rebuild(2, format.cells));
    packed[kNoisePackerFirstTrack + 1] = 0x1D;
    packed[kNoisePackerFirstTrack + 2] = 0x00;
    const Bytes rebuilt = rebuilt_from(packed);
    ASSERT_GT(rebuilt.size(), 1084U + 1024U);
    EXPECT_EQ(rebuilt[1086], 0x1D);
    for (std::size_t row = 1; row < 64; ++row) {
        const auto cell = rebuilt.begin() + static_cast<long>(1084 + 16 * row);
        EXPECT_TRUE(std::all_of(cell, cell + 4, [](std::uint8_t byte) { return byte == 0; }))
            << "row " << row;
    }
}

// Digital Illusions' note field holds up to 63; the depacker writes a note
// past the row as an empty cell, sample and effect too (libxmp's comment:
// a module holds note 49), and the file is no damaged one.
TEST(NoisePackerPackedTest, ADigitalIllusionsNotePastTheRowIsAnEmptyCell) {
    const Bytes mod = module_to_rebuild(2);
    Bytes packed = format_named("DigitalIllusions").pack(mod);
    const std::size_t first_event = (std::size_t{packed[8]} << 8) | packed[9];
    // Sample 1, note 1, C20 with its parameter; note 49 is 0x31.
    ASSERT_EQ(packed[first_event], 0x84);
    packed[first_event] = 0x87;
    packed[first_event + 1] = 0x1C;
    const Bytes rebuilt = rebuilt_from(packed);
    ASSERT_GT(rebuilt.size(), 1088U);
    EXPECT_TRUE(std::all_of(rebuilt.begin() + 1084, rebuilt.begin() + 1088,
                            [](std::uint8_t byte) { return byte == 0; }));
    EXPECT_TRUE(
        std::equal(rebuilt.begin() + 1088, rebuilt.begin() + 1084 + 2048, mod.begin() + 1088));
#if !defined(_WIN32)
    EXPECT_EQ(check_conversion(packed.data(), packed.size()), "");
#endif
}

// NoisePacker 2's probe takes a position of pattern 128 (eight times it,
// 0x400), as libxmp's does; no MOD holds it, and libxmp's depacker would
// write its track offsets past its table: the file is damaged.
TEST(NoisePackerPackedTest, ANoisePacker2SongOfPattern128IsDamaged) {
    const PackedFormat& format = format_named("NoisePacker2");
    const Bytes mod = module_to_rebuild(2);
    Bytes packed = format.pack(mod);
    // The second position's pattern, and room for the probe's longer track
    // offsets table: the tracks and the sample data follow it.
    const std::size_t positions = 8 + 31 * 16 + 4;
    put_16(packed, positions + 2, 0x400);
    packed.insert(packed.begin() + static_cast<long>(kNoisePackerFirstTrack), std::size_t{127} * 8,
                  0);
    MemorySource source(view_of(packed));
    ModuleFile module(source);
    EXPECT_EQ(module.identity().refusal, format.read_as + ", and its packed data is damaged");
}

}  // namespace
}  // namespace zrvn::test
