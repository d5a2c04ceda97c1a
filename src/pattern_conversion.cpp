#include "pattern_conversion.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "period_table.hpp"

namespace zrvn {

namespace {

// A cell wholly in the file, decoded straight from its bytes into its row of
// its channel pattern.
void convert_cell(const std::uint8_t* cell, std::uint8_t* out, const CellNoteRow& notes,
                  CellLosses& losses) {
    const int period = ((cell[0] << 8) | cell[1]) & 0x0FFF;
    const int entry = notes[static_cast<std::size_t>(period)];
    out[0] = static_cast<std::uint8_t>(entry & kCellNoteBits);
    out[1] = static_cast<std::uint8_t>((cell[0] & 0xF0) | (cell[2] >> 4));
    losses.notes_outside_octaves += entry >> 7;
    losses.cells_with_effects += ((cell[2] & 0x0F) | cell[3]) != 0 ? 1 : 0;
}

// A cell that the end of the file may cut: its missing bytes read -1, and
// only what the file holds is lost (a period needs two bytes, an effect all
// four).
void convert_cut_cell(const ModuleBytes& module, long offset, std::uint8_t* out,
                      const CellNoteRow& notes, CellLosses& losses) {
    const ModuleCell cell = read_cell(module, offset);
    const int entry = cell.period < 0 ? 0 : notes[static_cast<std::size_t>(cell.period)];
    out[0] = static_cast<std::uint8_t>(entry & kCellNoteBits);
    out[1] = static_cast<std::uint8_t>(cell.sample_number);
    losses.notes_outside_octaves += entry >> 7;
    if (offset + kCellSize <= static_cast<long>(module.size) &&
        ((module.data[offset + 2] & 0x0F) | module.data[offset + 3]) != 0) {
        ++losses.cells_with_effects;
    }
}

// A cell wholly past the end of the file: no note, every bit of the sample
// number set by the missing bytes.
constexpr ModuleCell kPastTheEnd = decode_cell(-1, -1, -1, -1);

// The cells of `channels` channels of each row, which all lie in the file.
// The channel count is a template argument for the four channels of every
// module of four or more, so that the loop over them unrolls.
template <int kFixedChannels>
void convert_whole_rows(std::uint8_t* out, const std::uint8_t* row, long stride, int channels,
                        const CellNoteRow& notes, CellLosses& losses) {
    const int count = kFixedChannels != 0 ? kFixedChannels : channels;
    for (int r = 0; r < kRowsPerPattern; ++r, row += stride, out += 2) {
        for (int channel = 0; channel < count; ++channel) {
            convert_cell(row + kCellSize * channel, out + kChannelPatternSize * channel, notes,
                         losses);
        }
    }
}

// Module pattern `pattern` into its channel patterns, in the module's order:
// row by row, the converted channels of each row side by side.
void convert_pattern(SaveImage& image, const ModuleBytes& module, const ModuleLayout& layout,
                     int pattern, const CellNoteRow& notes, CellLosses& losses) {
    const int channels = converted_channels(layout);
    std::uint8_t* out = image.bytes.data() + channel_pattern_row_offset(pattern, 0, 0);
    const long first = cell_offset(layout, pattern, 0, 0);
    const long stride = stored_row_size(layout);
    const auto size = static_cast<long>(module.size);
    if (first + stride * (kRowsPerPattern - 1) + kCellSize * channels <= size) {
        if (channels == kImageChannels) {
            convert_whole_rows<kImageChannels>(out, module.data + first, stride, channels, notes,
                                               losses);
        } else {
            convert_whole_rows<0>(out, module.data + first, stride, channels, notes, losses);
        }
        return;
    }
    for (int row = 0; row < kRowsPerPattern; ++row, out += 2) {
        for (int channel = 0; channel < channels; ++channel) {
            const long offset = first + stride * row + kCellSize * channel;
            std::uint8_t* at = out + kChannelPatternSize * channel;
            if (offset >= size) {
                at[0] = 0;
                at[1] = static_cast<std::uint8_t>(kPastTheEnd.sample_number);
            } else {
                convert_cut_cell(module, offset, at, notes, losses);
            }
        }
    }
}

void clear_channel_pattern(SaveImage& image, int pattern, int channel) {
    std::fill_n(image.bytes.begin() + channel_pattern_row_offset(pattern, channel, 0),
                kChannelPatternSize, 0);
}

}  // namespace

CellLosses write_channel_patterns(SaveImage& image, const ModuleBytes& module,
                                  const ModuleLayout& layout, int highest_pattern) {
    CellLosses losses{0, 0};
    const CellNoteRow& notes = cell_notes(read_finetune_row(module));
    const int channels = converted_channels(layout);
    for (int pattern = 0; pattern < kImagePatterns; ++pattern) {
        int filled = 0;
        if (pattern <= highest_pattern) {
            convert_pattern(image, module, layout, pattern, notes, losses);
            filled = channels;
        }
        for (int channel = filled; channel < kImageChannels; ++channel) {
            clear_channel_pattern(image, pattern, channel);
        }
    }
    return losses;
}

Conversion convert_module(const ModuleBytes& module, const ModuleLayout& layout) {
    // Not cleared first: the operations below write every byte once.
    Conversion conversion;
    conversion.highest = find_highest_pattern(module, layout);
    write_image_head(conversion.image);
    conversion.song = read_song_order(module, layout, conversion.highest.pattern);
    conversion.losses =
        write_channel_patterns(conversion.image, module, layout, conversion.highest.pattern);
    write_trailer(conversion.image);
    trim_order_lists(conversion.image, conversion.highest.pattern);
    return conversion;
}

}  // namespace zrvn
