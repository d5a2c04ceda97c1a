// The five other trackers' modules converted as their players read them:
// each fixture's notes, samples and effects are known by construction, and
// the run and the page must give the image, the lines and the losses they
// make.

#include <gtest/gtest.h>
#if defined(ZRVN_HAVE_OPENMPT)
#include <libopenmpt/libopenmpt.h>
#endif

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "packers.hpp"
#include "page_player_module.hpp"
#include "process_runner.hpp"
#include "test_support.hpp"
#include "tracker_writers.hpp"

#if !defined(_WIN32)
#include "conversion_check.hpp"
#endif

namespace zrvn::test {
namespace {

// A cell of the image: its note (0..36) and sample byte.
struct ImageCell {
    int pattern, row, channel;
    int note, sample;
};

// Cells the end of the file cuts: from `row` on, of `channel` of `pattern`.
struct CutCells {
    int pattern, channel, row;
};

struct TrackerCase {
    std::string name;
    Bytes file;
    std::string what;  // "read as WHAT"
    int highest;
    std::vector<ImageCell> cells;
    std::string losses;  // standard error after the "read as" line
    std::vector<CutCells> cut = {};
    std::string before{};  // standard error before it: a packer
};

void PrintTo(const TrackerCase& test_case, std::ostream* out) {
    *out << test_case.name;
}

const std::string kUnic = "a UNIC Tracker module";
const std::string kNoiseRunner = "a NoiseRunner module";
const std::string kIms = "an Images Music System module";
const std::string kChip = "a ChipTracker module";
const std::string kIce = "a Soundtracker 2.6 or Ice Tracker module";

std::string told(const std::string& text) {
    return "zrvn: song.mod: " + text + "\n";
}

Bytes expected_image(const TrackerCase& test_case) {
    Bytes image = expected_finished_head(test_case.highest);
    image.resize(8192, 0);
    for (const CutCells& cut : test_case.cut) {
        for (int row = cut.row; row < 64; ++row) {
            image[image_offset_of(cut.pattern, row, cut.channel) + 1] = 0xFF;
        }
    }
    for (const ImageCell& cell : test_case.cells) {
        const std::size_t at = image_offset_of(cell.pattern, cell.row, cell.channel);
        image[at] = static_cast<std::uint8_t>(cell.note);
        image[at + 1] = static_cast<std::uint8_t>(cell.sample);
    }
    return image;
}

std::string expected_console(const TrackerCase& test_case) {
    const bool clipped = test_case.losses.find("left out, position") != std::string::npos ||
                         test_case.losses.find("left out, pattern") != std::string::npos;
    return names_printed("song.mod", "song.sav") +
           (clipped ? "Too many patterns, clipping at $34 (52).\n" : "") +
           "\nPatterns created: " + std::to_string(4 * test_case.highest + 4) + "\n";
}

// UNIC Tracker: notes 1 and 36, sample 31, a sample without a note, an
// effect; identification asks for 16 notes.
TrackerCase unic_notes() {
    std::vector<StoredCell> stored = {
        {0, 0, 0, 1, 1}, {0, 1, 1, 36, 31}, {0, 16, 2, 5, 3, 0xC, 0x20}, {0, 17, 3, 0, 4}};
    std::vector<ImageCell> cells = {
        {0, 0, 0, 1, 1}, {0, 1, 1, 36, 31}, {0, 16, 2, 5, 3}, {0, 17, 3, 0, 4}};
    for (int row = 2; row < 16; ++row) {
        stored.push_back({0, row, row % 4, row, 2});
        cells.push_back({0, row, row % 4, row, 2});
    }
    return {"UnicNotesAtBothEnds",
            write_unic({0}, 1, stored),
            kUnic,
            0,
            cells,
            told("left out, cells with effects: 1")};
}

// 15 patterns, played 0 to 14: patterns 13 and 14 left out.
TrackerCase unic_many_patterns() {
    std::vector<int> order;
    for (int pattern = 0; pattern <= 14; ++pattern) {
        order.push_back(pattern);
    }
    std::vector<StoredCell> stored;
    std::vector<ImageCell> cells;
    for (int row = 0; row < 16; ++row) {
        stored.push_back({0, row, 0, 1 + row, 1});
        cells.push_back({0, row, 0, 1 + row, 1});
    }
    stored.push_back({12, 63, 3, 30, 7});
    cells.push_back({12, 63, 3, 30, 7});
    stored.push_back({14, 0, 0, 12, 7});
    return {"UnicPatternsAbove12",
            write_unic(order, 15, stored),
            kUnic,
            12,
            cells,
            told("left out, patterns 13 to 14: the image holds 13") +
                told("not kept, the song order (15 positions): the image plays patterns 0 to 12 "
                     "in turn")};
}

TrackerCase unic_song_order(const std::string& name, const Bytes& (*pack)(const Bytes&)) {
    std::vector<StoredCell> stored;
    std::vector<ImageCell> cells;
    for (int row = 0; row < 16; ++row) {
        stored.push_back({1, row, 2, 20, 9});
        cells.push_back({1, row, 2, 20, 9});
    }
    const Bytes module = write_unic({1, 0}, 2, stored, "UNIC");
    TrackerCase made{name,
                     pack(module),
                     kUnic,
                     1,
                     cells,
                     told("not kept, the song order (2 positions): the image plays patterns 0 to 1 "
                          "in turn")};
    return made;
}

const Bytes& as_it_is(const Bytes& module) {
    return module;
}

const Bytes& power_packed(const Bytes& module) {
    static Bytes packed;
    packed = pack_powerpacker(module, 4);
    return packed;
}

// NoiseRunner: notes 1 and 36 (stored twice over), sample 31; its tone
// portamento is code 0, so a cell of four zero bytes has an effect.
TrackerCase noiserunner_notes() {
    const std::vector<StoredCell> stored = {{0, 0, 0, 1, 1},
                                            {0, 1, 3, 36, 31},
                                            {0, 2, 1, 0, 0, 3, 0},
                                            {0, 3, 2, 12, 5, 1, 5},
                                            {1, 63, 0, 7, 2}};
    const std::vector<ImageCell> cells = {
        {0, 0, 0, 1, 1}, {0, 1, 3, 36, 31}, {0, 3, 2, 12, 5}, {1, 63, 0, 7, 2}};
    return {"NoiseRunner", write_noiserunner({0, 1}, 2, stored),   kNoiseRunner, 1,
            cells,         told("left out, cells with effects: 2")};
}

// IMS: note 12 is C-1 and 47 B-3; 0 and 11 are the octave below; 63 none,
// its sample kept.
TrackerCase ims_notes() {
    const std::vector<StoredCell> stored = {{0, 0, 0, 12, 1}, {0, 1, 1, 47, 31},
                                            {0, 2, 2, 0, 2},  {0, 3, 3, 11, 3},
                                            {0, 4, 0, 63, 5}, {1, 5, 1, 30, 6, 0xF, 6}};
    const std::vector<ImageCell> cells = {{0, 0, 0, 1, 1}, {0, 1, 1, 36, 31}, {0, 2, 2, 0, 2},
                                          {0, 3, 3, 0, 3}, {0, 4, 0, 0, 5},   {1, 5, 1, 19, 6}};
    return {"ImagesMusicSystem",
            write_images_music_system({1, 0, 1}, 3, stored),
            kIms,
            1,
            cells,
            told("not kept, the song order (3 positions): the image plays patterns 0 to 1 in "
                 "turn") +
                told("left out, notes outside the image's three octaves: 2") +
                told("left out, cells with effects: 1")};
}

// ChipTracker: a note byte is twice the note, 0x48 C-1 and 0x8E B-3, and a
// position's transpose moves a track's notes, out of the octaves (kept at
// their ends, as the player keeps them) and back in.
TrackerCase chiptracker_transposes() {
    const std::vector<TrackedPosition> positions = {
        {{0, 1, 2, 3}, {0, 0, 0, 0}},
        {{0, 1, 2, 3}, {5, -5, 12, 0}},
        {{1, 1, 1, 1}, {12, 13, 47, 0}},
    };
    const std::vector<StoredCell> stored = {
        {0, 0, 0, 0x48, 1},  {0, 1, 0, 0x8E, 2},   {1, 0, 0, 0x30, 3},
        {2, 0, 0, 0x8E, 31}, {2, 1, 0, 0x18, 200}, {3, 5, 0, 0xA8, 7, 0xC, 0x10},
    };
    const std::vector<ImageCell> cells = {
        {0, 0, 0, 1, 1},   {0, 1, 0, 36, 2},  {0, 0, 1, 1, 3},   {0, 0, 2, 36, 31},
        {0, 1, 2, 1, 200}, {0, 5, 3, 0, 7},   {1, 0, 0, 6, 1},   {1, 1, 0, 36, 2},
        {1, 0, 1, 1, 3},   {1, 0, 2, 36, 31}, {1, 1, 2, 1, 200}, {1, 5, 3, 0, 7},
        {2, 0, 0, 1, 3},   {2, 0, 1, 2, 3},   {2, 0, 2, 36, 3},  {2, 0, 3, 1, 3},
    };
    return {
        "ChipTrackerTransposes",
        write_chiptracker(positions, 4, stored),
        kChip,
        2,
        cells,
        told("moved into the image's three octaves: 7") + told("left out, cells with effects: 2")};
}

// 14 positions: the last left out, told as one. Two synth waveforms before
// the tracks move them.
TrackerCase chiptracker_positions() {
    std::vector<TrackedPosition> positions(14, TrackedPosition{{0, 0, 0, 0}, {0, 0, 0, 0}});
    positions[13] = {{1, 1, 1, 1}, {}};
    const std::vector<StoredCell> stored = {{0, 9, 0, 0x60, 4}, {1, 0, 0, 0x60, 5}};
    std::vector<ImageCell> cells;
    for (int position = 0; position <= 12; ++position) {
        for (int channel = 0; channel < 4; ++channel) {
            cells.push_back({position, 9, channel, 13, 4});
        }
    }
    return {"ChipTrackerPositionsAbove12",
            write_chiptracker(positions, 2, stored, 2),
            kChip,
            12,
            cells,
            told("left out, position 13: the image holds 13")};
}

// No position at all: no pattern, and nothing left out.
TrackerCase chiptracker_no_positions() {
    return {
        "ChipTrackerNoPositions", write_chiptracker({}, 1, {{0, 0, 0, 0x48, 1}}), kChip, 0, {}, ""};
}

// Ice Tracker's tracks of MOD cells: periods by the table, the first
// sample's finetune row (-8 holds 907) after row 0; effects 5 to 9 and E1x
// and up are none to its player, E0x is one.
TrackerCase ice_tracker_cells() {
    const std::vector<TrackedPosition> positions = {{{0, 1, 2, 3}, {}}, {{3, 2, 1, 0}, {}}};
    const std::vector<StoredCell> stored = {
        {0, 0, 0, 856, 1},
        {0, 1, 0, 113, 31, 0x5, 0x01},
        {1, 0, 0, 1712, 2, 0xE, 0x05},
        {1, 1, 0, 907, 3, 0xE, 0x10},
        {2, 0, 0, 0, 4, 0xC, 0x40},
        {3, 63, 0, 428, 5, 0x9, 0x30},
    };
    const std::vector<ImageCell> cells = {
        {0, 0, 0, 1, 1}, {0, 1, 0, 36, 31}, {0, 0, 1, 0, 2},   {0, 1, 1, 1, 3},
        {0, 0, 2, 0, 4}, {0, 63, 3, 13, 5}, {1, 63, 0, 13, 5}, {1, 0, 1, 0, 4},
        {1, 0, 2, 0, 2}, {1, 1, 2, 1, 3},   {1, 0, 3, 1, 1},   {1, 1, 3, 36, 31},
    };
    return {"IceTrackerCells",
            write_ice_tracker(positions, 4, stored, 8),
            kIce,
            1,
            cells,
            told("left out, notes outside the image's three octaves: 2") +
                told("left out, cells with effects: 4")};
}

// Soundtracker 2.6's magic, 20 positions of one track.
TrackerCase soundtracker26_positions() {
    const std::vector<TrackedPosition> positions(20, TrackedPosition{{0, 0, 0, 0}, {}});
    std::vector<ImageCell> cells;
    for (int position = 0; position <= 12; ++position) {
        for (int channel = 0; channel < 4; ++channel) {
            cells.push_back({position, 2, channel, 25, 17});
        }
    }
    return {"Soundtracker26PositionsAbove12",
            write_ice_tracker(positions, 1, {{0, 2, 0, 214, 17}}, 0, std::string("MTN\0", 4)),
            kIce,
            12,
            cells,
            told("left out, positions 13 to 19: the image holds 13")};
}

// Cut inside row 10 of track 2, after its period: that cell keeps its note,
// and its missing half of the sample number reads 0xF; the rest of track 2
// and all of track 3 read as cells past the end.
TrackerCase ice_tracker_cut() {
    const std::vector<StoredCell> stored = {{0, 0, 0, 856, 1}, {2, 10, 0, 428, 0x12, 0xC, 0x10}};
    Bytes file = write_ice_tracker({{{0, 1, 2, 3}, {}}}, 4, stored);
    const std::size_t size = 1468 + 2 * 256 + 4 * 10 + 2;
    file.resize(size);
    return {"IceTrackerCutInATrack",
            file,
            kIce,
            0,
            {{0, 0, 0, 1, 1}, {0, 10, 2, 13, 0x1F}},
            told("cut short at byte " + std::to_string(size) + ": no notes after it"),
            {{0, 2, 11}, {0, 3, 0}}};
}

std::vector<TrackerCase> tracker_cases() {
    TrackerCase packed = unic_song_order("UnicPowerPacked", power_packed);
    packed.before = told("unpacked from PowerPacker");
    return {unic_notes(),
            unic_many_patterns(),
            unic_song_order("UnicSignatureSongOrder", as_it_is),
            packed,
            noiserunner_notes(),
            ims_notes(),
            chiptracker_transposes(),
            chiptracker_positions(),
            chiptracker_no_positions(),
            ice_tracker_cells(),
            soundtracker26_positions(),
            ice_tracker_cut()};
}

class TrackerConversionTest : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(TrackerConversionTest, RunAndPageGiveTheImageAndLines) {
    const TrackerCase& test_case = GetParam();
    const std::string errors =
        test_case.before + told("read as " + test_case.what) + test_case.losses;
    const Bytes image = expected_image(test_case);
    {
        ScratchDirectory scratch;
        write_file("song.mod", test_case.file);
        const ProcessResult run = run_zrvn({"song.mod"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, expected_console(test_case));
        EXPECT_EQ(run.err, errors);
        EXPECT_EQ(read_file("song.sav"), image);
    }
    const PagePlayerModule page = page_player_module(test_case.file);
    EXPECT_EQ(page.out, expected_console(test_case));
    EXPECT_EQ(page.err, errors);
    EXPECT_EQ(page.image, image);
}

INSTANTIATE_TEST_SUITE_P(Trackers, TrackerConversionTest, ::testing::ValuesIn(tracker_cases()),
                         [](const auto& test_case) { return test_case.param.name; });

#if defined(ZRVN_HAVE_OPENMPT)

struct PlayerCloser {
    void operator()(openmpt_module* module) const { openmpt_module_destroy(module); }
};

// Debian's libopenmpt 0.6.9 reads Soundtracker 2.6 and Ice Tracker files as
// the facts say: every cell the image can hold must be its note (libopenmpt
// numbers C-1 as 49) and sample. It reads UNIC Tracker and NoiseRunner
// files by an older rule, as MODs, and no IMS or ChipTracker file at all,
// so these are not compared; nor is a cut file, whose missing bytes it reads
// as zeros where the image reads them as past the end. Its pitches outside
// the image's octaves (octave 0, or 907 of finetune -8, which the period
// table's finetune row names C-1) are the image's losses, not compared.
class IcePlayerTest : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(IcePlayerTest, PlayerReadsWhatTheImageHolds) {
    const TrackerCase& test_case = GetParam();
    const std::unique_ptr<openmpt_module, PlayerCloser> player(
        openmpt_module_create_from_memory2(test_case.file.data(), test_case.file.size(), nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(openmpt_module_get_num_channels(player.get()), 4);
    const Bytes image = expected_image(test_case);
    int compared = 0;
    for (int position = 0; position <= test_case.highest; ++position) {
        const int pattern = openmpt_module_get_order_pattern(player.get(), position);
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4; ++channel) {
                const auto command = [&](int which) {
                    return openmpt_module_get_pattern_row_channel_command(player.get(), pattern,
                                                                          row, channel, which);
                };
                const int note = command(OPENMPT_MODULE_COMMAND_NOTE);
                if (note != 0 && (note < 49 || note > 84)) {
                    continue;
                }
                const std::size_t at = image_offset_of(position, row, channel);
                ASSERT_EQ(note, image[at] == 0 ? 0 : image[at] + 48)
                    << "position " << position << " row " << row << " channel " << channel;
                ASSERT_EQ(command(OPENMPT_MODULE_COMMAND_INSTRUMENT), image[at + 1]);
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 64);
}

std::vector<TrackerCase> whole_ice_tracker_cases() {
    std::vector<TrackerCase> cases = tracker_cases();
    cases.erase(std::remove_if(cases.begin(), cases.end(),
                               [](const TrackerCase& test_case) {
                                   return test_case.what != kIce || !test_case.cut.empty();
                               }),
                cases.end());
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Trackers, IcePlayerTest, ::testing::ValuesIn(whole_ice_tracker_cases()),
                         [](const auto& test_case) { return test_case.param.name; });

#endif

#if !defined(_WIN32)

// Each fixture damaged: cut at every region's boundary and one byte either
// side, and every 61 bytes between; its song positions and track numbers
// made absurd. Each converts as the formats' facts say (the fuzz oracle,
// which reads them on its own), or is refused with its line.
class DamagedTrackerTest : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(DamagedTrackerTest, ConvertsAsTheRulesSay) {
    const Bytes& file = GetParam().file;
    std::vector<std::size_t> sizes;
    for (const std::size_t boundary : std::initializer_list<std::size_t>{
             20, 470, 950, 952, 958, 1080, 1084, 1464, 1468, 1852, 1982, 1984, 2112, 2240, 2752}) {
        sizes.insert(sizes.end(), {boundary - 1, boundary, boundary + 1});
    }
    for (std::size_t size = 0; size < file.size(); size += 61) {
        sizes.push_back(size);
    }
    for (const std::size_t size : sizes) {
        const Bytes cut(file.begin(),
                        file.begin() + static_cast<long>(std::min(size, file.size())));
        ASSERT_EQ(check_conversion(cut.data(), cut.size()), "") << "cut at " << size;
    }
    for (const std::size_t table : std::initializer_list<std::size_t>{950, 951, 956, 957}) {
        Bytes absurd = file;
        if (absurd.size() > 1468) {
            std::fill(absurd.begin() + static_cast<long>(table), absurd.begin() + 1464, 0xFF);
        }
        ASSERT_EQ(check_conversion(absurd.data(), absurd.size()), "") << "absurd from " << table;
        ASSERT_EQ(check_run(absurd.data(), absurd.size()), "") << "absurd from " << table;
    }
}

INSTANTIATE_TEST_SUITE_P(Trackers, DamagedTrackerTest, ::testing::ValuesIn(tracker_cases()),
                         [](const auto& test_case) { return test_case.param.name; });

#endif

}  // namespace

std::vector<PlayerModuleSource> tracker_conversion_sources() {
    std::vector<PlayerModuleSource> sources;
    for (const TrackerCase& test_case : tracker_cases()) {
        sources.push_back({test_case.name, test_case.file, {}});
    }
    return sources;
}

}  // namespace zrvn::test
