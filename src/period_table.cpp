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

constexpr int kLongestPeriod = longest_period();
static_assert(kLongestPeriod == 907);

// The table turned around, built at compile time: for each row, the note of
// every period up to the longest, 0 where the row holds none. Every cell of
// a module is looked up, most of them empty, so a lookup is one index.
using NoteIndex = std::array<std::array<std::uint8_t, kLongestPeriod + 1>, kFinetuneRows>;

constexpr NoteIndex make_note_index() {
    NoteIndex index{};
    for (std::size_t row = 0; row < kPeriodTable.size(); ++row) {
        for (std::size_t entry = 0; entry < kPeriodTable[row].size(); ++entry) {
            index[row][kPeriodTable[row][entry]] = static_cast<std::uint8_t>(entry + 1);
        }
    }
    return index;
}

constexpr NoteIndex kNoteIndex = make_note_index();

}  // namespace

int note_for_period(int finetune_row, int period) {
    if (period < 0 || period > kLongestPeriod) {
        return 0;
    }
    return kNoteIndex[static_cast<std::size_t>(finetune_row)][static_cast<std::size_t>(period)];
}

}  // namespace zrvn
