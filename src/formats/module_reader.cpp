/*
 * Works out from a module's order table which patterns the song names and whether it plays them in
 * sequence. One divisor turns entries into pattern numbers, so split layouts share the code of the
 * others. The order check takes the highest pattern from its caller and fetches each position's
 * pattern through the single-entry lookup.
 */
#include "formats/module_reader.hpp"

#include <algorithm>
#include <cstdint>

namespace zrvn {

namespace {

// Entries that name blocks, two to a pattern, in a split layout.
int entries_per_pattern(const ModuleLayout& layout) {
    return layout.split ? 2 : 1;
}

}  // namespace

HighestPattern find_highest_pattern(const ModuleBytes& module, const ModuleLayout& layout) {
    int highest = 0;
    const std::size_t end = layout.order_table_offset + kOrderTableSize;
    if (end <= module.size) {
        // The whole table is there: one pass the compiler turns into vectors.
        const std::uint8_t* entries = module.data + layout.order_table_offset;
        for (std::size_t entry = 0; entry < kOrderTableSize; ++entry) {
            const int pattern = entries[entry];
            highest = std::max(highest, pattern < kFirstOrderMarker ? pattern : 0);
        }
    } else {
        for (std::size_t entry = layout.order_table_offset; entry < end; ++entry) {
            const int pattern = module_byte(module, entry);
            highest = std::max(highest, pattern < kFirstOrderMarker ? pattern : 0);
        }
    }
    // Halving keeps the order: the largest entry names the largest pattern.
    highest /= entries_per_pattern(layout);
    // In a split layout a largest entry of 27 gives 13: pattern 12, clipped, named 13.
    return HighestPattern{std::min(highest, kHighestPatternLimit), highest > kHighestPatternLimit,
                          highest};
}

int song_position_pattern(const ModuleBytes& module, const ModuleLayout& layout, int position) {
    const int entry =
        module_byte(module, layout.order_table_offset + static_cast<std::size_t>(position));
    // Test before dividing: -1 / 2 truncates to 0, which would pass a missing entry off as pattern
    // 0.
    return entry < 0 ? -1 : entry / entries_per_pattern(layout);
}

SongOrder read_song_order(const ModuleBytes& module, const ModuleLayout& layout,
                          int highest_pattern) {
    const int length = module_byte(module, song_length_offset(layout));
    // A missing length byte reads -1 and is refused here too; the upper bound keeps the loop below
    // inside the table.
    if (length < 1 || length > static_cast<int>(kOrderTableSize)) {
        return SongOrder{0, false};
    }
    bool in_turn = length == highest_pattern + 1;
    // Stops at the first mismatch; a missing entry's -1 equals no position.
    for (int position = 0; in_turn && position < length; ++position) {
        in_turn = song_position_pattern(module, layout, position) == position;
    }
    return SongOrder{length, in_turn};
}

}  // namespace zrvn
