#include "pattern_conversion.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include "period_table.hpp"

namespace zrvn {

namespace {

constexpr int kUntunedRow = 0;

}  // namespace

int note_for_cell(int finetune_row, int period) {
    const int note = note_for_period(kUntunedRow, period);
    return note != 0 ? note : note_for_period(finetune_row, period);
}

void fill_pattern_grids(std::FILE* module, const ModuleLayout& layout, int finetune_row,
                        int highest_pattern, PatternGrid& notes, PatternGrid& samples) {
    const int channels = converted_channels(layout);
    const long rest_of_row = stored_row_size(layout) - long{kCellSize} * channels;
    const long rest_of_pattern =
        stored_pattern_size(layout) - kRowsPerPattern * stored_row_size(layout);
    for (int pattern = 0; pattern <= highest_pattern; ++pattern) {
        for (int row = 0; row < kRowsPerPattern; ++row) {
            for (int channel = 0; channel < channels; ++channel) {
                const ModuleCell cell = read_cell(module);
                notes.cell[pattern][row][channel] = note_for_cell(finetune_row, cell.period);
                samples.cell[pattern][row][channel] = cell.sample_number;
            }
            skip_module_bytes(module, rest_of_row);
        }
        skip_module_bytes(module, rest_of_pattern);
    }
}

void emit_pattern_grids(SaveImage& image, const PatternGrid& notes, const PatternGrid& samples) {
    // The image keeps each channel's 64 rows together, unlike the module.
    for (int pattern = 0; pattern < kConvertedPatternsMax; ++pattern) {
        for (int channel = 0; channel < kChannels; ++channel) {
            std::array<std::uint8_t, kChannelPatternSize> channel_pattern{};
            for (int row = 0; row < kRowsPerPattern; ++row) {
                const std::size_t at = 2 * static_cast<std::size_t>(row);
                channel_pattern[at] = static_cast<std::uint8_t>(notes.cell[pattern][row][channel]);
                channel_pattern[at + 1] =
                    static_cast<std::uint8_t>(samples.cell[pattern][row][channel]);
            }
            write_bytes(image, channel_pattern.data(), kChannelPatternSize);
        }
    }
}

void write_trailer(SaveImage& image) {
    write_zeros(image, kTrailerSize);
}

void trim_order_lists(SaveImage& image, int highest_pattern) {
    if (highest_pattern >= kHighestPatternLimit) {
        return;
    }
    // Entries past the highest pattern through entry 13, where the head put
    // list 1's end marker, are cleared; list 1 gets its marker back first.
    const int first_unused = highest_pattern + 1;
    const long unused_count = kOrderListUsedEntriesMax + 1 - first_unused;
    for (int list = 1; list <= kOrderListCount; ++list) {
        place_image(image, order_list_entry_offset(list, first_unused));
        if (list == 1) {
            write_byte(image, kOrderListEndMarker);
            write_zeros(image, unused_count - 1);
        } else {
            write_zeros(image, unused_count);
        }
    }
}

}  // namespace zrvn
