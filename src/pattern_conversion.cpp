#include "pattern_conversion.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Counts the cells that hold a note, in channels the image leaves out: a
// period gives a note when it lies in the finetune row's stretch or is its
// one period outside it, so no lookup is needed, and four cells are tested
// at once where the compiler has vectors of a little-endian machine.
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ZRVN_VECTOR_NOTE_COUNT 1
// Eight 16-bit lanes: a cell's bytes 0-1 in an even lane, 2-3 in an odd one.
using PeriodLanes = std::uint16_t __attribute__((vector_size(16)));
using CountLanes = std::int16_t __attribute__((vector_size(16)));
constexpr std::size_t kCellsPerVector = sizeof(PeriodLanes) / kCellSize;
// No period is this: the outside period of a row that has none.
constexpr std::uint16_t kNoPeriod = 0xFFFF;
// Each lane counts at most one cell a vector: the most cells a module's
// channels above four can have in 13 patterns stays below its limit.
static_assert(kImagePatterns * kRowsPerPattern * 99 / kCellsPerVector < 32767);
#else
#define ZRVN_VECTOR_NOTE_COUNT 0
#endif

class NoteCounter {
public:
    explicit NoteCounter(int finetune_row)
        : finetune_row_(finetune_row), periods_(note_periods(finetune_row)) {}

    // `count` cells from `cells`, all in the file.
    void add(const std::uint8_t* cells, std::size_t count) {
        std::size_t cell = 0;
#if ZRVN_VECTOR_NOTE_COUNT
        const auto lowest = static_cast<std::uint16_t>(periods_.lowest);
        const auto highest = static_cast<std::uint16_t>(periods_.highest);
        const auto outside =
            periods_.outside != 0 ? static_cast<std::uint16_t>(periods_.outside) : kNoPeriod;
        // Bytes 0 and 1, little-endian in an even lane: period bits 11-8 are
        // the low half of the low byte; odd lanes become period 0.
        const PeriodLanes high_bits = {0x0F, 0, 0x0F, 0, 0x0F, 0, 0x0F, 0};
        const PeriodLanes low_bits = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};
        for (; cell + kCellsPerVector <= count; cell += kCellsPerVector) {
            PeriodLanes bytes;
            std::memcpy(&bytes, cells + kCellSize * cell, sizeof bytes);
            const PeriodLanes period = ((bytes & high_bits) << 8) | ((bytes >> 8) & low_bits);
            counts_ -= ((period >= lowest) & (period <= highest)) | (period == outside);
        }
#endif
        for (; cell < count; ++cell) {
            const std::uint8_t* at = cells + kCellSize * cell;
            scalar_ += has_note(((at[0] & 0x0F) << 8) | at[1]) ? 1 : 0;
        }
    }

    // The cell at `offset`, which the end of the file may cut.
    void add_cut(const ModuleBytes& module, long offset) {
        scalar_ += note_for_cell(finetune_row_, read_cell(module, offset).period) != 0 ? 1 : 0;
    }

    [[nodiscard]] int total() const {
        int total = scalar_;
#if ZRVN_VECTOR_NOTE_COUNT
        for (std::size_t lane = 0; lane < sizeof counts_ / sizeof counts_[0]; ++lane) {
            total += counts_[lane];
        }
#endif
        return total;
    }

private:
    [[nodiscard]] bool has_note(int period) const {
        return (period >= periods_.lowest && period <= periods_.highest) ||
               (period == periods_.outside && period != 0);
    }

    int finetune_row_;
    NotePeriods periods_;
    int scalar_ = 0;
#if ZRVN_VECTOR_NOTE_COUNT
    CountLanes counts_{};
#endif
};

// The notes of channels 5 and up of patterns 0..highest_pattern: row by
// row, the channels side by side (a split pattern's second block).
int count_notes_in_other_channels(const ModuleBytes& module, const ModuleLayout& layout,
                                  int highest_pattern) {
    if (layout.channels <= kImageChannels) {
        return 0;
    }
    NoteCounter counter(read_finetune_row(module));
    const auto others = static_cast<std::size_t>(layout.channels - kImageChannels);
    const auto size = static_cast<long>(module.size);
    for (int pattern = 0; pattern <= highest_pattern; ++pattern) {
        for (int row = 0; row < kRowsPerPattern; ++row) {
            const long first = cell_offset(layout, pattern, row, kImageChannels);
            if (first + kCellSize * static_cast<long>(others) <= size) {
                counter.add(module.data + first, others);
                continue;
            }
            for (long offset = first; offset < first + kCellSize * static_cast<long>(others) &&
                                      offset < size;
                 offset += kCellSize) {
                counter.add_cut(module, offset);
            }
        }
    }
    return counter.total();
}

}  // namespace

CellLosses write_channel_patterns(SaveImage& image, const ModuleBytes& module,
                                  const ModuleLayout& layout, int highest_pattern) {
    CellLosses losses{0, 0, 0};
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
    conversion.losses.notes_in_other_channels =
        count_notes_in_other_channels(module, layout, conversion.highest.pattern);
    const auto needed =
        static_cast<std::size_t>(module_bytes_needed(layout, conversion.highest.pattern));
    conversion.cut_short = module.size < needed;
    conversion.module_size = module.size;
    write_trailer(conversion.image);
    trim_order_lists(conversion.image, conversion.highest.pattern);
    return conversion;
}

}  // namespace zrvn
