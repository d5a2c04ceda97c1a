#include "formats/mod.hpp"

#include <algorithm>
#include <cstring>

#include "bytes/byte_order.hpp"
#include "bytes/processor.hpp"
#include "formats/probe_helpers.hpp"
#include "image/period_table.hpp"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace zrvn {

namespace {

// Signatures at 1080. In the text, '#' stands for a digit 1..9 and '%' for
// a digit 0..9; a row whose channel count is 0 takes it from those digits.
struct SignatureRule {
    int channels;
    bool split;
    std::size_t pattern_data_offset;
    char text[5];
    // Counts only when the sample headers score at most 1 in broken values:
    // four bytes so plain that other files hold them by chance.
    bool needs_plain_headers = false;
};

constexpr std::size_t kStd = kPatternDataOffset;
constexpr std::size_t kDt = kDigitalTrackerPatternDataOffset;

// clang-format off
constexpr SignatureRule kSignatures[] = {
    {4, false, kStd, "M.K."}, {4, false, kStd, "M!K!"}, {4, false, kStd, "M&K!"},
    {4, false, kStd, "N.T."}, {4, false, kStd, "FLT4"}, {4, false, kStd, "EXO4"},
    {4, false, kStd, "PATT"}, {4, false, kStd, "NSMS"}, {4, false, kStd, "LARD"},
    {4, false, kStd, "FEST"},
    {0, false, kStd, "#CHN"}, {0, false, kStd, "#%CH"}, {0, false, kStd, "#%CN"},
    {0, false, kStd, "TDZ#"},
    {5, false, kStd, "FLT5"}, {6, false, kStd, "FLT6"}, {7, false, kStd, "FLT7"},
    {9, false, kStd, "FLT9"},
    {5, false, kStd, "EXO5"}, {6, false, kStd, "EXO6"}, {7, false, kStd, "EXO7"},
    {9, false, kStd, "EXO9"},
    // Digital Tracker writes four more bytes after its signature.
    {4, false, kDt, "FA04"}, {5, false, kDt, "FA05"}, {6, false, kDt, "FA06"},
    {7, false, kDt, "FA07"}, {8, false, kDt, "FA08"},
    {6, false, kStd, "CD61"}, {8, false, kStd, "CD81"}, {8, false, kStd, "OKTA"},
    {8, false, kStd, "OCTA"},
    {8, true, kStd, "FLT8"}, {8, true, kStd, "EXO8"},
    // Startrekker's MIDI mode stores its patterns as FLT8 does.
    {8, true, kStd, "FLTM"},
    // The Aleshar game's files.
    {8, false, kStd, "WARD"},
    // The Inconexia demo's modules, whose samples are stored as deltas.
    {4, false, kStd, "M\0\0\0", true}, {8, false, kStd, "8\0\0\0", true},
};
// clang-format on

// The most a module's sample headers may score before a plain signature
// stops counting.
constexpr int kMostPlainHeaderScore = 1;

bool is_digit(std::uint8_t c, char lowest) {
    return c >= static_cast<std::uint8_t>(lowest) && c <= '9';
}

// The channel count the rule gives for the signature, 0 when it does not match.
int match_signature(const SignatureRule& rule, const std::uint8_t* signature) {
    int digits = 0;
    for (std::size_t i = 0; i < kSignatureSize; ++i) {
        const char want = rule.text[i];
        const std::uint8_t got = signature[i];
        if (want == '#' || want == '%') {
            if (!is_digit(got, want == '#' ? '1' : '0')) {
                return 0;
            }
            digits = 10 * digits + (got - '0');
        } else if (got != static_cast<std::uint8_t>(want)) {
            return 0;
        }
    }
    return rule.channels != 0 ? rule.channels : digits;
}

const SignatureRule* signature_rule(const std::uint8_t* signature, int& channels) {
    for (const SignatureRule& rule : kSignatures) {
        channels = match_signature(rule, signature);
        if (channels != 0) {
            return &rule;
        }
    }
    return nullptr;
}

}  // namespace

bool read_signature(const ModuleBytes& head, Signature& signature) {
    if (head.size < kPatternDataOffset) {
        return false;
    }
    int channels = 0;
    const SignatureRule* rule = signature_rule(head.data + kSignatureOffset, channels);
    if (rule == nullptr ||
        (rule->needs_plain_headers && sample_header_score(head) > kMostPlainHeaderScore)) {
        return false;
    }
    signature =
        Signature{ModuleLayout{channels, rule->split, kOrderTableOffset, rule->pattern_data_offset},
                  std::strcmp(rule->text, "M.K.") == 0};
    return true;
}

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
    return HighestPattern{std::min(highest, kHighestPatternLimit), highest > kHighestPatternLimit,
                          highest};
}

int song_position_pattern(const ModuleBytes& module, const ModuleLayout& layout, int position) {
    const int entry =
        module_byte(module, layout.order_table_offset + static_cast<std::size_t>(position));
    return entry < 0 ? -1 : entry / entries_per_pattern(layout);
}

SongOrder read_song_order(const ModuleBytes& module, const ModuleLayout& layout,
                          int highest_pattern) {
    const int length = module_byte(module, song_length_offset(layout));
    if (length < 1 || length > static_cast<int>(kOrderTableSize)) {
        return SongOrder{0, false};
    }
    bool in_turn = length == highest_pattern + 1;
    for (int position = 0; in_turn && position < length; ++position) {
        in_turn = song_position_pattern(module, layout, position) == position;
    }
    return SongOrder{length, in_turn};
}

namespace {

// A MOD cell's account as the image takes it.
constexpr ImageCell image_cell(const CellAccount& account) {
    return ImageCell{account.note, account.sample, account.fate};
}

// Channels of the module that reach the image: the first four, or fewer.
constexpr int converted_channels(const ModuleLayout& layout) {
    return layout.channels < kImageChannels ? layout.channels : kImageChannels;
}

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
    LossTally<false> tally(losses);
    for (int r = 0; r < kRowsPerPattern; ++r, row += stride, out += 2) {
        for (int channel = 0; channel < count; ++channel) {
            const auto at = static_cast<std::size_t>(channel);
            const std::uint8_t* cell = row + kCellSize * at;
            tally.put(
                out + kChannelPatternSize * at,
                image_cell(account_cell(decode_cell(cell[0], cell[1], cell[2], cell[3]), notes)));
        }
    }
}

#if ZRVN_X86_VECTORS || defined(__wasm_simd128__)
// The vector conversions take the four channels of four rows a step.
constexpr int kRowsPerStep = 4;
// A step's note and sample bytes in each channel pattern.
constexpr std::size_t kChannelBytesPerStep = 2 * std::size_t{kRowsPerStep};
static_assert(kRowsPerPattern % kRowsPerStep == 0 && kImageChannels == 4);
#endif

#if ZRVN_X86_VECTORS

// Where the processor has AVX2: the account_cell of a whole cell, a cell to
// each 32-bit lane. A lane's period indexes a 32-bit gather from the note
// table, whose entry is the first of the four bytes read; the sample bits
// and effect bits are masked from the lane. The losses are counted in lanes
// and added up once.
static_assert(kCellNotesReadPast >= sizeof(std::int32_t) - 1);

// The note byte and, above it, the sample byte of the eight cells of rows
// at `first` and `first + stride`, and their losses.
class WholeCellWords {
public:
    ZRVN_AVX2 explicit WholeCellWords(const CellNoteRow& notes)
        : table_(reinterpret_cast<const int*>(notes.data())),
          period_of_(_mm256_setr_epi8(1, 0, -1, -1, 5, 4, -1, -1, 9, 8, -1, -1, 13, 12, -1, -1, 1,
                                      0, -1, -1, 5, 4, -1, -1, 9, 8, -1, -1, 13, 12, -1, -1)),
          period_bits_(_mm256_set1_epi32(0x0FFF)),
          note_bits_(_mm256_set1_epi32(kCellNoteBits)),
          lost_bit_(_mm256_set1_epi32(kLostNote)),
          // b0's high half and b2's, the sample number, as the word's high byte.
          high_sample_bits_(_mm256_set1_epi32(0xF000)),
          low_sample_bits_(_mm256_set1_epi32(0x0F00)),
          // b2's low half, the command, and b3, the parameter.
          effect_bits_(_mm256_set1_epi32(static_cast<int>(0xFF0F0000U))),
          lost_(_mm256_setzero_si256()),
          plain_(_mm256_setzero_si256()) {}

    ZRVN_AVX2 __m256i words(const std::uint8_t* first, std::size_t stride) {
        const __m256i cells = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(first + stride),
                                                  reinterpret_cast<const __m128i*>(first));
        const __m256i periods =
            _mm256_and_si256(_mm256_shuffle_epi8(cells, period_of_), period_bits_);
        const __m256i entries = _mm256_i32gather_epi32(table_, periods, 1);
        lost_ = _mm256_add_epi32(lost_, _mm256_and_si256(entries, lost_bit_));
        plain_ = _mm256_sub_epi32(plain_, _mm256_cmpeq_epi32(_mm256_and_si256(cells, effect_bits_),
                                                             _mm256_setzero_si256()));
        return _mm256_or_si256(
            _mm256_and_si256(entries, note_bits_),
            _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(cells, 8), high_sample_bits_),
                            _mm256_and_si256(_mm256_srli_epi32(cells, 12), low_sample_bits_)));
    }

    // The cells whose period is some pitch but no note, and those with an
    // effect, of `cells` cells.
    [[nodiscard]] ZRVN_AVX2 int lost_notes() const { return lane_sum(lost_) / kLostNote; }
    [[nodiscard]] ZRVN_AVX2 int effects(int cells) const { return cells - lane_sum(plain_); }

private:
    static ZRVN_AVX2 int lane_sum(__m256i lanes) {
        alignas(32) std::int32_t each[sizeof(__m256i) / sizeof(std::int32_t)];
        _mm256_store_si256(reinterpret_cast<__m256i*>(each), lanes);
        int sum = 0;
        for (const std::int32_t lane : each) {
            sum += lane;
        }
        return sum;
    }

    const int* table_;
    __m256i period_of_;
    __m256i period_bits_;
    __m256i note_bits_;
    __m256i lost_bit_;
    __m256i high_sample_bits_;
    __m256i low_sample_bits_;
    __m256i effect_bits_;
    __m256i lost_;
    __m256i plain_;
};

// Four rows' words, a row's four channels in a 128-bit half of each: each
// channel's four 16-bit words side by side, channels 0 and 1 in `low`'s two
// halves and 2 and 3 in `high`'s, as the channel patterns take them.
struct ChannelRows {
    __m128i low;
    __m128i high;
};

ZRVN_AVX2 ChannelRows channel_rows(__m256i rows_01, __m256i rows_23) {
    // Row 0's channels, then row 2's; row 1's, then row 3's.
    const __m256i packed = _mm256_packus_epi32(rows_01, rows_23);
    const __m128i even = _mm256_castsi256_si128(packed);
    const __m128i odd = _mm256_extracti128_si256(packed, 1);
    const __m128i rows_0_1 = _mm_unpacklo_epi16(even, odd);
    const __m128i rows_2_3 = _mm_unpackhi_epi16(even, odd);
    return ChannelRows{_mm_unpacklo_epi32(rows_0_1, rows_2_3),
                       _mm_unpackhi_epi32(rows_0_1, rows_2_3)};
}

ZRVN_AVX2 void convert_whole_rows_four_at_a_time(std::uint8_t* out, const std::uint8_t* row,
                                                 std::size_t stride, const CellNoteRow& notes,
                                                 CellLosses& losses) {
    WholeCellWords words(notes);
    for (int r = 0; r < kRowsPerPattern;
         r += kRowsPerStep, row += kRowsPerStep * stride, out += kChannelBytesPerStep) {
        const __m256i rows_01 = words.words(row, stride);
        const __m256i rows_23 = words.words(row + 2 * stride, stride);
        const ChannelRows rows = channel_rows(rows_01, rows_23);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), rows.low);
        _mm_storeh_pd(reinterpret_cast<double*>(out + kChannelPatternSize),
                      _mm_castsi128_pd(rows.low));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * kChannelPatternSize), rows.high);
        _mm_storeh_pd(reinterpret_cast<double*>(out + 3 * kChannelPatternSize),
                      _mm_castsi128_pd(rows.high));
    }
    losses.notes_outside_octaves += words.lost_notes();
    losses.cells_with_effects += words.effects(kRowsPerPattern * kImageChannels);
}

#elif defined(__wasm_simd128__)

// The same in WebAssembly's vectors, which have no gather: four rows a step
// as above, each lane's note entry looked up on its own.

class WholeCellWords {
public:
    explicit WholeCellWords(const CellNoteRow& notes) : table_(notes.data()) {}

    // The note byte and, above it, the sample byte of a row's four cells.
    v128_t words(const std::uint8_t* row) {
        const v128_t cells = wasm_v128_load(row);
        const v128_t periods = wasm_v128_and(
            wasm_i8x16_swizzle(
                cells, wasm_i8x16_make(1, 0, -1, -1, 5, 4, -1, -1, 9, 8, -1, -1, 13, 12, -1, -1)),
            wasm_i32x4_splat(0x0FFF));
        const v128_t entries = wasm_i32x4_make(table_[lane<0>(periods)], table_[lane<1>(periods)],
                                               table_[lane<2>(periods)], table_[lane<3>(periods)]);
        lost_ = wasm_i32x4_add(lost_, wasm_v128_and(entries, wasm_i32x4_splat(kLostNote)));
        plain_ = wasm_i32x4_sub(
            plain_,
            wasm_i32x4_eq(wasm_v128_and(cells, wasm_i32x4_splat(static_cast<int>(0xFF0F0000U))),
                          wasm_i32x4_splat(0)));
        return wasm_v128_or(
            wasm_v128_and(entries, wasm_i32x4_splat(kCellNoteBits)),
            wasm_v128_or(wasm_v128_and(wasm_i32x4_shl(cells, 8), wasm_i32x4_splat(0xF000)),
                         wasm_v128_and(wasm_u32x4_shr(cells, 12), wasm_i32x4_splat(0x0F00))));
    }

    [[nodiscard]] int lost_notes() const { return lane_sum(lost_) / kLostNote; }
    [[nodiscard]] int effects(int cells) const { return cells - lane_sum(plain_); }

private:
    template <int kWhich>
    static std::size_t lane(v128_t lanes) {
        return static_cast<std::uint32_t>(wasm_i32x4_extract_lane(lanes, kWhich));
    }
    static int lane_sum(v128_t lanes) {
        return wasm_i32x4_extract_lane(lanes, 0) + wasm_i32x4_extract_lane(lanes, 1) +
               wasm_i32x4_extract_lane(lanes, 2) + wasm_i32x4_extract_lane(lanes, 3);
    }

    const std::uint8_t* table_;
    v128_t lost_ = wasm_i32x4_splat(0);
    v128_t plain_ = wasm_i32x4_splat(0);
};

template <int kWhich>
void put_eight_bytes(std::uint8_t* out, v128_t both) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(wasm_i64x2_extract_lane(both, kWhich));
    std::memcpy(out, &bytes, sizeof bytes);
}

void convert_whole_rows_four_at_a_time(std::uint8_t* out, const std::uint8_t* row,
                                       std::size_t stride, const CellNoteRow& notes,
                                       CellLosses& losses) {
    WholeCellWords words(notes);
    for (int r = 0; r < kRowsPerPattern;
         r += kRowsPerStep, row += kRowsPerStep * stride, out += kChannelBytesPerStep) {
        // Rows 0 and 1 as 16-bit words, a row's channels side by side; rows 2 and 3.
        const v128_t rows_01 = wasm_u16x8_narrow_i32x4(words.words(row), words.words(row + stride));
        const v128_t rows_23 =
            wasm_u16x8_narrow_i32x4(words.words(row + 2 * stride), words.words(row + 3 * stride));
        // Each channel's four rows side by side.
        const v128_t channels_01 = wasm_i8x16_shuffle(rows_01, rows_23, 0, 1, 8, 9, 16, 17, 24, 25,
                                                      2, 3, 10, 11, 18, 19, 26, 27);
        const v128_t channels_23 = wasm_i8x16_shuffle(rows_01, rows_23, 4, 5, 12, 13, 20, 21, 28,
                                                      29, 6, 7, 14, 15, 22, 23, 30, 31);
        put_eight_bytes<0>(out, channels_01);
        put_eight_bytes<1>(out + kChannelPatternSize, channels_01);
        put_eight_bytes<0>(out + 2 * kChannelPatternSize, channels_23);
        put_eight_bytes<1>(out + 3 * kChannelPatternSize, channels_23);
    }
    losses.notes_outside_octaves += words.lost_notes();
    losses.cells_with_effects += words.effects(kRowsPerPattern * kImageChannels);
}

#endif

// Module pattern `pattern` into its channel patterns, in the module's order:
// row by row, the converted channels of each row side by side.
void convert_pattern(const ModuleBytes& module, const ModuleLayout& layout, int pattern,
                     const CellNoteRow& notes, std::uint8_t* out, CellLosses& losses) {
    const int channels = converted_channels(layout);
    const std::size_t first = cell_offset(layout, pattern, 0, 0);
    const std::size_t stride = stored_row_size(layout);
    const std::size_t size = module.size;
    if (cell_offset(layout, pattern, kRowsPerPattern - 1, channels - 1) + kCellSize <= size) {
        if (channels == kImageChannels) {
#if ZRVN_X86_VECTORS
            if (has_avx2()) {
                convert_whole_rows_four_at_a_time(out, module.data + first, stride, notes, losses);
                return;
            }
#elif defined(__wasm_simd128__)
            convert_whole_rows_four_at_a_time(out, module.data + first, stride, notes, losses);
            return;
#endif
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
    LossTally<false> tally(losses);
    for (int row = 0; row < kRowsPerPattern; ++row, out += 2) {
        for (int channel = 0; channel < channels; ++channel) {
            const std::size_t offset = cell_offset(layout, pattern, row, channel);
            std::uint8_t* at = out + kChannelPatternSize * static_cast<std::size_t>(channel);
            if (offset < size) {
                tally.put(at, image_cell(account_cell(read_cell(module, offset), notes)));
            } else {
                at[0] = kPastTheEnd.note;
                at[1] = kPastTheEnd.sample;
            }
        }
    }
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

// The notes of channels 5 and up of pattern `pattern`: row by row, the
// channels side by side (a split pattern's second block). A cell the end of
// the file cuts has a note when its period's two bytes are there.
int count_notes_in_other_channels(const ModuleBytes& module, const ModuleLayout& layout,
                                  int pattern, int finetune_row) {
    const auto others = static_cast<std::size_t>(layout.channels - kImageChannels);
    const std::size_t stride = stored_row_size(layout);
    const std::size_t first = cell_offset(layout, pattern, 0, kImageChannels);
    const std::size_t end =
        cell_offset(layout, pattern, kRowsPerPattern - 1, layout.channels - 1) + kCellSize;
    if (end <= module.size) {
        return count_notes_in_rows(module.data + first, others, stride, kRowsPerPattern,
                                   note_periods(finetune_row));
    }
    const CellNoteRow& row_notes = cell_notes(finetune_row);
    int notes = 0;
    for (std::size_t row = first; row < end; row += stride) {
        for (std::size_t offset = row; offset < row + kCellSize * others && offset < module.size;
             offset += kCellSize) {
            notes += account_cell(read_cell(module, offset), row_notes).note != 0 ? 1 : 0;
        }
    }
    return notes;
}

}  // namespace

ModSampleHeader read_mod_sample_header(const ModuleBytes& module, std::size_t offset) {
    ModSampleHeader header{};
    for (std::size_t at = 0; at < kSampleHeaderSize; ++at) {
        header[at] = static_cast<std::uint8_t>(byte_or_zero(module, offset + at));
    }
    if (big_endian_16(&header[kLengthInSampleHeader]) == 1) {
        put_big_endian_16(&header[kLengthInSampleHeader], 0);
    }
    return header;
}

std::size_t mod_head_size(const ModuleLayout& layout) {
    return layout.order_table_offset + kOrderTableSize;
}

FormatReading read_mod(const ModuleBytes& head, const ModuleLayout& layout) {
    return FormatReading{layout, find_highest_pattern(head, layout).named,
                         layout.pattern_data_offset, read_finetune_row(head), 0};
}

std::size_t mod_cells_end(const ModuleBytes& /*module*/, const FormatReading& reading,
                          int highest) {
    return mod_patterns_end(reading.layout, highest);
}

CellAccount account_mod_cell(const ModuleBytes& module, const FormatReading& reading, int pattern,
                             int row, int channel) {
    return account_cell(read_cell(module, cell_offset(reading.layout, pattern, row, channel)),
                        cell_notes(reading.finetune_row));
}

void convert_mod_pattern(const ModuleBytes& module, const FormatReading& reading, int pattern,
                         std::uint8_t* out, CellLosses& losses) {
    convert_pattern(module, reading.layout, pattern, cell_notes(reading.finetune_row), out, losses);
    // Channels the module lacks are empty.
    for (int channel = reading.layout.channels; channel < kImageChannels; ++channel) {
        std::fill_n(out + kChannelPatternSize * static_cast<std::size_t>(channel),
                    kChannelPatternSize, 0);
    }
    if (reading.layout.channels > kImageChannels) {
        losses.notes_in_other_channels +=
            count_notes_in_other_channels(module, reading.layout, pattern, reading.finetune_row);
    }
}

SongOrder read_mod_song(const ModuleBytes& module, const FormatReading& reading, int highest) {
    return read_song_order(module, reading.layout, highest);
}

int mod_position_pattern(const ModuleBytes& module, const FormatReading& reading, int position) {
    return song_position_pattern(module, reading.layout, position);
}

// A MOD's own headers: a 15-sample module's 15, then empty ones. Its sample
// data follows every pattern the order table names, each pattern a player
// reads.
ModSamples mod_samples(const ModuleBytes& module, const FormatReading& reading) {
    ModSamples samples{};
    for (std::size_t sample = 0; sample < sample_count(reading.layout); ++sample) {
        samples.headers[sample] =
            read_mod_sample_header(module, kSampleHeadersOffset + kSampleHeaderSize * sample);
    }
    samples.data_offset = mod_patterns_end(reading.layout, reading.top);
    return samples;
}

const FormatEntry kModLayouts = mod_layout_entry(0, nullptr, kStandardLayout);

}  // namespace zrvn
