// MODs packed into the packers' formats: each is told by its probe, rebuilt
// into the MOD it was packed from, and converted as that MOD is; libxmp,
// whose ProWizard loaders rebuild the same formats, reads the notes and
// samples the image holds. A damaged file is refused, never converted as
// garbage.
#include <gtest/gtest.h>
#if defined(ZRVN_HAVE_XMP)
#include <xmp.h>

#include "libxmp_load.hpp"
#endif

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include "conversion_check.hpp"
#endif
#include "formats/identification.hpp"
#include "formats/module_conversion.hpp"
#include "layout_fixtures.hpp"
#include "packed_mod_writers.hpp"
#include "packers.hpp"
#include "test_support.hpp"
#include "texts/message_texts.hpp"

namespace zrvn::test {
namespace {

// More patterns than the image holds: patterns 13 and 14 are clipped.
constexpr int kPatterns = 15;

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

class PackedModTest : public ::testing::TestWithParam<PackedFormat> {};

TEST_P(PackedModTest, IsConvertedAsTheModItWasPackedFrom) {
    const Bytes mod = module_to_rebuild(kPatterns, GetParam().cells);
    const Bytes packed = GetParam().pack(mod);
    const ModuleIdentity identity = identify_file(view_of(packed));
    ASSERT_FALSE(identity.refused()) << identity.refusal;
    ASSERT_NE(identity.entry->read_as, nullptr);
    EXPECT_EQ(identity.entry->read_as, GetParam().read_as);
    const Conversion expected = convert(mod);
    const Conversion converted = convert(packed);
    EXPECT_EQ(converted.image.bytes, expected.image.bytes);
    EXPECT_TRUE(converted.highest.clipped);
    EXPECT_EQ(converted.highest.named, kPatterns - 1);
    EXPECT_EQ(converted.losses.cells_with_effects, expected.losses.cells_with_effects);
    EXPECT_FALSE(converted.cut_short);
}

// Channel 4 of the fixture is empty; here its first rows hold what the
// packers store apart: effects without a note (volume slides up and down
// among them, which Tracker Packer 2 and 3 store as signed amounts), a note
// without a sample, a sample without a note; and as many bytes as leave
// Tracker Packer 3's tracks an odd length, its sample data after a pad byte.
Bytes module_with_lone_effects(const PackedFormat& format) {
    Bytes mod = module_to_rebuild(2, format.cells);
    const std::uint8_t cells[][4] = {
        {0x00, 0x00, 0x0A, 0x03}, {0x00, 0x00, 0x0A, 0x40}, {0x00, 0x00, 0x06, 0x0F},
        {0x00, 0x00, 0x05, 0x20}, {0x01, 0xAC, 0x0A, 0x02}, {0x00, 0x00, 0x70, 0x00},
        {0x00, 0x00, 0x0F, 0x06}, {0x00, 0x00, 0x00, 0x00}, {0x00, 0xD6, 0x00, 0x00},
        {0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x0C, 0x10},
    };
    for (std::size_t row = 0; row < std::size(cells); ++row) {
        std::copy_n(cells[row], 4, mod.begin() + static_cast<long>(1084 + 16 * row + 12));
        // A format without the slides that go with another effect has them
        // as a plain volume slide.
        const unsigned command = cells[row][2] & 0x0FU;
        if (!format.holds_every_command && (command == 5 || command == 6)) {
            mod[1084 + 16 * row + 12 + 2] =
                static_cast<std::uint8_t>((cells[row][2] & 0xF0) | 0x0A);
        }
    }
    return mod;
}

// The rebuilt MOD holds the MOD's cells, every byte (a wrong parameter
// shows only here: the image drops effects), its song and its sample
// headers and data (names and title aside, which some packers drop).
TEST_P(PackedModTest, RebuildsTheCellsAndSamplesOfTheMod) {
    const Bytes mod = module_with_lone_effects(GetParam());
    const Bytes packed = GetParam().pack(mod);
    MemorySource source(view_of(packed));
    ModuleFile file(source);
    ASSERT_FALSE(file.identity().refused()) << file.identity().refusal;
    const ModuleBytes rebuilt = file.module_bytes(kMostUnpackedSize);
    ASSERT_EQ(rebuilt.size, mod.size());
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t fields = 20 + 30 * sample + 22;
        EXPECT_TRUE(std::equal(mod.begin() + static_cast<long>(fields),
                               mod.begin() + static_cast<long>(fields + 8), rebuilt.data + fields))
            << "sample " << sample + 1;
    }
    EXPECT_EQ(rebuilt.data[950], mod[950]);
    const std::size_t end = GetParam().keeps_sample_data
                                ? mod.size()
                                : 1084 + 1024 * static_cast<std::size_t>(highest_named(mod) + 1);
    for (std::size_t at = 952; at < end; ++at) {
        ASSERT_EQ(rebuilt.data[at], mod[at]) << "at " << at;
    }
}

// A packed file inside PowerPacker's: unpacked, then rebuilt.
TEST_P(PackedModTest, IsRebuiltAfterUnpacking) {
    const Bytes mod = module_to_rebuild(2, GetParam().cells);
    const Bytes packed = pack_powerpacker(GetParam().pack(mod), 0);
    EXPECT_EQ(convert(packed).image.bytes, convert(mod).image.bytes);
}

// Cut anywhere, a file is refused as damaged, read as something else, or
// converted as its rebuild says: never a read outside it (the sanitizers
// watch) and never an image that claims cells the file lacks as whole.
// Every size is tried: the cuts a rebuild finds damaged may be only a few
// bytes wide (Kefrens' last track, behind the note byte its probe reads).
// Where the probe asks for every cell, no cut is damaged, and the cuts into
// the sample data are converted.
TEST_P(PackedModTest, CutFilesAreRefusedOrConvertedAsRebuilt) {
    const Bytes packed = GetParam().pack(module_to_rebuild(2, GetParam().cells));
    const std::string damaged = GetParam().read_as + ", and its packed data is damaged";
    int refused_as_damaged = 0;
    int converted = 0;
    for (std::size_t size = 0; size < packed.size(); ++size) {
        const Bytes cut(packed.begin(), packed.begin() + static_cast<long>(size));
        MemorySource source(view_of(cut));
        ModuleFile module(source);
        const ModuleIdentity& identity = module.identity();
        if (identity.refused()) {
            refused_as_damaged += identity.refusal == damaged ? 1 : 0;
            continue;
        }
        if (identity.entry->read_as == nullptr || identity.entry->read_as != GetParam().read_as) {
            continue;  // too short to be told as the format
        }
        const Conversion conversion = convert_module(module.module_bytes(kMostUnpackedSize),
                                                     *identity.entry, identity.layout);
        EXPECT_FALSE(conversion.cut_short) << "cut to " << size;
        ++converted;
    }
    // A cut in the sample data at least, where it ends the file: every
    // depacker reads past the end.
    if (GetParam().ends_with_sample_data) {
        EXPECT_GT(refused_as_damaged, 0) << converted << " cuts converted";
    }
}

// The fuzzer's oracle agrees on each fixture, whole and cut: its own probe
// tells the format, and the image, the lines' counts and libxmp's reading
// all match.
TEST_P(PackedModTest, TheFuzzersOracleAgrees) {
#if defined(_WIN32)
    GTEST_SKIP() << "the fuzzer's oracle is not built for Windows";
#else
    const Bytes packed = GetParam().pack(module_to_rebuild(kPatterns, GetParam().cells));
    for (std::size_t size = 0; size <= packed.size(); size += size < 1200 ? 1 : 61) {
        EXPECT_EQ(check_conversion(packed.data(), size), "") << "cut to " << size;
    }
    EXPECT_EQ(check_conversion(packed.data(), packed.size()), "");
#endif
}

// A file whose counts or offsets point past its end, or past what the
// depacker writes, is refused as damaged, and the fuzzer's oracle agrees.
struct DamagedFile {
    std::string name;
    Bytes (*pack)(const Bytes& mod);
    std::string read_as;
    int samples;
    void (*damage)(Bytes& packed);
};

inline void PrintTo(const DamagedFile& file, std::ostream* out) {
    *out << file.name;
}

const std::vector<DamagedFile>& damaged_files() {
    static const std::vector<DamagedFile> files = {
        {"Ac1dNoPatternAddress", pack_ac1d, kIsAc1dPacker, 31,
         [](Bytes& packed) { put_32(packed, 256, 0); }},
        {"Ac1dPatternPastTheEnd", pack_ac1d, kIsAc1dPacker, 31,
         [](Bytes& packed) { put_32(packed, 256 + 4, static_cast<std::uint32_t>(packed.size())); }},
        {"Ac1dTracksPastTheEnd", pack_ac1d, kIsAc1dPacker, 31,
         [](Bytes& packed) {
             put_32(packed, 256 + 4, static_cast<std::uint32_t>(packed.size() - 12));
         }},
        {"FuchsNoPatternData", pack_fuchs, kIsFuchsTracker, 16,
         [](Bytes& packed) { put_32(packed, 196, 0); }},
        {"FuchsPatternDataOfPartCells", pack_fuchs, kIsFuchsTracker, 16,
         [](Bytes& packed) { put_32(packed, 196, 2 * 1024 + 2); }},
        {"FuchsPatternDataPastTheLimit", pack_fuchs, kIsFuchsTracker, 16,
         [](Bytes& packed) { put_32(packed, 196, 0x20004); }},
        {"FuchsPatternDataPastTheEnd", pack_fuchs, kIsFuchsTracker, 16,
         [](Bytes& packed) { put_32(packed, 196, static_cast<std::uint32_t>(packed.size())); }},
        {"FcmSongPastTheOrderTable", pack_fcm, kIsFcmPacker, 31,
         [](Bytes& packed) { packed[286] = 129; }},
        {"FcmPatternPastTheEnd", pack_fcm, kIsFcmPacker, 31,
         [](Bytes& packed) { packed[292] = 0x7F; }},
        {"FuzzacSongPastTheOrderTable", pack_fuzzac, kIsFuzzacPacker, 31,
         [](Bytes& packed) { packed[2114] = 129; }},
        {"FuzzacTrackPastTheEnd", pack_fuzzac, kIsFuzzacPacker, 31,
         [](Bytes& packed) { packed[2118 + 4 * 2 * 1] = 0xFF; }},
    };
    return files;
}

class DamagedPackedModTest : public ::testing::TestWithParam<DamagedFile> {};

TEST_P(DamagedPackedModTest, IsRefusedAsDamaged) {
    Bytes packed = GetParam().pack(module_to_rebuild(2, FixtureCells{GetParam().samples}));
    ASSERT_FALSE(identify_file(view_of(packed)).refused());
    GetParam().damage(packed);
    MemorySource source(view_of(packed));
    ModuleFile module(source);
    EXPECT_EQ(module.identity().refusal, GetParam().read_as + ", and its packed data is damaged");
#if !defined(_WIN32)
    EXPECT_EQ(check_conversion(packed.data(), packed.size()), "");
#endif
}

INSTANTIATE_TEST_SUITE_P(Formats, DamagedPackedModTest, ::testing::ValuesIn(damaged_files()),
                         [](const ::testing::TestParamInfo<DamagedFile>& param) {
                             return param.param.name;
                         });

// No MOD, 15-sample module or other tracker's file of the fixtures is read
// as a packed format.
TEST(PackedModTest, NoFixtureOfAnotherFormatIsReadAsOne) {
    for (const LayoutFixture& fixture : layout_fixtures()) {
        const ModuleIdentity identity = identify_file(view_of(fixture.file()));
        if (!identity.refused()) {
            EXPECT_EQ(identity.entry->rebuild, nullptr) << fixture.name;
        }
    }
}

// Where a format stores the command in a whole byte, a byte above 15 (no
// MOD holds one, a packed file can) keeps its high bits under the sample's
// low ones, OR'd as the depackers do: sample 3 under command 0x58 is sample
// 7, where an exclusive or would make it 6.
struct WideCommandFile {
    const char* name;
    Bytes (*pack)(const Bytes& mod);
    std::uint8_t note_byte;                       // note index 1, as the format stores it
    std::size_t (*first_cell)(const Bytes& mod);  // pattern 0's row 0 in channel 1
};

std::size_t wanton_packer_first_cell(const Bytes& /*mod*/) {
    return kModPatternData;
}

// After 31 records of 8 bytes, 8 zeros, "SKYT", the song length less one,
// four track numbers a position and a byte: track 1, channel 1's of
// position 0.
std::size_t skyt_packer_first_cell(const Bytes& mod) {
    return 31 * 8 + 8 + 4 + 1 + std::size_t{8} * mod[950] + 1;
}

TEST(PackedModTest, ACommandByteAbove15IsOredUnderTheSample) {
    const WideCommandFile files[] = {
        {"Wanton Packer", pack_wanton_packer, 2, wanton_packer_first_cell},
        {"SKYT Packer", pack_skyt_packer, 1, skyt_packer_first_cell},
    };
    for (const WideCommandFile& file : files) {
        const Bytes mod = module_to_rebuild(2);
        Bytes packed = file.pack(mod);
        const std::uint8_t cell[4] = {file.note_byte, 3, 0x58, 0x00};
        std::copy_n(cell, 4, packed.begin() + static_cast<long>(file.first_cell(mod)));
        const Conversion conversion = convert(packed);
        const std::uint8_t* image_cell =
            conversion.image.bytes.data() + channel_pattern_row_offset(0, 0, 0);
        EXPECT_EQ(image_cell[0], 1) << file.name;
        EXPECT_EQ(image_cell[1], 7) << file.name;
#if !defined(_WIN32)
        // libxmp's reading too, where it is installed.
        EXPECT_EQ(check_conversion(packed.data(), packed.size()), "") << file.name;
#endif
    }
}

// Files whose bytes break what a rebuild's fast path counts on: each read
// as the depacker reads it, never past the file (the sanitizer build reads
// these too).
struct FastPathFile {
    const char* name;
    Bytes (*make)();
    bool damaged;
};

// AC1D Packer: pattern 1 moved to the file's end, its tracks `tracks`. A
// skip byte of no rows takes a byte and no row, so a track of them may run
// further than three bytes a row.
Bytes ac1d_with_last_pattern(const Bytes& tracks) {
    Bytes packed = pack_ac1d(module_to_rebuild(2));
    put_32(packed, 0x100 + 4, static_cast<std::uint32_t>(packed.size()));
    packed.resize(packed.size() + 12, 0);
    packed.insert(packed.end(), tracks.begin(), tracks.end());
    return packed;
}

Bytes ac1d_track_of_empty_skips_to_the_end() {
    return ac1d_with_last_pattern(Bytes(300, 0x80));
}

// Each track three skips of no rows, then one of 64; the file going on.
Bytes ac1d_empty_skips_before_each_track() {
    Bytes tracks(4 * 4 + 200, 0x80);
    for (std::size_t track = 0; track < 4; ++track) {
        tracks[4 * track + 3] = 0xC0;
    }
    std::fill(tracks.begin() + 16, tracks.end(), 0);
    return ac1d_with_last_pattern(tracks);
}

// Promizer 1.8a: position 1's pattern address made odd. Its numbers are
// then read across two of the packer's, which the table's count was not
// found from: here one past the table.
Bytes promizer18a_odd_pattern_address() {
    Bytes packed = pack_promizer18a(module_to_rebuild(3));
    constexpr std::size_t kPosition1 = 4714 + 4;
    const std::uint32_t address =
        (std::uint32_t{packed[kPosition1]} << 24) | (std::uint32_t{packed[kPosition1 + 1]} << 16) |
        (std::uint32_t{packed[kPosition1 + 2]} << 8) | packed[kPosition1 + 3];
    put_32(packed, kPosition1, address + 1);
    return packed;
}

TEST(PackedModTest, FastPathsReadWhatTheDepackersRead) {
    const FastPathFile files[] = {
        {"AC1D track of empty skips to the end", ac1d_track_of_empty_skips_to_the_end, true},
        {"AC1D empty skips before each track", ac1d_empty_skips_before_each_track, false},
        {"Promizer 1.8a odd pattern address", promizer18a_odd_pattern_address, true},
    };
    for (const FastPathFile& file : files) {
        const Bytes packed = file.make();
        MemorySource source(view_of(packed));
        ModuleFile module(source);
        EXPECT_EQ(module.identity().refusal.find("its packed data is damaged") != std::string::npos,
                  file.damaged)
            << file.name << ": " << module.identity().refusal;
        if (!file.damaged && !module.identity().refused()) {
            // Pattern 1 holds no cell.
            const Conversion conversion = convert(packed);
            for (int channel = 0; channel < 4; ++channel) {
                for (int row = 0; row < 64; ++row) {
                    const std::uint8_t* cell =
                        conversion.image.bytes.data() + channel_pattern_row_offset(1, channel, row);
                    EXPECT_EQ(cell[0] | cell[1], 0) << file.name << " row " << row;
                }
            }
        }
#if !defined(_WIN32)
        EXPECT_EQ(check_conversion(packed.data(), packed.size()), "") << file.name;
#endif
    }
}

#if defined(ZRVN_HAVE_XMP)

struct ContextCloser {
    void operator()(char* context) const { xmp_free_context(context); }
};

// libxmp numbers C-1 of the untuned row, our note 1, as its note 49.
constexpr int kXmpNoteOffset = 48;

#endif

TEST_P(PackedModTest, LibxmpReadsTheNotesAndSamplesTheImageHolds) {
#if defined(ZRVN_HAVE_XMP)
    const Bytes packed = GetParam().pack(module_to_rebuild(kPatterns, GetParam().cells));
    const Conversion conversion = convert(packed);
    const std::unique_ptr<char, ContextCloser> context(xmp_create_context());
    Bytes copy = packed;
    const mode_t umask_before = umask(022);
    umask(umask_before);
    ASSERT_EQ(load_with_libxmp(context.get(), copy.data(), static_cast<long>(copy.size())), 0)
        << "libxmp refuses it";
    // The files later tests write stay readable by others.
    const mode_t umask_after = umask(umask_before);
    EXPECT_EQ(umask_after, umask_before);
    xmp_module_info info{};
    xmp_get_module_info(context.get(), &info);
    const xmp_module& module = *info.mod;
    EXPECT_NE(std::string(module.type).find(GetParam().xmp_type), std::string::npos) << module.type;
    ASSERT_EQ(module.chn, 4);
    ASSERT_EQ(module.pat, kPatterns);
    for (int pattern = 0; pattern <= conversion.highest.pattern; ++pattern) {
        for (int channel = 0; channel < 4; ++channel) {
            const xmp_track& track = *module.xxt[module.xxp[pattern]->index[channel]];
            for (int row = 0; row < 64; ++row) {
                const std::uint8_t* cell = conversion.image.bytes.data() +
                                           channel_pattern_row_offset(pattern, channel, row);
                const xmp_event& event = track.event[row];
                ASSERT_EQ(event.note, cell[0] == 0 ? 0 : cell[0] + kXmpNoteOffset)
                    << "pattern " << pattern << " row " << row << " channel " << channel;
                ASSERT_EQ(event.ins, cell[1]);
            }
        }
    }
#else
    GTEST_SKIP() << "libxmp not found (Debian: libxmp-dev): its reading is not compared";
#endif
}

INSTANTIATE_TEST_SUITE_P(Formats, PackedModTest, ::testing::ValuesIn(packed_formats()),
                         [](const ::testing::TestParamInfo<PackedFormat>& param) {
                             return param.param.name;
                         });

}  // namespace
}  // namespace zrvn::test
