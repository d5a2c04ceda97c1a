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

constexpr detail::CellNotes make_cell_notes() {
    detail::CellNotes notes{};
    const auto& untuned = kExactNotes[kUntunedRow];
    for (std::size_t row = 0; row < notes.size(); ++row) {
        for (std::size_t period = 0; period < notes[row].size(); ++period) {
            notes[row][period] = untuned[period] != 0 ? untuned[period] : kExactNotes[row][period];
        }
    }
    return notes;
}

}  // namespace

namespace detail {
constexpr CellNotes kCellNotes = make_cell_notes();
}  // namespace detail

int note_for_period(int finetune_row, int period) {
    if (period < 0 || period > kLongestPeriod) {
        return 0;
    }
    return kExactNotes[static_cast<std::size_t>(finetune_row)][static_cast<std::size_t>(period)];
}

}  // namespace zrvn
