#include "formats/module_conversion.hpp"

#include <algorithm>

namespace zrvn {

HighestPattern highest_converted(const FormatReading& reading) {
    return HighestPattern{std::min(reading.top, kHighestPatternLimit),
                          reading.top > kHighestPatternLimit, reading.top};
}

Conversion convert_module(const ModuleBytes& module, const FormatEntry& entry,
                          const ModuleLayout& layout) {
    Conversion conversion;
    const FormatReading reading = entry.read(module, layout);
    const int highest = highest_converted(reading).pattern;
    conversion.highest = highest_converted(reading);
    conversion.entry = &entry;
    write_image_head(conversion.image);
    conversion.song = entry.song(module, reading, highest);
    // Channels and patterns a module lacks stay empty.
    std::fill(conversion.image.bytes.begin() + kPatternRegionOffset,
              conversion.image.bytes.begin() + kTrailerOffset, 0);
    conversion.losses = CellLosses{0, 0, 0};
    for (int pattern = 0; pattern <= highest; ++pattern) {
        entry.convert_pattern(module, reading, pattern,
                              conversion.image.bytes.data() +
                                  channel_pattern_row_offset(pattern, 0, 0),
                              conversion.losses);
    }
    conversion.cut_short = module.size < entry.cells_end(module, reading, highest);
    conversion.module_size = module.size;
    write_trailer(conversion.image);
    trim_order_lists(conversion.image, highest);
    return conversion;
}

}  // namespace zrvn
