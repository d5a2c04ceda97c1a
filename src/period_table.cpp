#include "period_table.hpp"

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

constexpr int kUntunedRow = 0;

// The table turned around: for each row, the note of every period up to the
// longest, 0 where the row holds none.
constexpr detail::CellNotes make_exact_notes() {
    detail::CellNotes index{};
    for (std::size_t row = 0; row < kPeriodTable.size(); ++row) {
        for (std::size_t entry = 0; entry < kPeriodTable[row].size(); ++entry) {
            index[row][kPeriodTable[row][entry]] = static_cast<std::uint8_t>(entry + 1);
        }
    }
    return index;
}

constexpr detail::CellNotes kExactNotes = make_exact_notes();

// The periods just outside the three octaves: B below note 1, and the C
// above note 36. A period nearest to one of them is no note of the image.
constexpr int kBelowLowestNote = 907;
constexpr int kAboveHighestNote = 107;

using NearestNotes = std::array<std::uint8_t, kLongestPeriod + 1>;

// For every period up to the longest, the note of row 0 whose period is
// nearest, as players play periods between the table's values; at a tie the
// shorter period, the higher note. Each stretch between two neighbouring
// periods is split between them.
constexpr NearestNotes make_nearest_notes() {
    NearestNotes nearest{};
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
    return nearest;
}

constexpr NearestNotes kNearestNotes = make_nearest_notes();

constexpr detail::CellNotes make_cell_notes() {
    detail::CellNotes notes{};
    const auto& untuned = kExactNotes[kUntunedRow];
    for (std::size_t row = 0; row < notes.size(); ++row) {
        for (std::size_t period = 0; period < notes[row].size(); ++period) {
            const int exact = untuned[period] != 0 ? untuned[period] : kExactNotes[row][period];
            notes[row][period] =
                static_cast<std::uint8_t>(exact != 0 ? exact : kNearestNotes[period]);
        }
    }
    return notes;
}

}  // namespace

namespace detail {
constexpr CellNotes kCellNotes = make_cell_notes();
}  // namespace detail

int nearest_note(int period) {
    if (static_cast<unsigned>(period) > static_cast<unsigned>(kLongestPeriod)) {
        return 0;
    }
    return kNearestNotes[static_cast<std::size_t>(period)];
}

int note_for_period(int finetune_row, int period) {
    if (period < 0 || period > kLongestPeriod) {
        return 0;
    }
    return kExactNotes[static_cast<std::size_t>(finetune_row)][static_cast<std::size_t>(period)];
}

}  // namespace zrvn
