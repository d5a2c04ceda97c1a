#include "formats/packed/unic_tracker2.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "bytes/processor.hpp"
#include "formats/packed/cell_words.hpp"
#include "formats/packed/module_head.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// A sample header: the name, a finetune word, the length in words, a
// byte unused, the volume, the loop's start and length.
constexpr std::size_t kHeaderSize = 30;
constexpr std::size_t kNameSize = 20;
constexpr std::size_t kFinetuneWord = 20;
constexpr std::size_t kLengthWord = 22;
constexpr std::size_t kVolumeByte = 25;
constexpr std::size_t kLoopStartWord = 26;
constexpr std::size_t kLoopLengthWord = 28;
constexpr std::size_t kSongLength = kSampleCount * kHeaderSize;
constexpr std::size_t kOrderTable = kSongLength + 2;
constexpr std::size_t kPatternData = kOrderTable + kOrderTableSize;
constexpr std::size_t kPackedCellSize = 3;
constexpr std::size_t kPatternSize = kCellsPerFourChannelPattern * kPackedCellSize;
static_assert(kSongLength == 930 && kPatternData == 1060);
// A 32-bit word here that is zero marks another format; it is not read.
constexpr std::size_t kMarkWord = kSignatureOffset;
// Entries past the song's end and the next are zero. A song of 127
// positions leaves none to test: the depacker's test then reads the file
// on past the table for a zero it ends at, and finds pattern data.
constexpr unsigned kLongestSong = 126;
constexpr unsigned kHighestNote = 0x24;
constexpr unsigned kHighestFirstByte = 0x74;
constexpr unsigned kPatternBreak = 0x0D;

struct SampleScan {
    unsigned bytes = 0;
    unsigned last = 0;  // the last sample that holds data
};

bool are_sample_headers(const ModuleBytes& head, SampleScan& scan) {
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t at = sample * kHeaderSize;
        const unsigned size = 2 * big_endian_16(head, at + kLengthWord);
        const unsigned start = 2 * big_endian_16(head, at + kLoopStartWord);
        const unsigned loop = 2 * big_endian_16(head, at + kLoopLengthWord);
        const unsigned volume = head.data[at + kVolumeByte];
        const bool blank = size == 0;
        if (size + 2 < start + loop || size >= 2 * kWordLimit || start >= 2 * kWordLimit ||
            loop >= 2 * kWordLimit || volume > kLoudestVolume ||
            (blank && (volume != 0 || big_endian_16(head, at + kFinetuneWord) != 0))) {
            return false;
        }
        scan.bytes += size;
        scan.last = blank ? scan.last : static_cast<unsigned>(sample + 1);
    }
    return scan.bytes > 2;
}

// The highest parameter the test takes by command: 0x40 for a volume or a
// pattern break, 0x7F for a position jump.
constexpr std::array<std::uint8_t, 16> kHighestParameter = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x40, 0x40, 0xFF, 0xFF};

// The test of a cell reads the sample's low bits from the parameter's
// high half, where the depacker reads them from the command byte's.
bool are_cells_one_by_one(const std::uint8_t* cell, std::size_t count, unsigned last_sample) {
    unsigned bad = 0;
    for (const std::uint8_t* const end = cell + count * kPackedCellSize; cell < end;
         cell += kPackedCellSize) {
        const unsigned note = cell[0];
        const unsigned parameter = cell[2];
        const unsigned sample = ((note >> 2) & 0x30U) | (parameter >> 4);
        bad |= static_cast<unsigned>(note > kHighestFirstByte) |
               static_cast<unsigned>((note & 0x3FU) > kHighestNote) |
               static_cast<unsigned>(parameter > kHighestParameter[cell[1] & 0x0FU]) |
               static_cast<unsigned>(sample > last_sample);
    }
    return bad == 0;
}

#if ZRVN_X86_VECTORS
// The same, sixteen cells (48 bytes) a step: b0, b1 and b2 gathered into a
// vector each by shuffles, then each test a byte compare (a byte over its
// limit leaves something when the limit is subtracted, saturating).
ZRVN_SSSE3 bool are_cells_sixteen_at_a_time(const std::uint8_t* cells, std::size_t count,
                                            unsigned last_sample) {
    constexpr std::size_t kCellsAStep = 16;
    const ThreeByteGatherer gatherer;
    const __m128i limits =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHighestParameter.data()));
    const __m128i highest_byte = _mm_set1_epi8(static_cast<char>(kHighestFirstByte));
    const __m128i note_bits = _mm_set1_epi8(0x3F);
    const __m128i highest_note = _mm_set1_epi8(static_cast<char>(kHighestNote));
    const __m128i low_half = _mm_set1_epi8(0x0F);
    const __m128i high_sample_bits = _mm_set1_epi8(0x30);
    const __m128i last = _mm_set1_epi8(static_cast<char>(last_sample));
    __m128i over = _mm_setzero_si128();
    for (std::size_t step = 0; step < count / kCellsAStep; ++step) {
        const SixteenCells sixteen = load_sixteen_cells(cells);
        cells += kPackedCellSize * kCellsAStep;
        const __m128i byte[3] = {gatherer.byte(sixteen, 0), gatherer.byte(sixteen, 1),
                                 gatherer.byte(sixteen, 2)};
        const __m128i sample =
            _mm_or_si128(_mm_and_si128(_mm_srli_epi16(byte[0], 2), high_sample_bits),
                         _mm_and_si128(_mm_srli_epi16(byte[2], 4), low_half));
        const __m128i limit = _mm_shuffle_epi8(limits, _mm_and_si128(byte[1], low_half));
        over = _mm_or_si128(over, _mm_subs_epu8(byte[0], highest_byte));
        over = _mm_or_si128(over, _mm_subs_epu8(_mm_and_si128(byte[0], note_bits), highest_note));
        over = _mm_or_si128(over, _mm_subs_epu8(byte[2], limit));
        over = _mm_or_si128(over, _mm_subs_epu8(sample, last));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) == 0xFFFF;
}

// A pattern's 256 cells are whole steps of sixteen.
bool are_cells(const std::uint8_t* cells, std::size_t count, unsigned last_sample) {
    static_assert(kCellsPerFourChannelPattern % 16 == 0);
    return has_ssse3() ? are_cells_sixteen_at_a_time(cells, count, last_sample)
                       : are_cells_one_by_one(cells, count, last_sample);
}
#else
bool are_cells(const std::uint8_t* cells, std::size_t count, unsigned last_sample) {
    return are_cells_one_by_one(cells, count, last_sample);
}
#endif

bool is_unic_tracker2_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kPatternDataOffset);
    if (head.size < kPatternDataOffset) {
        return false;
    }
    const unsigned song_length = head.data[kSongLength];
    if (song_length == 0 || song_length > kLongestSong || big_endian_32(head, kMarkWord) == 0) {
        return false;
    }
    // The first entry that must be zero first: text fails there at once.
    if (song_length + 2 < kOrderTableSize && head.data[kOrderTable + song_length + 2] != 0) {
        return false;
    }
    unsigned highest = 0;
    for (std::size_t entry = 0; entry < kOrderTableSize; ++entry) {
        const unsigned pattern = head.data[kOrderTable + entry];
        if ((entry < song_length && pattern >= kFirstOrderMarker) ||
            (entry >= song_length + 2 && pattern != 0)) {
            return false;
        }
        highest = entry < song_length ? std::max(highest, pattern) : highest;
    }
    SampleScan samples;
    if (!are_sample_headers(head, samples)) {
        return false;
    }
    const std::size_t cells = (std::size_t{highest} + 1) * kCellsPerFourChannelPattern;
    const std::size_t end = kPatternData + cells * kPackedCellSize + 2;
    const ModuleBytes bytes = module.reach(end);
    return bytes.size >= end && are_cells(bytes.data + kPatternData, cells, samples.last);
}

// The finetune word, as the depacker reads it: the low byte's distance
// below 16 (below 256 where the high byte is set).
unsigned finetune_of(unsigned word) {
    if (word == 0) {
        return 0;
    }
    return ((word < 0x100 ? 0x10U : 0x100U) - (word & 0xFFU)) & 0xFFU;
}

void put_headers(const ModuleBytes& file, std::uint8_t* head) {
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t at = sample * kHeaderSize;
        std::memcpy(head + kSampleHeadersOffset + sample * kSampleHeaderSize, file.data + at,
                    kNameSize);
        const unsigned length = big_endian_16(file, at + kLengthWord);
        unsigned start = big_endian_16(file, at + kLoopStartWord);
        const unsigned loop = big_endian_16(file, at + kLoopLengthWord);
        // A start that fits doubled is taken for one in bytes' halves.
        if (start != 0 && 2 * start + loop <= length) {
            start *= 2;
        }
        put_header_fields(head, sample,
                          HeaderFields{length, finetune_of(big_endian_16(file, at + kFinetuneWord)),
                                       file.data[at + kVolumeByte], start, loop});
    }
}

// A pattern break's row is stored in binary, a MOD's in decimal digits.
constexpr unsigned decimal_digits(unsigned row) {
    return ((row / 10 * 16) + row % 10) & 0xFFU;
}

// A cell: b0 the sample's bit 4 in bit 6 and the note index, b1 the
// sample's low bits and the command, b2 the parameter.
// By b0, its part of the MOD cell word: the note's period and the sample's
// bit 4; kPastTheRow for a note index past the row, gathered over the
// cells and tested once.
constexpr std::array<std::uint32_t, 256> make_first_byte_words() {
    std::array<std::uint32_t, 256> words{};
    for (std::uint32_t b0 = 0; b0 < words.size(); ++b0) {
        const std::uint32_t note = b0 & 0x3FU;
        words[b0] =
            (note < kNoteIndices ? kNoteIndexWords[note] : kPastTheRow) | ((b0 & 0x40U) >> 2);
    }
    return words;
}
constexpr std::array<std::uint32_t, 256> kFirstByteWords = make_first_byte_words();

std::uint32_t mod_cell_word(unsigned b0, unsigned b1, unsigned b2) {
    const unsigned parameter = (b1 & 0x0FU) == kPatternBreak ? decimal_digits(b2) : b2;
    return kFirstByteWords[b0] | (std::uint32_t{b1} << 16) | (std::uint32_t{parameter} << 24);
}

// The cells from `cell` to `end`, the file holding a byte past `end`: each
// read as one word, of which the fourth byte is the next cell's. The
// damage bits gathered.
std::uint32_t put_cells_by_words(const std::uint8_t* cell, const std::uint8_t* end,
                                 std::uint8_t* out) {
    std::uint32_t damage = 0;
    for (; cell < end; cell += kPackedCellSize, out += kCellSize) {
        const std::uint32_t word = cell_word(cell);
        const std::uint32_t first = kFirstByteWords[word & 0xFFU];
        damage |= first;
        std::uint32_t mod_word = first | ((word & 0x00FFFF00U) << 8);
        if (ZRVN_SELDOM(((word >> 8) & 0x0FU) == kPatternBreak)) {
            mod_word = mod_cell_word(word & 0xFFU, (word >> 8) & 0xFFU, (word >> 16) & 0xFFU);
        }
        put_cell_word(out, mod_word);
    }
    return damage;
}

#if ZRVN_X86_VECTORS
// A byte of each note index's period, 0 to 47, for lookups of sixteen.
constexpr std::array<std::uint8_t, 48> make_period_bytes(unsigned shift) {
    std::array<std::uint8_t, 48> bytes{};
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        bytes[index] = static_cast<std::uint8_t>(kNoteIndexPeriods[index] >> shift);
    }
    return bytes;
}
constexpr std::array<std::uint8_t, 48> kPeriodHighBytes = make_period_bytes(8);
constexpr std::array<std::uint8_t, 48> kPeriodLowBytes = make_period_bytes(0);

// The byte of `table` at each lane's index, 0 to 47: a shuffle by each
// sixteenth, the index moved into 0x70..0x7F for its own and to 0x80 or
// more (a zero) for the others.
ZRVN_SSSE3 __m128i look_up_48(const std::array<std::uint8_t, 48>& table, __m128i index) {
    __m128i found = _mm_setzero_si128();
    for (std::size_t part = 0; part < 3; ++part) {
        const __m128i part_table =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data() + 16 * part));
        const __m128i moved = _mm_adds_epu8(
            _mm_sub_epi8(index, _mm_set1_epi8(static_cast<char>(16 * part))), _mm_set1_epi8(0x70));
        found = _mm_or_si128(found, _mm_shuffle_epi8(part_table, moved));
    }
    return found;
}

// The cells sixteen a step: b0, b1 and b2 gathered by shuffles, the
// period's bytes looked up, the four bytes interleaved into cells. A
// pattern break's parameter is rewritten cell by cell afterwards, seldom
// needed. True where no note index passes the row.
ZRVN_SSSE3 bool put_cells_sixteen_at_a_time(const std::uint8_t* cells, std::size_t count,
                                            std::uint8_t* out) {
    constexpr std::size_t kCellsAStep = 16;
    const ThreeByteGatherer gatherer;
    const __m128i note_bits = _mm_set1_epi8(0x3F);
    const __m128i highest_index = _mm_set1_epi8(static_cast<char>(kNoteIndices - 1));
    const __m128i sample_bit = _mm_set1_epi8(0x40);
    const __m128i command_bits = _mm_set1_epi8(0x0F);
    const __m128i pattern_break = _mm_set1_epi8(static_cast<char>(kPatternBreak));
    __m128i past = _mm_setzero_si128();
    for (std::size_t step = 0; step < count / kCellsAStep; ++step) {
        const std::uint8_t* const in = cells + step * kCellsAStep * kPackedCellSize;
        const SixteenCells sixteen = load_sixteen_cells(in);
        const __m128i byte[3] = {gatherer.byte(sixteen, 0), gatherer.byte(sixteen, 1),
                                 gatherer.byte(sixteen, 2)};
        const __m128i note = _mm_and_si128(byte[0], note_bits);
        past = _mm_or_si128(past, _mm_subs_epu8(note, highest_index));
        const __m128i first = _mm_or_si128(look_up_48(kPeriodHighBytes, note),
                                           _mm_srli_epi16(_mm_and_si128(byte[0], sample_bit), 2));
        const __m128i second = look_up_48(kPeriodLowBytes, note);
        const __m128i low_pairs = _mm_unpacklo_epi8(first, second);
        const __m128i high_pairs = _mm_unpackhi_epi8(first, second);
        const __m128i low_rest = _mm_unpacklo_epi8(byte[1], byte[2]);
        const __m128i high_rest = _mm_unpackhi_epi8(byte[1], byte[2]);
        std::uint8_t* const step_out = out + step * kCellsAStep * kCellSize;
        auto* const stores = reinterpret_cast<__m128i*>(step_out);
        _mm_storeu_si128(stores, _mm_unpacklo_epi16(low_pairs, low_rest));
        _mm_storeu_si128(stores + 1, _mm_unpackhi_epi16(low_pairs, low_rest));
        _mm_storeu_si128(stores + 2, _mm_unpacklo_epi16(high_pairs, high_rest));
        _mm_storeu_si128(stores + 3, _mm_unpackhi_epi16(high_pairs, high_rest));
        auto breaks = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(byte[1], command_bits), pattern_break)));
        while (ZRVN_SELDOM(breaks != 0)) {
            const auto lane = static_cast<std::size_t>(__builtin_ctz(breaks));
            breaks &= breaks - 1;
            step_out[lane * kCellSize + 3] =
                static_cast<std::uint8_t>(decimal_digits(in[lane * kPackedCellSize + 2]));
        }
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(past, _mm_setzero_si128())) == 0xFFFF;
}
#endif

bool rebuild_unic_tracker2(const ModuleBytes& file, UnpackedBytes& bytes) {
    if (file.size < kPatternData) {
        return false;
    }
    // The depacker counts the patterns in a byte: 256 of them are none.
    const std::size_t patterns = (highest_order_entry(file.data + kOrderTable) + 1) & 0xFFU;
    const std::size_t cells_end = kPatternData + patterns * kPatternSize;
    if (cells_end > file.size) {
        return false;
    }
    SampleScan samples;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        samples.bytes += 2 * big_endian_16(file, sample * kHeaderSize + kLengthWord);
    }
    RebuiltModule module(bytes);
    module.reserve(kPatternDataOffset + patterns * kFourChannelPatternSize + samples.bytes);
    std::uint8_t* const head = put_module_head(module);
    if (head == nullptr) {
        return false;
    }
    put_headers(file, head);
    head[kSongLengthOffset] = file.data[kSongLength];
    head[kRestartOffset] = 0x7F;
    std::memcpy(head + kOrderTableOffset, file.data + kOrderTable, kOrderTableSize);
    std::uint8_t* out = module.extend(patterns * kFourChannelPatternSize);
    if (out == nullptr) {
        return false;
    }
    const std::uint8_t* const cells = file.data + kPatternData;
    const std::size_t count = patterns * kCellsPerFourChannelPattern;
#if ZRVN_X86_VECTORS
    if (has_ssse3()) {
        return put_cells_sixteen_at_a_time(cells, count, out) &&
               module.put_sample_data(file, cells_end, samples.bytes);
    }
#endif
    // The last cell read by bytes where the file ends with it.
    const std::size_t by_words = count - (cells_end == file.size && patterns != 0 ? 1 : 0);
    std::uint32_t damage = put_cells_by_words(cells, cells + by_words * kPackedCellSize, out);
    for (const std::uint8_t* cell = cells + by_words * kPackedCellSize;
         cell < file.data + cells_end; cell += kPackedCellSize) {
        const std::uint32_t word = mod_cell_word(cell[0], cell[1], cell[2]);
        damage |= word;
        put_cell_word(out + by_words * kCellSize, word);
    }
    const bool past_the_row = (damage & kPastTheRow) != 0;
    return !past_the_row && module.put_sample_data(file, cells_end, samples.bytes);
}

}  // namespace

const FormatEntry kUnicTracker2 =
    packed_mod_entry(is_unic_tracker2_module, kIsUnicTracker2, rebuild_unic_tracker2);

}  // namespace zrvn
