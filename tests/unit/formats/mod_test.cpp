/*
 * Checks how a module's raw bytes are read on their way to the image: the split of a cell into its
 * parts, what a cell keeps or loses, the tuned row to use, the highest pattern, and the file
 * offsets that follow from a layout. Four tests run over tables of cases that pair input with
 * exact results; the last works offsets out by hand. Input that ends early has results of its own
 * here, so a change to how missing bytes are read shows up as changed values.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "formats/mod.hpp"
#include "test_support.hpp"

namespace zrvn {
namespace {

using test::Bytes;
using test::TestModule;

// The bytes are int rather than an unsigned byte so that a missing one, -1, stays distinct from a
// real 0xFF.
struct CellCase {
    int b0, b1, b2, b3;
    // The low nibble of b0 above all of b1: 0x01 and 0xAC give 0x1AC, 428. A missing b1 makes the
    // whole period -1, while a missing b0 only supplies the nibble 0xF, so -1 and 0x00 give 0xF00.
    int period;
    // The high nibble of b0 above the high nibble of b2: 0x1F and 0x3C give 0x13, 19. A missing
    // byte counts as 0xF here, so 0x12 without a b2 gives 0x1F, 31.
    int sample_number;
    // The low nibble of b2, or -1 without that byte; the high nibble already belongs to the sample
    // number.
    int command;
    int parameter;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. It names the failing case by its input bytes, in decimal.
void PrintTo(const CellCase& c, std::ostream* out) {
    *out << c.b0 << ' ' << c.b1 << ' ' << c.b2 << ' ' << c.b3;
}

class DecodeCellTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(DecodeCellTest, GivesEveryPartOfTheCell) {
    const CellCase& c = GetParam();
    const ModuleCell cell = decode_cell(c.b0, c.b1, c.b2, c.b3);
    EXPECT_EQ(cell.period, c.period);
    EXPECT_EQ(cell.sample_number, c.sample_number);
    EXPECT_EQ(cell.command, c.command);
    EXPECT_EQ(cell.parameter, c.parameter);
}

// -1 stands for a byte past the end of the module.
INSTANTIATE_TEST_SUITE_P(WorkedValues, DecodeCellTest,
                         ::testing::Values(CellCase{0x01, 0xAC, 0x10, 0x00, 428, 1, 0, 0},
                                           CellCase{0x1F, 0xFF, 0x3C, 0x20, 4095, 19, 0xC, 0x20},
                                           CellCase{0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0},
                                           CellCase{-1, -1, -1, -1, -1, 255, -1, -1},
                                           CellCase{0x12, -1, -1, -1, -1, 31, -1, -1},
                                           CellCase{0x12, 0x34, -1, -1, 564, 31, -1, -1},
                                           CellCase{0x12, 0x34, 0x56, -1, 564, 0x15, 6, -1},
                                           // Sample numbers above 31 are kept as they are.
                                           CellCase{0x20, 0x00, 0xF0, 0x00, 0, 0x2F, 0, 0},
                                           // The effect never changes period or sample number.
                                           CellCase{0x01, 0xAC, 0x1F, 0xFF, 428, 1, 0xF, 0xFF},
                                           CellCase{-1, 0x00, 0x00, 0x00, 0xF00, 0xF0, 0, 0}));

// What a cell becomes, read at its offset in a file that ends inside the
// last one: one case a fate, and the cut cells that lose nothing they lack.
struct AccountCase {
    // Also becomes the test's name through the lambda at the instantiation, so it must be unique
    // in the suite and hold only letters, digits and underscores.
    std::string name;
    // Need not be a multiple of four: 18 lands on the last byte, and 20 lies beyond all 19 bytes.
    std::size_t offset;
    // The period as read, even where it gives no note: 40 stays 40 beside note 0.
    int period;
    std::uint8_t note;
    // At offset 18 only 0x3C is left, so its 3 joins the 0xF of a missing byte to give 0x3F.
    std::uint8_t sample;
    // Flags joined by OR, 0 when nothing is lost. A cut cell carries the cut flag alone: its
    // missing period is not also told as a note outside the octaves.
    std::uint8_t fate;
};

void PrintTo(const AccountCase& c, std::ostream* out) {
    *out << c.name;
}

class AccountCellTest : public ::testing::TestWithParam<AccountCase> {};

TEST_P(AccountCellTest, TellsTheImageBytesAndTheLosses) {
    // Four whole cells and three bytes of a fifth. The fifth still has its period and both halves
    // of its sample number, so only the parameter is missing.
    const Bytes bytes{0x01, 0xAC, 0x10, 0x00,  // C-2 of sample 1
                      0x00, 0x28, 0x20, 0x00,  // period 40: above B-3, no note
                      0x01, 0xAC, 0x3C, 0x20,  // C-2 with effect C20
                      0x00, 0x28, 0x1A, 0x00,  // no note, and an effect
                      0x01, 0xAC, 0x3C};       // cut after its command
    const AccountCase& c = GetParam();
    const CellAccount account =
        account_cell(read_cell(test::view_of(bytes), c.offset), cell_notes(0));
    EXPECT_EQ(account.cell.period, c.period);
    EXPECT_EQ(account.note, c.note);
    EXPECT_EQ(account.sample, c.sample);
    EXPECT_EQ(account.fate, c.fate);
}

INSTANTIATE_TEST_SUITE_P(
    Fates, AccountCellTest,
    ::testing::Values(AccountCase{"Kept", 0, 428, 13, 1, 0},
                      AccountCase{"NoteOutsideOctaves", 4, 40, 0, 2, kNoteOutsideOctaves},
                      AccountCase{"EffectLeftOut", 8, 428, 13, 3, kEffectLeftOut},
                      AccountCase{"Both", 12, 40, 0, 1, kNoteOutsideOctaves | kEffectLeftOut},
                      // The command is there, the parameter not: no effect is told lost.
                      AccountCase{"CutInside", 16, 428, 13, 3, kCutByTheEnd},
                      AccountCase{"OnlyItsFirstByte", 18, -1, 0, 0x3F, kCutByTheEnd},
                      AccountCase{"PastTheEnd", 20, -1, 0, 0xFF, kCutByTheEnd}),
    [](const auto& test_case) { return test_case.param.name; });

struct FinetuneCase {
    std::string name;
    Bytes module;
    // From 0 to 15. A missing byte gives 15, the same row as a stored 0x0F, so the result alone
    // does not tell the two apart.
    int row;
};

void PrintTo(const FinetuneCase& c, std::ostream* out) {
    *out << c.name;
}

class FinetuneRowTest : public ::testing::TestWithParam<FinetuneCase> {};

TEST_P(FinetuneRowTest, IsTheLowNibbleOfSampleOnesFinetune) {
    // Sample 1's finetune is byte 44, which is 20 + 24; a module truncated to 44 bytes therefore
    // ends just before it.
    EXPECT_EQ(read_finetune_row(test::view_of(GetParam().module)), GetParam().row);
}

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
    // True only when the maximum had to be lowered to 12. An entry of exactly 12 gives the same
    // pattern with this false.
    bool clipped;
    // Defaults to the standard layout, so only split and fifteen-sample cases name another.
    ModuleLayout layout = kStandardLayout;
};

void PrintTo(const HighestPatternCase& c, std::ostream* out) {
    *out << c.name;
}

class HighestPatternTest : public ::testing::TestWithParam<HighestPatternCase> {};

// In a split table, markers must be dropped before entries are halved: 0xFF halved is 127, which
// would pass for a pattern and be clipped to 12. Halving then comes before clipping, so 26 becomes
// 13 and is clipped, while 6 becomes 3.
TEST_P(HighestPatternTest, IsTheClippedMaximumOfTheOrderTable) {
    const HighestPattern highest =
        find_highest_pattern(test::view_of(GetParam().module), GetParam().layout);
    EXPECT_EQ(highest.pattern, GetParam().highest);
    EXPECT_EQ(highest.clipped, GetParam().clipped);
}

// Fills the whole order table with one value, then cuts the module to size bytes. The table starts
// at 952, so 952 + 40 leaves 40 entries and 1084 leaves all 128 and the four bytes after them.
Bytes order_table_ending_at(std::size_t size, std::uint8_t fill) {
    TestModule module(0);
    for (int position = 0; position < 128; ++position) {
        module.order(position, fill);
    }
    return module.truncate(size).bytes();
}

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
    // A row of four channels takes 16 bytes and a pattern 1024: two patterns, ten rows and three
    // cells past the start of the pattern data.
    EXPECT_EQ(cell_offset(kStandardLayout, 2, 10, 3), 1084 + 2048 + 160 + 12);
    // With six channels a row is 24 bytes and a pattern 64 * 24, 1536.
    EXPECT_EQ(cell_offset(ModuleLayout{6, false, 952, 1084}, 1, 1, 5), 1084 + 1536 + 24 + 20);
    // A split pattern takes 2048 bytes, yet its rows are 16 bytes long, since each block holds
    // four channels.
    EXPECT_EQ(cell_offset(ModuleLayout{8, true, 952, 1084}, 1, 2, 1), 1084 + 2048 + 32 + 4);
    // Channels count from 0, so 5 is the second channel of the second block: 1024 bytes on, then
    // one cell.
    EXPECT_EQ(cell_offset(ModuleLayout{8, true, 952, 1084}, 0, 0, 5), 1084 + 1024 + 4);
    // The order table at 472 is 128 bytes long and the patterns follow it directly, at 600.
    EXPECT_EQ(cell_offset(kSoundtrackerLayout, 0, 0, 0), 600);
    // What is read: the highest pattern to its end, every channel of it.
    EXPECT_EQ(mod_patterns_end(kStandardLayout, 0), 1084 + 1024);
    // The end lies after the highest pattern, hence highest + 1 patterns: here one of 64 * 8 * 4
    // bytes.
    EXPECT_EQ(mod_patterns_end(ModuleLayout{8, false, 952, 1084}, 0), 1084 + 2048);
    EXPECT_EQ(mod_patterns_end(ModuleLayout{8, true, 952, 1084}, 1), 1084 + 2 * 2048);
    // Two channels make a pattern of 512 bytes, so patterns 0 and 1 together take 1024.
    EXPECT_EQ(mod_patterns_end(ModuleLayout{2, false, 952, 1084}, 1), 1084 + 1024);
}

}  // namespace
}  // namespace zrvn
