/*
 * Checks the conversion of a module into the 8192-byte save image: which note a period becomes,
 * where each cell lands, what is counted as lost, and how the order lists are cut to the highest
 * pattern. Most expectations are bytes at offsets from image_offset_of, and the head is compared
 * with one built by the test support. The count of notes in other channels is checked against the
 * single-period lookup, so the two ways of finding a note must agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>

#include "formats/module_conversion.hpp"
#include "image/period_table.hpp"
#include "test_support.hpp"

namespace zrvn {
namespace {

using test::Bytes;
using test::image_offset_of;
using test::TestModule;

struct CellNoteCase {
    // The tuned row, 0 to 15, as the first sample's finetune selects it; row 0 is the untuned one.
    int row;
    int period;
    // Counts from 1, for period 856, to 36, for period 113; 0 means no note.
    int note;
};

void PrintTo(const CellNoteCase& c, std::ostream* out) {
    *out << "row " << c.row << ", period " << c.period;
}

class NoteForCellTest : public ::testing::TestWithParam<CellNoteCase> {};

// The order is an exact match in row 0, then an exact match in the tuned row, then the nearest
// note of row 0. Searching the tuned row first would turn 856 under row 8 into note 2 instead of
// 1. Period 110 shows the second step: row 4 holds it and gives 36, row 8 does not and gives 0.
TEST_P(NoteForCellTest, SearchesTheUntunedRowFirst) {
    EXPECT_EQ(test::note_for_cell(GetParam().row, GetParam().period), GetParam().note);
}

INSTANTIATE_TEST_SUITE_P(Periods, NoteForCellTest,
                         ::testing::Values(
                             // Untuned periods under a tuned first sample keep their notes.
                             CellNoteCase{3, 428, 13}, CellNoteCase{3, 856, 1},
                             CellNoteCase{15, 113, 36}, CellNoteCase{14, 214, 25},
                             // Row 8 holds row 0's periods one note up: row 0 wins.
                             CellNoteCase{8, 856, 1}, CellNoteCase{8, 120, 35},
                             CellNoteCase{8, 428, 13}, CellNoteCase{1, 113, 36},
                             // What only the tuned row holds is found there.
                             CellNoteCase{3, 419, 13}, CellNoteCase{8, 907, 1},
                             CellNoteCase{9, 225, 25},
                             // Held by neither row: the nearest note of row 0
                             // (whose edges NearestNoteTest holds).
                             CellNoteCase{3, 427, 13}, CellNoteCase{8, 110, 0},
                             CellNoteCase{4, 110, 36},
                             // No note at all.
                             CellNoteCase{5, 0, 0}, CellNoteCase{0, 950, 0}));

// Copies the image into the type the expected values have, so that whole images and slices compare
// directly.
Bytes bytes_of(const SaveImage& image) {
    return {image.bytes.begin(), image.bytes.end()};
}

// The whole image a four-channel module becomes.
Bytes convert(const Bytes& module) {
    return bytes_of(convert_module(test::view_of(module), kModLayouts, kStandardLayout).image);
}

// Looks at the half-open range from `from` to `to`, which must lie within the image; the tests
// assert the size before they call it. An empty range counts as zero.
bool all_zero(const Bytes& image, std::size_t from, std::size_t to) {
    return std::all_of(image.begin() + static_cast<long>(from),
                       image.begin() + static_cast<long>(to),
                       [](std::uint8_t b) { return b == 0; });
}

TEST(PatternConversionTest, CellsLandInTheirChannelPatterns) {
    // The cells sit at the corners and in the middle of the patterns, so that swapped row, channel
    // or pattern steps would move at least one of them.
    TestModule module(3);
    module
        .note(0, 0, 0, 856, 1)      // first row of channel pattern 1
        .note(0, 63, 3, 113, 31)    // last row of channel pattern 4
        .note(1, 5, 1, 428, 2)      // channel pattern 6
        .note(2, 10, 3, 214, 0x2F)  // channel pattern 12, at 2580
        .note(2, 11, 2, 950, 7)     // below the three octaves: sample only
        .note(2, 12, 0, 0, 9)       // no period: sample only
        .order(0, 2);
    const Bytes image = convert(module.bytes());

    // An assertion that ends the test, because the reads below index the image without a check of
    // their own.
    ASSERT_EQ(image.size(), 8192U);
    struct Expected {
        int pattern, row, channel, note, sample;
    };
    // The last two entries are cells that were never written: they must be 0, which catches a note
    // spilling into a neighbouring row or channel.
    const Expected expected[] = {{0, 0, 0, 1, 1},      {0, 63, 3, 36, 31}, {1, 5, 1, 13, 2},
                                 {2, 10, 3, 25, 0x2F}, {2, 11, 2, 0, 7},   {2, 12, 0, 0, 9},
                                 {0, 1, 0, 0, 0},      {1, 5, 0, 0, 0}};
    for (const Expected& e : expected) {
        // A cell takes two bytes in the image, the note and then the sample; its effect has no
        // place there.
        const std::size_t at = image_offset_of(e.pattern, e.row, e.channel);
        EXPECT_EQ(image[at], e.note) << "pattern " << e.pattern << " row " << e.row;
        EXPECT_EQ(image[at + 1], e.sample) << "pattern " << e.pattern << " row " << e.row;
    }
    // Worked out: the head is 1152 bytes and a channel pattern 64 * 2, 128. Pattern 2 channel 3 is
    // the twelfth, so 1152 + 11 * 128 + 10 * 2 is 2580.
    EXPECT_EQ(image_offset_of(2, 10, 3), 2580U);
    // Patterns above the highest and the trailer stay zero.
    EXPECT_TRUE(all_zero(image, image_offset_of(3, 0, 0), 8192));
    // The head is compared as a whole, with its order lists already cut back to pattern 2.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 1152), test::expected_finished_head(2));
}

TEST(PatternConversionTest, FinetunedFirstSampleKeepsUntunedNotes) {
    // Period 428 stands in row 0 and 419 only in row 3, which finetune 3 selects; both are note
    // 13.
    const Bytes module =
        TestModule(1).finetune(0x03).note(0, 0, 0, 428, 1).note(0, 1, 0, 419, 1).bytes();
    const Bytes image = convert(module);
    EXPECT_EQ(image[image_offset_of(0, 0, 0)], 13);
    EXPECT_EQ(image[image_offset_of(0, 1, 0)], 13);
}

// Highest pattern 3 with the data ending inside pattern 2, at row 20 channel 1.
// The notes counted in channels 5 and up agree with the note lookup for the
// periods at every edge of each tuned row's stretch, its one period outside
// it among them: in 2 other channels (counted one cell at a time), 8 (eight
// at a time where the processor can), 12 (eight and four) and 13 (and one
// more, one at a time).
TEST(PatternConversionTest, NotesInOtherChannelsAreTheLookupsAtEveryEdge) {
    // Keeps the test from passing without its hardest case: if no row had a period outside its
    // stretch, those edges would check nothing, and the last expectation fails.
    int rows_with_outside = 0;
    for (int row = 0; row < 16; ++row) {
        const NotePeriods& periods = note_periods(row);
        rows_with_outside += periods.outside != 0 ? 1 : 0;
        // Each limit comes with its neighbour on the far side, so a comparison that is off by one
        // changes the count.
        const int edges[] = {0,
                             periods.lowest - 1,
                             periods.lowest,
                             periods.highest,
                             periods.highest + 1,
                             periods.outside,
                             periods.outside - 1,
                             periods.outside + 1,
                             428};
        for (const int others : {2, 8, 12, 13}) {
            const int channels = kImageChannels + others;
            TestModule module =
                TestModule::with_signature(std::to_string(channels) + "CH", channels, 1);
            module.finetune(static_cast<std::uint8_t>(row));
            int expected = 0;
            // Runs on from row to row instead of starting again. As 2, 8 and 13 share no factor
            // with the nine edges, every channel then meets every edge within nine rows; with 12,
            // each channel meets three of them.
            int edge = 0;
            for (int r = 0; r < 64; ++r) {
                // Starts after the image's own channels, because notes in those are converted and
                // do not belong in this count.
                for (int channel = kImageChannels; channel < channels; ++channel, ++edge) {
                    const int period = edges[static_cast<std::size_t>(edge) % std::size(edges)];
                    module.note(0, r, channel, period, 1);
                    // Counts a cell when its period gives a note at all; which note it is does not
                    // matter here.
                    expected += test::note_for_cell(row, period) != 0 ? 1 : 0;
                }
            }
            const Bytes& bytes = module.bytes();
            const Conversion conversion =
                convert_module(ModuleBytes{bytes.data(), bytes.size()}, kModLayouts,
                               ModuleLayout{channels, false, 952, 1084});
            EXPECT_EQ(conversion.losses.notes_in_other_channels, expected)
                << "finetune row " << row << ", " << others << " other channels";
        }
    }
    EXPECT_GT(rows_with_outside, 0) << "no tuned row has a period outside its stretch";
}

TEST(PatternConversionTest, CellsPastTheEndBecomeEmptyNotesOfSample255) {
    // The header, patterns 0 and 1, twenty whole rows of pattern 2 and one cell more: 3456. The
    // end falls between two cells, so each cell is either whole or wholly missing.
    const std::size_t end = 1084 + 2 * 1024 + 16 * 20 + 4;
    // The order entry makes 3 the highest pattern although no byte of it exists, so the conversion
    // has to go on past the end of the data.
    const Bytes module = TestModule(2).order(0, 3).note(1, 63, 3, 856, 4).truncate(end).bytes();
    const Bytes image = convert(module);

    ASSERT_EQ(image.size(), 8192U);
    // The last cell of pattern 1 is still present and must come through unchanged by the cut.
    EXPECT_EQ(image[image_offset_of(1, 63, 3)], 1);
    EXPECT_EQ(image[image_offset_of(1, 63, 3) + 1], 4);
    for (int pattern = 2; pattern <= 3; ++pattern) {
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4; ++channel) {
                // True for the cells before the end. Those hold zero bytes and give sample 0,
                // whereas four missing bytes give sample 0xFF, both its nibbles being read as 0xF.
                const bool present = pattern == 2 && (row < 20 || (row == 20 && channel == 0));
                const std::size_t at = image_offset_of(pattern, row, channel);
                ASSERT_EQ(image[at], 0) << pattern << ' ' << row << ' ' << channel;
                ASSERT_EQ(image[at + 1], present ? 0x00 : 0xFF)
                    << pattern << ' ' << row << ' ' << channel;
            }
        }
    }
    // Only patterns up to the highest get the 0xFF samples; from pattern 4 on the image stays
    // zero.
    EXPECT_TRUE(all_zero(image, image_offset_of(4, 0, 0), 8192));
}

struct TrimCase {
    int highest;
    // Entry p of list c holds channel pattern 4 * p + c, so entry 3 of list 1 is 13, 0x0D. After
    // entry `highest`, list 1 has the end mark FF and the other lists have 0.
    std::string lists[4];  // entries 0..15 of lists 1..4, in hex
};

void PrintTo(const TrimCase& c, std::ostream* out) {
    *out << "highest pattern " << c.highest;
}

class TrimOrderListsTest : public ::testing::TestWithParam<TrimCase> {};

// Reads two digits and steps three characters, over the space. The last pair has no space after
// it, so 47 characters give 16 bytes.
Bytes from_hex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

TEST_P(TrimOrderListsTest, CutsTheListsBackToTheHighestPattern) {
    // Starts from the uncut head, whose lists still run past the highest pattern, so that there is
    // something to trim.
    Bytes full = test::expected_image_head();
    full.resize(8192, 0x5A);  // stands for the patterns: must stay untouched
    SaveImage image{};
    std::copy(full.begin(), full.end(), image.bytes.begin());
    trim_order_lists(image, GetParam().highest);
    const Bytes trimmed = bytes_of(image);

    // Built from the full image with only the listed entries replaced, so the final comparison
    // also catches writes outside the lists.
    Bytes expected = full;
    for (int list = 0; list < 4; ++list) {
        const Bytes entries = from_hex(GetParam().lists[list]);
        // A mistyped list would otherwise leave some old entries in place and blur what is being
        // compared.
        ASSERT_EQ(entries.size(), 16U);
        // The four lists stand one after another from byte 256, 64 bytes each: 256, 320, 384 and
        // 448.
        std::copy(entries.begin(), entries.end(), expected.begin() + 256 + 64L * list);
    }
    EXPECT_EQ(trimmed, expected);
}

INSTANTIATE_TEST_SUITE_P(
    HighestPatterns, TrimOrderListsTest,
    ::testing::Values(TrimCase{0,
                               {"01 FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                                "02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                                "03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                                "04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}},
                      TrimCase{3,
                               {"01 05 09 0D FF 00 00 00 00 00 00 00 00 00 00 00",
                                "02 06 0A 0E 00 00 00 00 00 00 00 00 00 00 00 00",
                                "03 07 0B 0F 00 00 00 00 00 00 00 00 00 00 00 00",
                                "04 08 0C 10 00 00 00 00 00 00 00 00 00 00 00 00"}},
                      TrimCase{5,
                               {"01 05 09 0D 11 15 FF 00 00 00 00 00 00 00 00 00",
                                "02 06 0A 0E 12 16 00 00 00 00 00 00 00 00 00 00",
                                "03 07 0B 0F 13 17 00 00 00 00 00 00 00 00 00 00",
                                "04 08 0C 10 14 18 00 00 00 00 00 00 00 00 00 00"}},
                      TrimCase{11,
                               {"01 05 09 0D 11 15 19 1D 21 25 29 2D FF 00 00 00",
                                "02 06 0A 0E 12 16 1A 1E 22 26 2A 2E 00 00 00 00",
                                "03 07 0B 0F 13 17 1B 1F 23 27 2B 2F 00 00 00 00",
                                "04 08 0C 10 14 18 1C 20 24 28 2C 30 00 00 00 00"}},
                      TrimCase{12,
                               {"01 05 09 0D 11 15 19 1D 21 25 29 2D 31 FF 00 00",
                                "02 06 0A 0E 12 16 1A 1E 22 26 2A 2E 32 00 00 00",
                                "03 07 0B 0F 13 17 1B 1F 23 27 2B 2F 33 00 00 00",
                                "04 08 0C 10 14 18 1C 20 24 28 2C 30 34 00 00 00"}}));

}  // namespace
}  // namespace zrvn
