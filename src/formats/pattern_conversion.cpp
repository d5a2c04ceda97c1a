#include "formats/pattern_conversion.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "bytes/processor.hpp"
#include "image/period_table.hpp"

namespace zrvn {

namespace {

// A cell into its row of its channel pattern, and its losses counted.
void convert_cell(const CellAccount& account, std::uint8_t* out, CellLosses& losses) {
    out[0] = account.note;
    out[1] = account.sample;
    // Each bit counts one: the shifts cost less than tests.
    static_assert(kNoteOutsideOctaves == 1 && kEffectLeftOut == 2);
    losses.notes_outside_octaves += account.fate & kNoteOutsideOctaves;
    losses.cells_with_effects += (account.fate & kEffectLeftOut) >> 1;
}

// A cell wholly past the end of the file, the same in every module: with
// every byte missing there is no period to look up.
constexpr CellNoteRow kNoNotes{};
constexpr CellAccount kPastTheEnd = account_cell(decode_cell(-1, -1, -1, -1), kNoNotes);
// It loses nothing the loss lines count, so only its bytes are written.
static_assert(kPastTheEnd.fate == kCutByTheEnd);

// A channel pattern of cells past the end.
void fill_past_the_end(std::uint8_t* out) {
    for (std::size_t row = 0; row < kRowsPerPattern; ++row) {
        out[2 * row] = kPastTheEnd.note;
        out[2 * row + 1] = kPastTheEnd.sample;
    }
}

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
            const std::uint8_t* cell = row + kCellSize * at;
            convert_cell(account_cell(decode_cell(cell[0], cell[1], cell[2], cell[3]), notes),
                         out + kChannelPatternSize * at, losses);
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
    if (first >= size) {
        // A pattern wholly past the end, as every pattern of a module cut
        // in its header is.
        for (int channel = 0; channel < channels; ++channel) {
            fill_past_the_end(out + kChannelPatternSize * static_cast<std::size_t>(channel));
        }
        return;
    }
    // Where the end of the file cuts the pattern, each cell on its own: its
    // missing bytes read -1.
    for (int row = 0; row < kRowsPerPattern; ++row, out += 2) {
        for (int channel = 0; channel < channels; ++channel) {
            const std::size_t offset = cell_offset(layout, pattern, row, channel);
            std::uint8_t* at = out + kChannelPatternSize * static_cast<std::size_t>(channel);
            if (offset < size) {
                convert_cell(account_cell(read_cell(module, offset), notes), at, losses);
            } else {
                at[0] = kPastTheEnd.note;
                at[1] = kPastTheEnd.sample;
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
// at once where the processor has AVX2 (x86-64 ones since 2013).
bool has_note(const NotePeriods& periods, int period) {
    return (period >= periods.lowest && period <= periods.highest) ||
           (period == periods.outside && period != 0);
}

int count_notes_one_by_one(const std::uint8_t* cells, std::size_t count,
                           const NotePeriods& periods) {
    int notes = 0;
    for (std::size_t cell = 0; cell < count; ++cell) {
        const std::uint8_t* at = cells + kCellSize * cell;
        notes += has_note(periods, decode_cell(at[0], at[1], at[2], at[3]).period) ? 1 : 0;
    }
    return notes;
}

int count_notes_row_by_row(const std::uint8_t* first, std::size_t count, std::size_t stride,
                           int rows, const NotePeriods& periods) {
    int notes = 0;
    for (int row = 0; row < rows; ++row, first += stride) {
        notes += count_notes_one_by_one(first, count, periods);
    }
    return notes;
}

#if ZRVN_X86_VECTORS

constexpr std::size_t kCellsPerVector = sizeof(__m256i) / kCellSize;
constexpr std::size_t kCellsPerHalf = kCellsPerVector / 2;

// Counts, in the 16-bit lanes of `counts`, the cells that have a note:
// byte 1 and byte 0 of each cell shuffled into a 16-bit lane, four cells
// into each half of the vector, and four more of other cells into its other
// four lanes where there are sixteen, the sample bits masked off. A period is in the stretch when,
// less its lowest, it is at most the span (unsigned: below the stretch wraps high). Period 0, which
// the empty lanes and empty cells hold, is never the outside one.
template <bool kOutside>
class NoteTally {
public:
    ZRVN_AVX2 explicit NoteTally(const NotePeriods& periods)
        : lowest_(_mm256_set1_epi16(static_cast<short>(periods.lowest))),
          span_(_mm256_set1_epi16(static_cast<short>(periods.highest - periods.lowest))),
          outside_(_mm256_set1_epi16(static_cast<short>(periods.outside))),
          gather_(_mm256_setr_epi8(1, 0, 5, 4, 9, 8, 13, 12, -1, -1, -1, -1, -1, -1, -1, -1, 1, 0,
                                   5, 4, 9, 8, 13, 12, -1, -1, -1, -1, -1, -1, -1, -1)),
          gather_high_(_mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 1, 0, 5, 4, 9, 8, 13, 12,
                                        -1, -1, -1, -1, -1, -1, -1, -1, 1, 0, 5, 4, 9, 8, 13, 12)),
          period_bits_(_mm256_set1_epi16(0x0FFF)),
          counts_(_mm256_setzero_si256()) {}

    // Eight cells in a row at `cells`, and eight at `more`: one count for
    // sixteen.
    ZRVN_AVX2 void add(const std::uint8_t* cells, const std::uint8_t* more) {
        add_periods(_mm256_or_si256(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells)),
                                gather_),
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(more)),
                                gather_high_)));
    }

    // Four cells at `one` and four at `other`.
    ZRVN_AVX2 void add_halves(const std::uint8_t* one, const std::uint8_t* other) {
        add_periods(_mm256_shuffle_epi8(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(other),
                                                            reinterpret_cast<const __m128i*>(one)),
                                        gather_));
    }

    [[nodiscard]] ZRVN_AVX2 int total() const {
        alignas(32) std::uint16_t lanes[sizeof(__m256i) / sizeof(std::uint16_t)];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), counts_);
        int total = 0;
        for (const std::uint16_t lane : lanes) {
            total += lane;
        }
        return total;
    }

private:
    // The lanes that hold no cell hold period 0.
    ZRVN_AVX2 void add_periods(__m256i gathered) {
        const __m256i periods = _mm256_and_si256(gathered, period_bits_);
        const __m256i above = _mm256_sub_epi16(periods, lowest_);
        __m256i found = _mm256_cmpeq_epi16(_mm256_subs_epu16(above, span_), _mm256_setzero_si256());
        if (kOutside) {
            found = _mm256_or_si256(found, _mm256_cmpeq_epi16(periods, outside_));
        }
        counts_ = _mm256_sub_epi16(counts_, found);
    }

    __m256i lowest_;
    __m256i span_;
    __m256i outside_;
    __m256i gather_;
    __m256i gather_high_;
    __m256i period_bits_;
    __m256i counts_;
};

// Rows of cells, `count` a row, rows `stride` bytes apart, all in the file;
// `rows` is even. Eight cells at a time: eight of a row, or a row's last
// four with the next row's.
template <bool kOutside>
ZRVN_AVX2 int count_notes_eight_at_a_time(const std::uint8_t* first, std::size_t count,
                                          std::size_t stride, int rows,
                                          const NotePeriods& periods) {
    // Each 16-bit lane counts at most one cell a step: the channels above
    // four of 13 patterns stay below its limit.
    static_assert(std::size_t{kImagePatterns} * kRowsPerPattern * (99 / kCellsPerHalf + 1) < 32767);
    static_assert(kRowsPerPattern % 2 == 0);
    NoteTally<kOutside> tally(periods);
    const std::size_t eights = count / kCellsPerVector * kCellsPerVector;
    const bool last_four = count - eights >= kCellsPerHalf;
    const std::size_t whole = eights + (last_four ? kCellsPerHalf : 0);
    int notes = 0;
    for (int row = 0; row < rows; row += 2, first += 2 * stride) {
        const std::uint8_t* next = first + stride;
        for (std::size_t cell = 0; cell < eights; cell += kCellsPerVector) {
            tally.add(first + kCellSize * cell, next + kCellSize * cell);
        }
        if (last_four) {
            tally.add_halves(first + kCellSize * eights, next + kCellSize * eights);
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
    if (!has_avx2()) {
        return count_notes_row_by_row(first, count, stride, rows, periods);
    }
    return periods.outside != 0
               ? count_notes_eight_at_a_time<true>(first, count, stride, rows, periods)
               : count_notes_eight_at_a_time<false>(first, count, stride, rows, periods);
}

#else

int count_notes_in_rows(const std::uint8_t* first, std::size_t count, std::size_t stride, int rows,
                        const NotePeriods& periods) {
    return count_notes_row_by_row(first, count, stride, rows, periods);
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
    const CellNoteRow& row_notes = cell_notes(finetune_row);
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
                notes += account_cell(read_cell(module, offset), row_notes).note != 0 ? 1 : 0;
            }
        }
    }
    return notes;
}

// Writes the 52 channel patterns: for module patterns 0..highest_pattern,
// the note and sample of channels 1-4 of every row (channels a module lacks
// stay empty); the patterns above are zero. Counts what the cells lose,
// each only where its bytes are in the file.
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

}  // namespace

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
