#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "image/period_table.hpp"
#include "test_support.hpp"

namespace zrvn {
namespace {

struct LookupCase {
    int row;
    int period;
    int note;
};

void PrintTo(const LookupCase& c, std::ostream* out) {
    *out << "row " << c.row << ", period " << c.period;
}

class NoteForPeriodTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(NoteForPeriodTest, MatchesExactlyInTheChosenRow) {
    EXPECT_EQ(note_for_period(GetParam().row, GetParam().period), GetParam().note);
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, NoteForPeriodTest,
    ::testing::Values(
        // Octave starts and ends of row 0; one off is no match.
        LookupCase{0, 856, 1}, LookupCase{0, 428, 13}, LookupCase{0, 214, 25},
        LookupCase{0, 113, 36}, LookupCase{0, 855, 0}, LookupCase{0, 857, 0}, LookupCase{0, 427, 0},
        // The same period stands at other notes in other rows.
        LookupCase{8, 907, 1}, LookupCase{8, 856, 2}, LookupCase{0, 907, 0}, LookupCase{9, 225, 25},
        LookupCase{9, 226, 0}, LookupCase{8, 226, 25}, LookupCase{1, 225, 24},
        LookupCase{1, 113, 36}, LookupCase{2, 113, 0}, LookupCase{15, 113, 0},
        LookupCase{2, 118, 35}, LookupCase{3, 118, 35}, LookupCase{10, 118, 36},
        LookupCase{11, 118, 36}, LookupCase{4, 118, 0}, LookupCase{12, 118, 0},
        // Every row's first and last period, as published.
        LookupCase{1, 850, 1}, LookupCase{2, 844, 1}, LookupCase{3, 838, 1}, LookupCase{4, 832, 1},
        LookupCase{5, 826, 1}, LookupCase{6, 820, 1}, LookupCase{7, 814, 1}, LookupCase{9, 900, 1},
        LookupCase{10, 894, 1}, LookupCase{11, 887, 1}, LookupCase{12, 881, 1},
        LookupCase{13, 875, 1}, LookupCase{14, 868, 1}, LookupCase{15, 862, 1},
        LookupCase{3, 111, 36}, LookupCase{4, 110, 36}, LookupCase{5, 109, 36},
        LookupCase{6, 109, 36}, LookupCase{7, 108, 36}, LookupCase{8, 120, 36},
        LookupCase{9, 119, 36}, LookupCase{12, 117, 36}, LookupCase{13, 116, 36},
        LookupCase{14, 115, 36}, LookupCase{15, 114, 36},
        // Octave starts that tell the rows apart.
        LookupCase{5, 413, 13}, LookupCase{7, 204, 25}, LookupCase{13, 437, 13},
        LookupCase{14, 217, 25}, LookupCase{15, 431, 13}, LookupCase{12, 220, 25}));

// The published table kept as data in tests/, read independently of the
// converter's copy: a one-digit slip in any row shows here.
constexpr int kPublishedPeriods[16][36] = {
#include "published_period_table.inc"
};

TEST(PeriodTableTest, IsThePublishedTable) {
    for (std::size_t row = 0; row < 16; ++row) {
        for (std::size_t entry = 0; entry < 36; ++entry) {
            EXPECT_EQ(kPeriodTable[row][entry], kPublishedPeriods[row][entry])
                << "row " << row << " note " << entry + 1;
        }
    }
}

TEST(PeriodTableTest, RowZeroInFull) {
    const std::vector<int> row0 = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                   428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                   214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
    for (int note = 1; note <= 36; ++note) {
        EXPECT_EQ(note_for_period(0, row0[static_cast<std::size_t>(note - 1)]), note);
    }
}

// Each row holds 36 periods between 108 and 907, one per note, the notes
// rising as the periods fall; every other value a cell can give matches none.
TEST(PeriodTableTest, EveryRowNamesEachNoteOnce) {
    for (int row = 0; row < 16; ++row) {
        std::vector<int> notes_by_falling_period;
        for (int period = 4095; period >= -1; --period) {
            const int note = note_for_period(row, period);
            if (note != 0) {
                EXPECT_GE(period, 108) << "row " << row;
                EXPECT_LE(period, 907) << "row " << row;
                notes_by_falling_period.push_back(note);
            }
        }
        std::vector<int> expected(36);
        for (int note = 1; note <= 36; ++note) {
            expected[static_cast<std::size_t>(note - 1)] = note;
        }
        EXPECT_EQ(notes_by_falling_period, expected) << "row " << row;
    }
}

struct NearestCase {
    int period;
    int note;
};

void PrintTo(const NearestCase& c, std::ostream* out) {
    *out << "period " << c.period;
}

class NearestNoteTest : public ::testing::TestWithParam<NearestCase> {};

// Row 0 with 907 and 107 beside it, which stand for no note: the nearest
// wins, a tie goes to the smaller period.
TEST_P(NearestNoteTest, IsRowZerosNearestPeriod) {
    EXPECT_EQ(test::note_for_cell(0, GetParam().period), GetParam().note);
    // Row 0 holds none of these but its own: every row takes the same note.
    if (note_for_period(0, GetParam().period) == 0 && note_for_period(5, GetParam().period) == 0) {
        EXPECT_EQ(test::note_for_cell(5, GetParam().period), GetParam().note);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, NearestNoteTest,
    ::testing::Values(NearestCase{4095, 0}, NearestCase{908, 0}, NearestCase{907, 0},
                      NearestCase{906, 0}, NearestCase{882, 0}, NearestCase{881, 1},
                      NearestCase{856, 1}, NearestCase{855, 1}, NearestCase{833, 1},
                      NearestCase{832, 2},  // a tie between 856 and 808
                      NearestCase{534, 9}, NearestCase{416, 14}, NearestCase{417, 13},
                      NearestCase{117, 35}, NearestCase{116, 36}, NearestCase{113, 36},
                      NearestCase{111, 36}, NearestCase{110, 0},  // a tie between 113 and 107
                      NearestCase{108, 0}, NearestCase{107, 0}, NearestCase{1, 0},
                      NearestCase{0, 0}, NearestCase{-1, 0}));

// Periods a row holds keep their notes: the nearest note is for the others.
TEST(NoteForCellTest, ExactMatchesComeFirst) {
    for (int row = 0; row < 16; ++row) {
        for (const std::uint16_t period : kPeriodTable[static_cast<std::size_t>(row)]) {
            const int untuned = note_for_period(0, period);
            EXPECT_EQ(test::note_for_cell(row, period),
                      untuned != 0 ? untuned : note_for_period(row, period))
                << "row " << row << " period " << period;
        }
    }
}

}  // namespace
}  // namespace zrvn
