#include "image/period_table.hpp"

#include <array>
#include <cstdint>

namespace zrvn {

namespace {

constexpr int longest_period() {
    int longest = 0;
    for (const auto& row : kPeriodTable) {
        for (const std::uint16_t period : row) {
            longest = period > longest ? period : longest;
        }
    }
    return longest;
}

static_assert(longest_period() == kLongestPeriod);
static_assert(kOctavePeriods.front() == 1712 && kOctavePeriods[11] == 906 &&
              kOctavePeriods[12] == 856 && kOctavePeriods.back() == 57);

constexpr int kUntunedRow = 0;

// The table turned around: for each row, the note of every period up to the
// longest, 0 where the row holds none.
using ExactNotes = std::array<std::array<std::uint8_t, kLongestPeriod + 1>, kFinetuneRows>;

constexpr void fill_exact_notes(ExactNotes& index) {
    for (std::size_t row = 0; row < kPeriodTable.size(); ++row) {
        for (std::size_t entry = 0; entry < kPeriodTable[row].size(); ++entry) {
            index[row][kPeriodTable[row][entry]] = static_cast<std::uint8_t>(entry + 1);
        }
    }
}

constexpr ExactNotes make_exact_notes() {
    ExactNotes index{};
    fill_exact_notes(index);
    return index;
}

constexpr ExactNotes kExactNotes = make_exact_notes();

// The periods just outside the three octaves: B below note 1, and the C
// above note 36. A period nearest to one of them is no note of the image.
constexpr int kBelowLowestNote = 907;
constexpr int kAboveHighestNote = 107;

using NearestNotes = std::array<std::uint8_t, kLongestPeriod + 1>;

// For every period up to the longest, the note of row 0 whose period is
// nearest, as players play periods between the table's values; at a tie the
// shorter period, the higher note. Each stretch between two neighbouring
// periods is split between them.
constexpr void fill_nearest_notes(NearestNotes& nearest) {
    const auto& untuned = kPeriodTable[kUntunedRow];
    int upper = kBelowLowestNote;
    int upper_note = 0;
    for (std::size_t entry = 0; entry <= untuned.size(); ++entry) {
        const int lower = entry < untuned.size() ? untuned[entry] : kAboveHighestNote;
        const int lower_note = entry < untuned.size() ? static_cast<int>(entry) + 1 : 0;
        for (int period = lower; period <= upper; ++period) {
            const bool nearer_upper = upper - period < period - lower;
            nearest[static_cast<std::size_t>(period)] =
                static_cast<std::uint8_t>(nearer_upper ? upper_note : lower_note);
        }
        upper = lower;
        upper_note = lower_note;
    }
}

constexpr NearestNotes make_nearest_notes() {
    NearestNotes nearest{};
    fill_nearest_notes(nearest);
    return nearest;
}

constexpr NearestNotes kNearestNotes = make_nearest_notes();

// The longest period a cell can hold stands for no pitch at all.
constexpr std::size_t kNoPitch = kPeriodValues - 1;

using CellNotes = std::array<CellNoteRow, kFinetuneRows>;

// The rows with room after the last, which cell_notes() promises.
struct PaddedCellNotes {
    CellNotes rows;
    std::array<std::uint8_t, kCellNotesReadPast> after;
};

// Every period above the table's is lost, but the one that is no pitch.
constexpr void fill_lost_row(CellNoteRow& row) {
    for (std::size_t period = kLongestPeriod + 1; period < kNoPitch; ++period) {
        row[period] = kLostNote;
    }
}

constexpr CellNoteRow make_lost_row() {
    CellNoteRow row{};
    fill_lost_row(row);
    return row;
}

// Built from one row of lost periods copied for every finetune row, so that
// compilers evaluate it within their default limits of constant evaluation.
constexpr void fill_cell_notes(CellNotes& notes, const ExactNotes& exact,
                               const NearestNotes& nearest, const CellNoteRow& lost) {
    const auto& untuned = exact[kUntunedRow];
    for (std::size_t row = 0; row < notes.size(); ++row) {
        notes[row] = lost;
        for (std::size_t period = 1; period <= static_cast<std::size_t>(kLongestPeriod); ++period) {
            int note = untuned[period] != 0 ? untuned[period] : exact[row][period];
            note = note != 0 ? note : nearest[period];
            notes[row][period] = static_cast<std::uint8_t>(note != 0 ? note : kLostNote);
        }
    }
}

#if defined(__EMSCRIPTEN__)

// The page carries the period table, not the 64 KiB built from it, which
// would be 87 KB of its 200 KB as base64: the engine builds it by the same
// rules once, as the first conversion asks for it (in about a millisecond).
const CellNotes& cell_note_table() {
    static PaddedCellNotes padded{};
    static CellNotes& notes = padded.rows;
    static bool built = false;
    if (!built) {
        static ExactNotes exact{};
        static NearestNotes nearest{};
        static CellNoteRow lost{};
        fill_exact_notes(exact);
        fill_nearest_notes(nearest);
        fill_lost_row(lost);
        fill_cell_notes(notes, exact, nearest, lost);
        built = true;
    }
    return notes;
}

#else

constexpr CellNoteRow kLostRow = make_lost_row();

constexpr CellNotes make_cell_notes() {
    CellNotes notes{};
    fill_cell_notes(notes, kExactNotes, kNearestNotes, kLostRow);
    return notes;
}

// Every cell is looked up, with one index, in a table built at compile time.
constexpr PaddedCellNotes kCellNotes{make_cell_notes(), {}};

const CellNotes& cell_note_table() {
    return kCellNotes.rows;
}

#endif

// The stretch of periods whose nearest note is one of the image's.
constexpr int first_nearest(bool last) {
    int found = 0;
    for (int period = 0; period <= kLongestPeriod; ++period) {
        if (kNearestNotes[static_cast<std::size_t>(period)] != 0 && (found == 0 || last)) {
            found = period;
        }
    }
    return found;
}

constexpr int kNearestLowest = first_nearest(false);
constexpr int kNearestHighest = first_nearest(true);

constexpr bool nearest_is_one_stretch() {
    for (int period = 0; period <= kLongestPeriod; ++period) {
        const bool inside = period >= kNearestLowest && period <= kNearestHighest;
        if ((kNearestNotes[static_cast<std::size_t>(period)] != 0) != inside) {
            return false;
        }
    }
    return true;
}

static_assert(nearest_is_one_stretch());
static_assert(kNearestLowest == 111 && kNearestHighest == 881);

using RowNotePeriods = std::array<NotePeriods, kFinetuneRows>;

// Row 0 lies inside the stretch; a tuned row has at most one period beyond it.
constexpr RowNotePeriods make_note_periods() {
    RowNotePeriods rows{};
    for (std::size_t row = 0; row < rows.size(); ++row) {
        rows[row] = NotePeriods{kNearestLowest, kNearestHighest, 0};
        for (const std::uint16_t period : kPeriodTable[row]) {
            if (period < kNearestLowest || period > kNearestHighest) {
                rows[row].outside = rows[row].outside == 0 ? period : -1;
            }
        }
    }
    return rows;
}

constexpr RowNotePeriods kNotePeriods = make_note_periods();

constexpr bool at_most_one_outside() {
    for (const NotePeriods& row : kNotePeriods) {
        if (row.outside < 0) {
            return false;
        }
    }
    return kNotePeriods[0].outside == 0;
}

static_assert(at_most_one_outside());

}  // namespace

const NotePeriods& note_periods(int finetune_row) {
    return kNotePeriods[static_cast<std::size_t>(finetune_row)];
}

const CellNoteRow& cell_notes(int finetune_row) {
    return cell_note_table()[static_cast<std::size_t>(finetune_row)];
}

int note_for_period(int finetune_row, int period) {
    if (period < 0 || period > kLongestPeriod) {
        return 0;
    }
    return kExactNotes[static_cast<std::size_t>(finetune_row)][static_cast<std::size_t>(period)];
}

}  // namespace zrvn
