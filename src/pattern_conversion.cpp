#include "pattern_conversion.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "period_table.hpp"

namespace zrvn {

namespace {

// One channel of one module pattern into its channel pattern, 64 rows of a
// note byte and a sample byte. Cells wholly in the module are decoded from
// the bytes directly; cells cut by the end of the file take the -1 rules.
void write_channel_pattern(SaveImage& image, const ModuleBytes& module, const ModuleLayout& layout,
                           int finetune_row, int pattern, int channel) {
    std::uint8_t* out = image.bytes.data() + channel_pattern_row_offset(pattern, channel, 0);
    const long first = cell_offset(layout, pattern, 0, channel);
    const long stride = stored_row_size(layout);
    const long end = first + stride * (kRowsPerPattern - 1) + kCellSize;
    if (end <= static_cast<long>(module.size)) {
        const std::uint8_t* cell = module.data + first;
        for (int row = 0; row < kRowsPerPattern; ++row, cell += stride, out += 2) {
            const ModuleCell decoded = decode_cell(cell[0], cell[1], cell[2], cell[3]);
            out[0] = static_cast<std::uint8_t>(note_for_cell(finetune_row, decoded.period));
            out[1] = static_cast<std::uint8_t>(decoded.sample_number);
        }
        return;
    }
    constexpr ModuleCell kPastTheEnd = decode_cell(-1, -1, -1, -1);
    for (int row = 0; row < kRowsPerPattern; ++row, out += 2) {
        const long offset = first + stride * row;
        const ModuleCell decoded =
            offset >= static_cast<long>(module.size) ? kPastTheEnd : read_cell(module, offset);
        out[0] = static_cast<std::uint8_t>(note_for_cell(finetune_row, decoded.period));
        out[1] = static_cast<std::uint8_t>(decoded.sample_number);
    }
}

void clear_channel_pattern(SaveImage& image, int pattern, int channel) {
    std::fill_n(image.bytes.begin() + channel_pattern_row_offset(pattern, channel, 0),
                kChannelPatternSize, 0);
}

}  // namespace

void write_channel_patterns(SaveImage& image, const ModuleBytes& module, const ModuleLayout& layout,
                            int highest_pattern) {
    const int finetune_row = read_finetune_row(module);
    const int channels = converted_channels(layout);
    for (int pattern = 0; pattern < kImagePatterns; ++pattern) {
        const int filled = pattern <= highest_pattern ? channels : 0;
        for (int channel = 0; channel < filled; ++channel) {
            write_channel_pattern(image, module, layout, finetune_row, pattern, channel);
        }
        for (int channel = filled; channel < kImageChannels; ++channel) {
            clear_channel_pattern(image, pattern, channel);
        }
    }
}

Conversion convert_module(const ModuleBytes& module, const ModuleLayout& layout) {
    // Not cleared first: the operations below write every byte once.
    Conversion conversion;
    conversion.highest = find_highest_pattern(module, layout);
    write_image_head(conversion.image);
    write_channel_patterns(conversion.image, module, layout, conversion.highest.pattern);
    write_trailer(conversion.image);
    trim_order_lists(conversion.image, conversion.highest.pattern);
    return conversion;
}

}  // namespace zrvn
