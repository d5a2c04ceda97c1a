/*
 * Checks how a module's bytes become the values a conversion needs: the period and sample number
 * of a cell, sample 1's finetune, the highest pattern in the order table, and the offsets and
 * sizes that follow from a layout. The tables of cases feed parameterized tests, and the modules
 * are built in memory by TestModule, then cut or altered. Much of it pins down files that end too
 * early: a missing byte counts as -1, whose bits are all ones, and that value is carried through
 * the decoding instead of being an error. Layouts are passed in by hand, so nothing here depends
 * on recognizing a signature.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "module_reader.hpp"
#include "test_support.hpp"

namespace zrvn {
namespace {

using test::Bytes;
using test::TestModule;

struct CellCase {
    // Plain ints, not bytes, so that -1 can stand apart from 0xFF.
    int b0, b1, b2, b3;
    // The low four bits of b0 above all of b1: 0x01 and 0xAC give 0x1AC, or 428. A missing b1
    // makes the whole period -1, whatever b0 holds.
    int period;
    // The high four bits of b0 and, below them, those of b2: 0x1F and 0x3C give 0x13, or 19. With
    // b2 missing the low half is 15, so 0x12 gives 31.
    int sample_number;
};

void PrintTo(const CellCase& c, std::ostream* out) {
    *out << c.b0 << ' ' << c.b1 << ' ' << c.b2 << ' ' << c.b3;
}

class DecodeCellTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(DecodeCellTest, GivesPeriodAndSampleNumber) {
    const CellCase& c = GetParam();
    const ModuleCell cell = decode_cell(c.b0, c.b1, c.b2, c.b3);
    EXPECT_EQ(cell.period, c.period);
    EXPECT_EQ(cell.sample_number, c.sample_number);
}

// -1 stands for a byte past the end of the module.
INSTANTIATE_TEST_SUITE_P(WorkedValues, DecodeCellTest,
                         ::testing::Values(CellCase{0x01, 0xAC, 0x10, 0x00, 428, 1},
                                           CellCase{0x1F, 0xFF, 0x3C, 0x20, 4095, 19},
                                           CellCase{0x00, 0x00, 0x00, 0x00, 0, 0},
                                           CellCase{-1, -1, -1, -1, -1, 255},
                                           CellCase{0x12, -1, -1, -1, -1, 31},
                                           CellCase{0x12, 0x34, -1, -1, 564, 31},
                                           // Sample numbers above 31 are kept as they are.
                                           CellCase{0x20, 0x00, 0xF0, 0x00, 0, 0x2F},
                                           // The effect never changes period or sample number.
                                           CellCase{0x01, 0xAC, 0x1F, 0xFF, 428, 1},
                                           CellCase{-1, 0x00, 0x00, 0x00, 0xF00, 0xF0}));

TEST(ReadCellTest, ReadsInFileOrderAndPadsTheEndWithMinusOne) {
    // Two whole cells, then one cut off after its third byte.
    const Bytes bytes{0x01, 0xAC, 0x10, 0x00,  //
                      0x1F, 0xFF, 0x3C, 0x20,  //
                      0x12, 0x34, 0x56};
    const ModuleBytes module = test::view_of(bytes);
    const ModuleCell first = read_cell(module, 0);
    const ModuleCell second = read_cell(module, 4);
    // The missing fourth byte holds effect data only, so period and sample number come out whole:
    // 0x234, and 0x10 with 0x5.
    const ModuleCell cut = read_cell(module, 8);
    // Offsets are in bytes and may lie past the end, here 12 in a file of 11. All four bytes are
    // then -1, which gives -1 and 255.
    const ModuleCell past_end = read_cell(module, 12);

    EXPECT_EQ(first.period, 428);
    EXPECT_EQ(first.sample_number, 1);
    EXPECT_EQ(second.period, 4095);
    EXPECT_EQ(second.sample_number, 19);
    EXPECT_EQ(cut.period, 0x234);
    EXPECT_EQ(cut.sample_number, 0x15);
    EXPECT_EQ(past_end.period, -1);
    EXPECT_EQ(past_end.sample_number, 255);
}

struct FinetuneCase {
    std::string name;
    Bytes module;
    int row;
};

void PrintTo(const FinetuneCase& c, std::ostream* out) {
    *out << c.name;
}

class FinetuneRowTest : public ::testing::TestWithParam<FinetuneCase> {};

TEST_P(FinetuneRowTest, IsTheLowNibbleOfSampleOnesFinetune) {
    EXPECT_EQ(read_finetune_row(test::view_of(GetParam().module)), GetParam().row);
}

// The byte is at 20 + 24 = 44, so a file cut to 44 bytes just loses it. The low four bits of -1
// are 15, hence row 15 for the cut and the empty file, the same as for a finetune of 0x0F.
INSTANTIATE_TEST_SUITE_P(
    Modules, FinetuneRowTest,
    ::testing::Values(FinetuneCase{"Zero", TestModule(0).finetune(0x00).bytes(), 0},
                      FinetuneCase{"Seven", TestModule(0).finetune(0x07).bytes(), 7},
                      FinetuneCase{"MinusOne", TestModule(0).finetune(0x0F).bytes(), 15},
                      FinetuneCase{"HighBitsIgnored", TestModule(0).finetune(0xF8).bytes(), 8},
                      FinetuneCase{"CutBeforeTheByte", TestModule(0).truncate(44).bytes(), 15},
                      FinetuneCase{"Empty", Bytes{}, 15}),
    [](const auto& test_case) { return test_case.param.name; });

struct HighestPatternCase {
    std::string name;
    Bytes module;
    int highest;
    // Tells a table that really ends at pattern 12 from one cut down to it: 12 gives false, 13
    // gives 12 and true.
    bool clipped;
    ModuleLayout layout = kStandardLayout;
};

void PrintTo(const HighestPatternCase& c, std::ostream* out) {
    *out << c.name;
}

class HighestPatternTest : public ::testing::TestWithParam<HighestPatternCase> {};

TEST_P(HighestPatternTest, IsTheClippedMaximumOfTheOrderTable) {
    const HighestPattern highest =
        find_highest_pattern(test::view_of(GetParam().module), GetParam().layout);
    EXPECT_EQ(highest.pattern, GetParam().highest);
    EXPECT_EQ(highest.clipped, GetParam().clipped);
}

// Fills all 128 entries before cutting, so an expected value can come from any entry that is left.
// A size of 952 + 40 leaves 40 of them.
Bytes order_table_ending_at(std::size_t size, std::uint8_t fill) {
    TestModule module(0);
    for (int position = 0; position < 128; ++position) {
        module.order(position, fill);
    }
    return module.truncate(size).bytes();
}

// In a split layout entries are halved before the limit applies: 6 gives 3, and 26 gives 13, which
// is clipped. Markers must be dropped before the halving, since 0x80 would become 64 and look like
// a pattern to clip.
INSTANTIATE_TEST_SUITE_P(
    OrderTables, HighestPatternTest,
    ::testing::Values(
        HighestPatternCase{"AllZero", TestModule(1).bytes(), 0, false},
        HighestPatternCase{"PlayOrderIgnored",
                           TestModule(4).order(0, 3).order(1, 1).order(2, 3).bytes(), 3, false},
        HighestPatternCase{"TwelveIsKept", TestModule(0).order(5, 12).bytes(), 12, false},
        HighestPatternCase{"ThirteenIsClipped", TestModule(0).order(0, 13).bytes(), 12, true},
        HighestPatternCase{"SixtyFourIsClipped", TestModule(0).order(9, 64).bytes(), 12, true},
        // Entries from 128 up are markers a tracker leaves after the song.
        HighestPatternCase{"AllEntries255AreMarkers", order_table_ending_at(1084, 255), 0, false},
        HighestPatternCase{"MarkersAfterTheSong",
                           TestModule(2).order(0, 1).order(1, 255).order(2, 0xFE).bytes(), 1,
                           false},
        HighestPatternCase{"Entry127IsAPattern", TestModule(0).order(7, 127).order(8, 128).bytes(),
                           12, true},
        HighestPatternCase{"SplitMarkersAreNoBlocks",
                           TestModule::with_signature("FLT8", 8, 2, true)
                               .order(0, 2)
                               .order(1, 0xFF)
                               .order(2, 0x80)
                               .bytes(),
                           1, false, ModuleLayout{8, true, 952, 1084}},
        // Entries past the song length count as well.
        HighestPatternCase{"LastEntryCounts", TestModule(0).order(127, 5).bytes(), 5, false},
        HighestPatternCase{"CutInsideTable", order_table_ending_at(952 + 40, 7), 7, false},
        HighestPatternCase{"NoTableAtAll", TestModule(0).truncate(900).bytes(), 0, false},
        HighestPatternCase{"EmptyFile", Bytes{}, 0, false},
        // Split tables name blocks, two to a pattern.
        HighestPatternCase{"SplitHalvesEntries",
                           TestModule::with_signature("FLT8", 8, 4, true).order(1, 6).bytes(), 3,
                           false, ModuleLayout{8, true, 952, 1084}},
        HighestPatternCase{"SplitClipsAbove25",
                           TestModule::with_signature("FLT8", 8, 1, true).order(0, 26).bytes(), 12,
                           true, ModuleLayout{8, true, 952, 1084}},
        HighestPatternCase{"FifteenSamplesTableAt472",
                           TestModule::soundtracker(1).order(3, 9).bytes(), 9, false,
                           kSoundtrackerLayout}),
    [](const auto& test_case) { return test_case.param.name; });

// Cells by layout: a split pattern's channels 5-8 are in its second block.
TEST(CellOffsetTest, FollowsTheLayout) {
    // Pattern, row and channel count from 0. A cell has 4 bytes, so four channels make rows of 16
    // and patterns of 64 * 16 = 1024: 2 * 1024, 10 * 16 and 3 * 4.
    EXPECT_EQ(cell_offset(kStandardLayout, 2, 10, 3), 1084 + 2048 + 160 + 12);
    // Six channels make rows of 24 bytes and patterns of 1536.
    EXPECT_EQ(cell_offset(ModuleLayout{6, false, 952, 1084}, 1, 1, 5), 1084 + 1536 + 24 + 20);
    EXPECT_EQ(cell_offset(ModuleLayout{8, true, 952, 1084}, 1, 2, 1), 1084 + 2048 + 32 + 4);
    // Channel 5 is the second block's channel 1: past one block of 1024, then 4 bytes in. Rows
    // within a block stay 16 bytes long.
    EXPECT_EQ(cell_offset(ModuleLayout{8, true, 952, 1084}, 0, 0, 5), 1084 + 1024 + 4);
    EXPECT_EQ(cell_offset(kSoundtrackerLayout, 0, 0, 0), 600);
    // What is read: the highest pattern to its end, every channel of it.
    EXPECT_EQ(module_bytes_needed(kStandardLayout, 0), 1084 + 1024);
    EXPECT_EQ(module_bytes_needed(ModuleLayout{8, false, 952, 1084}, 0), 1084 + 2048);
    EXPECT_EQ(module_bytes_needed(ModuleLayout{8, true, 952, 1084}, 1), 1084 + 2 * 2048);
    // Two channels make patterns of 512 bytes, and a highest pattern of 1 means two of them.
    EXPECT_EQ(module_bytes_needed(ModuleLayout{2, false, 952, 1084}, 1), 1084 + 1024);
}

}  // namespace
}  // namespace zrvn
