#include "formats/module_conversion.hpp"

#include <algorithm>
#include <cstring>

namespace zrvn {

HighestPattern highest_converted(const FormatReading& reading) {
    return HighestPattern{std::min(reading.top, kHighestPatternLimit),
                          reading.top > kHighestPatternLimit, reading.top};
}

Conversion convert_module(const ModuleBytes& module, const FormatEntry& entry,
                          const ModuleLayout& layout) {
    return convert_module(module, entry, entry.read(module, layout));
}

Conversion convert_module(const ModuleBytes& module, const FormatEntry& entry,
                          const FormatReading& reading) {
    Conversion conversion;
    conversion.highest = highest_converted(reading);
    const int highest = conversion.highest.pattern;
    conversion.entry = &entry;
    write_image_head(conversion.image);
    conversion.song = entry.song(module, reading, highest);
    // The patterns above the highest stay empty; each converted one the
    // entry writes whole. A pattern at a time: a fill of constant size
    // compiles to a few vector stores, where memset of a size known only at
    // run time may store a byte at a time.
    for (int pattern = highest + 1; pattern < kImagePatterns; ++pattern) {
        std::memset(conversion.image.bytes.data() + channel_pattern_row_offset(pattern, 0, 0), 0,
                    kChannelPatternSize * kImageChannels);
    }
    conversion.losses = CellLosses{0, 0, 0};
    for (int pattern = 0; pattern <= highest; ++pattern) {
        entry.convert_pattern(
            module, reading, pattern,
            conversion.image.bytes.data() + channel_pattern_row_offset(pattern, 0, 0),
            conversion.losses);
    }
    conversion.cut_short = module.size < entry.cells_end(module, reading, highest);
    conversion.module_size = module.size;
    write_trailer(conversion.image);
    trim_order_lists(conversion.image, highest);
    return conversion;
}

}  // namespace zrvn
