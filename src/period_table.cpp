#include "period_table.hpp"

namespace zrvn {

int note_for_period(int finetune_row, int period) {
    const auto& row = kPeriodTable[static_cast<std::size_t>(finetune_row)];
    for (int note = 1; note <= kNotesPerRow; ++note) {
        if (row[static_cast<std::size_t>(note - 1)] == period) {
            return note;
        }
    }
    return 0;
}

}  // namespace zrvn
