#include "formats/unic_tracker.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "bytes/byte_order.hpp"
#include "bytes/processor.hpp"
#include "formats/mod.hpp"
#include "formats/probe_helpers.hpp"
#include "formats/tracker_reading.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// Patterns from 1084 of 3-byte cells.
constexpr std::size_t kUnicCellSize = 3;
constexpr std::size_t kUnicPatternSize = kCellsPerFourChannelPattern * kUnicCellSize;
// A sample name's text: then the finetune, a signed 16-bit number.
constexpr std::size_t kUnicNameTextSize = 20;
static_assert(kUnicNameTextSize + 2 == kSampleNameSize);

// The probe ----------------------------------------------------------------

constexpr int kFewestUnicNotes = 16;
constexpr unsigned kFewestUnicSampleBytes = 256;

bool is_unic_signature(const ModuleBytes& head) {
    const std::size_t signature = kSignatureOffset;
    return starts_with(head, signature, "M.K.", 4) || starts_with(head, signature, "UNIC", 4) ||
           starts_with(head, signature, "\0\0\0\0", 4);
}

// A header's numbers as UNIC Tracker writes them; its last sample with a
// length is counted in `last_sample`. The names' text is tested apart.
bool is_unic_header(const ModuleBytes& head, std::size_t sample, unsigned& last_sample) {
    const std::size_t offset = sample_header_offset(sample);
    const SampleHeader header = sample_header_at(head, offset);
    const int number = signed_16(big_endian_16(head, offset + kUnicNameTextSize));
    if (number < -42 || number > 8 || header.finetune != 0 || header.volume > kLoudestVolume ||
        header.length >= kWordLimit || header.loop_start >= kWordLimit ||
        header.loop_length >= kWordLimit) {
        return false;
    }
    if (header.length == 0) {
        return header.loop_start == 0 && header.loop_length <= 1 && number == 0;
    }
    last_sample = static_cast<unsigned>(sample) + 1;
    return header.length >= header.loop_start + header.loop_length;
}

// Text as UNIC Tracker keeps it in the title and in the names' first 20
// bytes.
bool has_unic_text(const ModuleBytes& head) {
    if (bad_bytes(head, 0, kTitleSize) != 0) {
        return false;
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        if (bad_bytes(head, sample_header_offset(sample), kUnicNameTextSize) != 0) {
            return false;
        }
    }
    return true;
}

// The song length and the order table as UNIC Tracker saves them; the
// patterns it names.
std::size_t unic_patterns(const ModuleBytes& head) {
    return patterns_named(head, [](std::size_t entry, unsigned song_length, unsigned pattern) {
        return pattern < kFirstOrderMarker && (entry <= song_length + 1 || pattern == 0);
    });
}

// What a UNIC cell's first byte says, in one byte: bit 7 a note number
// above 36 or a byte above 0x74 (sample bits 5-4 above 1), which UNIC
// Tracker never writes; bit 6 a note; bits 5-4 the sample's bits 5-4.
constexpr std::uint8_t kUnicBadByte = 0x80;
constexpr std::uint8_t kUnicNoteByte = 0x40;
constexpr std::uint8_t kUnicSampleBits = 0x30;

constexpr std::array<std::uint8_t, 256> make_unic_first_bytes() {
    std::array<std::uint8_t, 256> bytes{};
    for (unsigned b0 = 0; b0 < 256; ++b0) {
        bytes[b0] = static_cast<std::uint8_t>((b0 > 0x74 || (b0 & 0x3F) > 0x24 ? kUnicBadByte : 0) |
                                              ((b0 & 0x3F) != 0 ? kUnicNoteByte : 0) |
                                              ((b0 >> 2) & kUnicSampleBits));
    }
    return bytes;
}

constexpr std::array<std::uint8_t, 256> kUnicFirstBytes = make_unic_first_bytes();

// The largest parameter UNIC Tracker writes for each effect: a position
// jump to 127, a volume of 80, a break to row 64.
constexpr std::array<std::uint8_t, 16> kUnicParameterLimits = {
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0x7F, 80, 0x40, 255, 255};

// Every cell of the patterns, which `bytes` holds whole, in one pass of
// lookups with no branch a cell: the first bytes' flags and the parameters
// over their limits gathered by OR (a parameter over its limit makes the
// difference negative), the notes summed, and the samples used as a set of
// bits, whose highest must not pass the last sample with a length.
bool are_unic_cells_one_by_one(const ModuleBytes& bytes, std::size_t patterns,
                               unsigned last_sample) {
    unsigned flags = 0;
    int over = 0;
    unsigned notes = 0;
    std::uint64_t used = 0;
    const std::uint8_t* cell = bytes.data + kPatternDataOffset;
    const std::uint8_t* const end = cell + kUnicPatternSize * patterns;
    for (; cell < end; cell += kUnicCellSize) {
        const unsigned first = kUnicFirstBytes[cell[0]];
        const unsigned b1 = cell[1];
        flags |= first;
        notes += first & kUnicNoteByte;
        used |= std::uint64_t{1} << ((first & kUnicSampleBits) | (b1 >> 4U));
        over |= static_cast<int>(kUnicParameterLimits[b1 & 0x0FU]) - static_cast<int>(cell[2]);
    }
    const bool past_the_last = last_sample < 63 && (used >> (last_sample + 1)) != 0;
    return (flags & kUnicBadByte) == 0 && over >= 0 && !past_the_last &&
           notes / kUnicNoteByte >= static_cast<unsigned>(kFewestUnicNotes) && (used >> 1) != 0;
}

#if ZRVN_X86_VECTORS

// The same, sixteen cells (48 bytes) a step: their bytes b0, b1 and b2
// gathered into a vector each by shuffles, then every test a byte compare
// (a byte over its limit leaves something when the limit is subtracted,
// saturating), the notes counted from a mask.
ZRVN_SSSE3 bool are_unic_cells_sixteen_at_a_time(const ModuleBytes& bytes, std::size_t patterns,
                                                 unsigned last_sample) {
    constexpr std::size_t kCellsAStep = 16;
    static_assert(kCellsPerFourChannelPattern % kCellsAStep == 0);
    const ThreeByteGatherer gatherer;
    const __m128i limits =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kUnicParameterLimits.data()));
    const __m128i highest_byte = _mm_set1_epi8(0x74);
    const __m128i number_bits = _mm_set1_epi8(0x3F);
    const __m128i highest_number = _mm_set1_epi8(0x24);
    const __m128i low_half = _mm_set1_epi8(0x0F);
    const __m128i high_sample_bits = _mm_set1_epi8(0x30);
    const __m128i last = _mm_set1_epi8(static_cast<char>(last_sample));
    __m128i over = _mm_setzero_si128();
    __m128i samples = _mm_setzero_si128();
    __m128i empty_cells = _mm_setzero_si128();  // two 64-bit sums
    const __m128i one = _mm_set1_epi8(1);
    const std::uint8_t* cells = bytes.data + kPatternDataOffset;
    for (std::size_t step = 0; step < kCellsPerFourChannelPattern * patterns / kCellsAStep;
         ++step) {
        const SixteenCells sixteen = load_sixteen_cells(cells);
        cells += kUnicCellSize * kCellsAStep;
        const __m128i byte[3] = {gatherer.byte(sixteen, 0), gatherer.byte(sixteen, 1),
                                 gatherer.byte(sixteen, 2)};
        const __m128i number = _mm_and_si128(byte[0], number_bits);
        const __m128i sample =
            _mm_or_si128(_mm_and_si128(_mm_srli_epi16(byte[0], 2), high_sample_bits),
                         _mm_and_si128(_mm_srli_epi16(byte[1], 4), low_half));
        const __m128i limit = _mm_shuffle_epi8(limits, _mm_and_si128(byte[1], low_half));
        over = _mm_or_si128(over, _mm_subs_epu8(byte[0], highest_byte));
        over = _mm_or_si128(over, _mm_subs_epu8(number, highest_number));
        over = _mm_or_si128(over, _mm_subs_epu8(byte[2], limit));
        over = _mm_or_si128(over, _mm_subs_epu8(sample, last));
        samples = _mm_or_si128(samples, sample);
        // The cells without a note, summed across the lanes.
        const __m128i empty = _mm_and_si128(_mm_cmpeq_epi8(number, _mm_setzero_si128()), one);
        empty_cells = _mm_add_epi64(empty_cells, _mm_sad_epu8(empty, _mm_setzero_si128()));
    }
    const __m128i zero = _mm_setzero_si128();
    const auto empties = static_cast<std::size_t>(_mm_cvtsi128_si32(empty_cells)) +
                         static_cast<std::size_t>(_mm_extract_epi16(empty_cells, 4));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(over, zero)) == 0xFFFF &&
           _mm_movemask_epi8(_mm_cmpeq_epi8(samples, zero)) != 0xFFFF &&
           kCellsPerFourChannelPattern * patterns - empties >=
               static_cast<std::size_t>(kFewestUnicNotes);
}

bool are_unic_cells(const ModuleBytes& bytes, std::size_t patterns, unsigned last_sample) {
    return has_ssse3() ? are_unic_cells_sixteen_at_a_time(bytes, patterns, last_sample)
                       : are_unic_cells_one_by_one(bytes, patterns, last_sample);
}

#else

bool are_unic_cells(const ModuleBytes& bytes, std::size_t patterns, unsigned last_sample) {
    return are_unic_cells_one_by_one(bytes, patterns, last_sample);
}

#endif

bool is_unic_module(ModuleInFile& module) {
    if (!module.holds(kPatternDataOffset + kUnicPatternSize)) {
        return false;
    }
    // The cheap tests first: most files with "M.K." fail one of them.
    const ModuleBytes head = module.reach(kPatternDataOffset);
    const std::size_t words = sample_words(head);
    if (head.size < kPatternDataOffset || !is_unic_signature(head) ||
        2 * words < kFewestUnicSampleBytes) {
        return false;
    }
    unsigned last_sample = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        if (!is_unic_header(head, sample, last_sample)) {
            return false;
        }
    }
    const std::size_t patterns = unic_patterns(head);
    const std::size_t end = kPatternDataOffset + kUnicPatternSize * patterns;
    if (patterns == 0 || !has_unic_text(head) || !module.holds(end + 2 * words)) {
        return false;
    }
    const ModuleBytes bytes = module.reach(end);
    return bytes.size == end && are_unic_cells(bytes, patterns, last_sample);
}

// The reader ---------------------------------------------------------------

struct UnicCells {
    static constexpr std::size_t kCell = kUnicCellSize;
    [[nodiscard]] ImageCell operator()(const std::uint8_t* cell) const {
        return three_byte_cell(cell[0], cell[1], cell[2], kNotesFromC1);
    }
};

constexpr auto unic_cells_end = pattern_cells_end<kUnicCellSize>;

CellAccount account_unic_cell(const ModuleBytes& module, const FormatReading& reading, int pattern,
                              int row, int channel) {
    unsigned b[4];
    if (!read_pattern_cell(module, reading, kUnicCellSize, pattern, row, channel, b)) {
        return kPastTheEnd;
    }
    const unsigned number = b[0] & 0x3F;
    return account_of(three_byte_cell(b[0], b[1], b[2], kNotesFromC1),
                      number == 0 ? 0 : note_number_period(static_cast<int>(number)),
                      static_cast<int>(b[1] & 0x0F), static_cast<int>(b[2]));
}

void convert_unic_pattern(const ModuleBytes& module, const FormatReading& reading, int pattern,
                          std::uint8_t* out, CellLosses& losses) {
    convert_whole_or_cut_pattern<UnicCells>(account_unic_cell, module, reading, pattern, out,
                                            losses);
}

ModSampleHeader unic_header(const ModuleBytes& module, std::size_t sample) {
    ModSampleHeader header = mod_sample_header(module, sample);
    // Its finetune is the 16-bit number after a name of 20 bytes, negated.
    const int finetune = signed_16(big_endian_16(&header[kUnicNameTextSize]));
    header[kUnicNameTextSize] = 0;
    header[kUnicNameTextSize + 1] = 0;
    header[kFinetuneInSampleHeader] = static_cast<std::uint8_t>(-finetune & 0x0F);
    // A loop start that only doubled ends the loop at the sample's end was
    // written in bytes, as OpenMPT reads it.
    const int length = 2 * static_cast<int>(big_endian_16(&header[kLengthInSampleHeader]));
    const int start = static_cast<int>(big_endian_16(&header[kLoopStartInSampleHeader]));
    const int end =
        4 * start + 2 * static_cast<int>(big_endian_16(&header[kLoopLengthInSampleHeader]));
    if (start != 0 && length - 2 <= end && end <= length) {
        put_big_endian_16(&header[kLoopStartInSampleHeader], static_cast<unsigned>(2 * start));
    }
    return header;
}

// The sample data follows the patterns the order table names.
ModSamples unic_samples(const ModuleBytes& module, const FormatReading& reading) {
    return samples_of(module, unic_header, unic_cells_end(module, reading, reading.top));
}

}  // namespace

const FormatEntry kUnicTracker{kTriedAfterMk | kTriedWithoutSignature,
                               is_unic_module,
                               kStandardLayout,
                               kIsUnicTracker,
                               false,
                               true,
                               false,
                               tracker_head_size,
                               read_pattern_format,
                               unic_cells_end,
                               account_unic_cell,
                               convert_unic_pattern,
                               read_mod_song,
                               mod_position_pattern,
                               unic_samples};

}  // namespace zrvn
