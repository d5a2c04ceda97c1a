#include "pattern_conversion.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "period_table.hpp"

namespace zrvn {

namespace {

// A cell wholly in the file, decoded from its bytes into its row of its
// channel pattern.
void convert_cell(const std::uint8_t* cell, std::uint8_t* out, const CellNoteRow& notes,
                  CellLosses& losses) {
    const ModuleCell decoded = decode_cell(cell[0], cell[1], cell[2], cell[3]);
    const int entry = notes[static_cast<std::size_t>(decoded.period)];
    out[0] = static_cast<std::uint8_t>(entry & kCellNoteBits);
    out[1] = static_cast<std::uint8_t>(decoded.sample_number);
    losses.notes_outside_octaves += entry >> 7;
    losses.cells_with_effects += ((cell[2] & 0x0F) | cell[3]) != 0 ? 1 : 0;
}

// A cell that the end of the file may cut: its missing bytes read -1, and
// only what the file holds is lost (a period needs two bytes, an effect all
// four).
void convert_cut_cell(const ModuleBytes& module, std::size_t offset, std::uint8_t* out,
                      const CellNoteRow& notes, CellLosses& losses) {
    const ModuleCell cell = read_cell(module, offset);
    const int entry = cell.period < 0 ? 0 : notes[static_cast<std::size_t>(cell.period)];
    out[0] = static_cast<std::uint8_t>(entry & kCellNoteBits);
    out[1] = static_cast<std::uint8_t>(cell.sample_number);
    losses.notes_outside_octaves += entry >> 7;
    if (offset + kCellSize <= module.size &&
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
void convert_whole_rows(std::uint8_t* out, const std::uint8_t* row, std::size_t stride,
                        int channels, const CellNoteRow& notes, CellLosses& losses) {
    const int count = kFixedChannels != 0 ? kFixedChannels : channels;
    for (int r = 0; r < kRowsPerPattern; ++r, row += stride, out += 2) {
        for (int channel = 0; channel < count; ++channel) {
            const auto at = static_cast<std::size_t>(channel);
            convert_cell(row + kCellSize * at, out + kChannelPatternSize * at, notes, losses);
        }
    }
}

// Module pattern `pattern` into its channel patterns, in the module's order:
// row by row, the converted channels of each row side by side.
void convert_pattern(SaveImage& image, const ModuleBytes& module, const ModuleLayout& layout,
                     int pattern, const CellNoteRow& notes, CellLosses& losses) {
    const int channels = converted_channels(layout);
    std::uint8_t* out = image.bytes.data() + channel_pattern_row_offset(pattern, 0, 0);
    const std::size_t first = cell_offset(layout, pattern, 0, 0);
    const std::size_t stride = stored_row_size(layout);
    const std::size_t size = module.size;
    if (cell_offset(layout, pattern, kRowsPerPattern - 1, channels - 1) + kCellSize <= size) {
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
            const std::size_t offset = cell_offset(layout, pattern, row, channel);
            std::uint8_t* at = out + kChannelPatternSize * static_cast<std::size_t>(channel);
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

// Counting the cells that hold a note, in channels the image leaves out: a
// period gives a note when it lies in the finetune row's stretch or is its
// one period outside it, so no lookup is needed, and eight cells are tested
// at once where the machine has SSE2 (every x86-64 processor).
bool has_note(const NotePeriods& periods, int period) {
    return (period >= periods.lowest && period <= periods.highest) ||
           (period == periods.outside && period != 0);
}

int count_notes_one_by_one(const std::uint8_t* cells, std::size_t count,
                           const NotePeriods& periods) {
    int notes = 0;
    for (std::size_t cell = 0; cell < count; ++cell) {
        const std::uint8_t* at = cells + kCellSize * cell;
        notes += has_note(periods, ((at[0] & 0x0F) << 8) | at[1]) ? 1 : 0;
    }
    return notes;
}

#if defined(__SSE2__)

// SSE2 is every x86-64 processor's; other machines count one cell at a time.

constexpr std::size_t kCellsPerVector = sizeof(__m128i) / kCellSize;

// Counts, in the 16-bit lanes of `counts`, the cells of eight periods that
// have a note. A period is in the stretch when, less its lowest, it is at
// most the span (unsigned: below the stretch wraps high). Period 0, which
// empty cells hold, is never the outside one.
template <bool kOutside>
class NoteTally {
public:
    explicit NoteTally(const NotePeriods& periods)
        : lowest_(_mm_set1_epi16(static_cast<short>(periods.lowest))),
          span_(_mm_set1_epi16(static_cast<short>(periods.highest - periods.lowest))),
          outside_(_mm_set1_epi16(static_cast<short>(periods.outside))) {}

    // Four cells at `one` and four at `other`.
    void add(const std::uint8_t* one, const std::uint8_t* other) {
        const __m128i packed = _mm_packs_epi32(cell_periods(one), cell_periods(other));
        const __m128i above = _mm_sub_epi16(packed, lowest_);
        __m128i found = _mm_cmpeq_epi16(_mm_subs_epu16(above, span_), _mm_setzero_si128());
        if (kOutside) {
            found = _mm_or_si128(found, _mm_cmpeq_epi16(packed, outside_));
        }
        counts_ = _mm_sub_epi16(counts_, found);
    }

    [[nodiscard]] int total() const {
        alignas(16) std::uint16_t lanes[sizeof(__m128i) / sizeof(std::uint16_t)];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), counts_);
        int total = 0;
        for (const std::uint16_t lane : lanes) {
            total += lane;
        }
        return total;
    }

private:
    // The periods of four cells, each in the even 16-bit lane of its cell
    // (bits 11-8 from the low half of byte 0, bits 7-0 from byte 1); odd
    // lanes 0.
    static __m128i cell_periods(const std::uint8_t* cells) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells));
        const __m128i swapped = _mm_or_si128(_mm_slli_epi16(bytes, 8), _mm_srli_epi16(bytes, 8));
        return _mm_and_si128(swapped, _mm_set1_epi32(0x0FFF));
    }

    __m128i lowest_;
    __m128i span_;
    __m128i outside_;
    __m128i counts_ = _mm_setzero_si128();
};

// Rows of cells, `count` a row, rows `stride` bytes apart, all in the file;
// `rows` is even. Eight cells at a time: eight of a row, or a row's last
// four with the next row's.
template <bool kOutside>
int count_notes(const std::uint8_t* first, std::size_t count, std::size_t stride, int rows,
                const NotePeriods& periods) {
    // Each 16-bit lane counts at most one cell in eight: the channels above
    // four of 13 patterns stay below its limit.
    static_assert(std::size_t{kImagePatterns} * kRowsPerPattern * (99 / (2 * kCellsPerVector) + 1) <
                  32767);
    static_assert(kRowsPerPattern % 2 == 0);
    NoteTally<kOutside> tally(periods);
    const std::size_t pairs = count / (2 * kCellsPerVector) * (2 * kCellsPerVector);
    const bool last_four = count - pairs >= kCellsPerVector;
    const std::size_t whole = pairs + (last_four ? kCellsPerVector : 0);
    int notes = 0;
    for (int row = 0; row < rows; row += 2, first += 2 * stride) {
        const std::uint8_t* next = first + stride;
        for (std::size_t cell = 0; cell < pairs; cell += 2 * kCellsPerVector) {
            tally.add(first + kCellSize * cell, first + kCellSize * (cell + kCellsPerVector));
            tally.add(next + kCellSize * cell, next + kCellSize * (cell + kCellsPerVector));
        }
        if (last_four) {
            tally.add(first + kCellSize * pairs, next + kCellSize * pairs);
        }
        if (whole != count) {
            notes += count_notes_one_by_one(first + kCellSize * whole, count - whole, periods) +
                     count_notes_one_by_one(next + kCellSize * whole, count - whole, periods);
        }
    }
    return notes + tally.total();
}

int count_notes_in_rows(const std::uint8_t* first, std::size_t count, std::size_t stride, int rows,
                        const NotePeriods& periods) {
    return periods.outside != 0 ? count_notes<true>(first, count, stride, rows, periods)
                                : count_notes<false>(first, count, stride, rows, periods);
}

#else

int count_notes_in_rows(const std::uint8_t* first, std::size_t count, std::size_t stride, int rows,
                        const NotePeriods& periods) {
    int notes = 0;
    for (int row = 0; row < rows; ++row, first += stride) {
        notes += count_notes_one_by_one(first, count, periods);
    }
    return notes;
}

#endif

// The notes of channels 5 and up of patterns 0..highest_pattern: row by
// row, the channels side by side (a split pattern's second block). A cell
// the end of the file cuts has a note when its period's two bytes are there.
int count_notes_in_other_channels(const ModuleBytes& module, const ModuleLayout& layout,
                                  int highest_pattern) {
    if (layout.channels <= kImageChannels) {
        return 0;
    }
    const int finetune_row = read_finetune_row(module);
    const NotePeriods& periods = note_periods(finetune_row);
    const auto others = static_cast<std::size_t>(layout.channels - kImageChannels);
    const std::size_t stride = stored_row_size(layout);
    const std::size_t size = module.size;
    int notes = 0;
    for (int pattern = 0; pattern <= highest_pattern; ++pattern) {
        const std::size_t first = cell_offset(layout, pattern, 0, kImageChannels);
        const std::size_t end =
            cell_offset(layout, pattern, kRowsPerPattern - 1, layout.channels - 1) + kCellSize;
        if (end <= size) {
            notes +=
                count_notes_in_rows(module.data + first, others, stride, kRowsPerPattern, periods);
            continue;
        }
        for (std::size_t row = first; row < end; row += stride) {
            for (std::size_t offset = row; offset < row + kCellSize * others && offset < size;
                 offset += kCellSize) {
                notes += note_for_cell(finetune_row, read_cell(module, offset).period) != 0 ? 1 : 0;
            }
        }
    }
    return notes;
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
