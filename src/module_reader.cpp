#include "module_reader.hpp"

namespace zrvn {

HighestPattern find_highest_pattern(const ModuleBytes& module, const ModuleLayout& layout) {
    // -1 / 2 is 0: a missing entry of a split table counts as pattern 0.
    const int entries_per_pattern = layout.split ? 2 : 1;
    int highest = 0;
    for (long entry = 0; entry < kOrderTableSize; ++entry) {
        const int pattern =
            module_byte(module, layout.order_table_offset + entry) / entries_per_pattern;
        if (pattern > highest) {
            highest = pattern;
        }
    }
    if (highest > kHighestPatternLimit) {
        return HighestPattern{kHighestPatternLimit, true};
    }
    return HighestPattern{highest, false};
}

}  // namespace zrvn
