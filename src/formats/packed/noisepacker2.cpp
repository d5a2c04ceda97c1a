#include "formats/packed/noisepacker2.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "bytes/processor.hpp"
#include "formats/packed/cell_words.hpp"
#include "formats/packed/noisepacker.hpp"
#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// The sample count's high nibble is b0's low one, its low nibble b1's
// high one; b1's low nibble is always 0xC.
constexpr std::size_t kCountAt = 0;
constexpr unsigned kCountMark = 0x0C;
// The song's size in bytes (twice its length), big-endian; two bytes
// unread; the track data's size.
constexpr std::size_t kSongSizeAt = 2;
constexpr std::size_t kTrackDataSizeAt = 6;
constexpr std::size_t kHeadersAt = 8;
constexpr std::size_t kHeaderSize = 16;
// Where a header's fields lie in each version; both have the loop length
// and then the loop start in its last four bytes.
struct HeaderFields {
    std::size_t length;
    std::size_t finetune;
    std::size_t volume;
};
constexpr HeaderFields kOneAndTwoFields{4, 6, 7};
constexpr HeaderFields kThreeFields{6, 0, 1};
constexpr std::size_t kLoopLengthInHeader = 12;
constexpr std::size_t kLoopStartInHeader = 14;
static_assert(kLoopStartInHeader + 2 == kHeaderSize);
// Two words unread after the headers, then a word a position.
constexpr std::size_t kSongAfterHeaders = 4;
constexpr unsigned kPositionStep = 8;
constexpr std::size_t kTrackOffsetsSize = 2 * static_cast<std::size_t>(kStandardChannels);
// A track cell: the note index twice over with the sample's bit 4 in bit
// 0, the sample's low bits and the command, the parameter.
constexpr std::size_t kTrackCellSize = 3;
constexpr std::size_t kFullTrackSize = kTrackCellSize * kRowsPerPattern;
// In version 3, a first byte from 0x80 up is a run of 0x100 less it empty
// rows.
constexpr unsigned kEmptyRun = 0x80;
constexpr unsigned kPatternBreak = 0xD;
// What the probe bounds.
constexpr std::size_t kFirstProbed = 10;
constexpr unsigned kLargestSongSize = 0xFF;
constexpr unsigned kLongestByteLength = 0xFFFF;
constexpr unsigned kHighestStoredNote = 0x49;  // note index 36, twice, with bit 0
constexpr unsigned kShortestTracks = 192;
constexpr unsigned kTrackSizeStep = 64;
constexpr unsigned kLongestSong = 128;
constexpr unsigned kMostPatterns = 128;
constexpr std::uint8_t kRestart = 0x7F;
constexpr std::uint8_t kUnusedLoopLength = 1;

constexpr HeaderFields fields_of(NoisePackerVersion version) {
    return version == NoisePackerVersion::kThree ? kThreeFields : kOneAndTwoFields;
}

constexpr unsigned sample_count_of(const std::uint8_t* head) {
    return ((unsigned{head[kCountAt]} << 4) & 0xF0U) | (unsigned{head[kCountAt + 1]} >> 4);
}

// The headers' volumes and loops as the packer writes them; false for
// one it does not, or a module of no more than four bytes of samples.
bool has_sane_headers(const ModuleBytes& head, std::size_t samples, NoisePackerVersion version) {
    const HeaderFields fields = fields_of(version);
    // Version 1 keeps the loop start in bytes.
    const unsigned start_scale = version == NoisePackerVersion::kOne ? 1 : 2;
    unsigned sample_bytes = 0;
    for (std::size_t sample = 0; sample < samples; ++sample) {
        const std::uint8_t* header = head.data + kHeadersAt + sample * kHeaderSize;
        if (header[fields.volume] > kLoudestVolume) {
            return false;
        }
    }
    for (std::size_t sample = 0; sample < samples; ++sample) {
        const std::uint8_t* header = head.data + kHeadersAt + sample * kHeaderSize;
        // libxmp's names aside: the loop length, then the loop start.
        const unsigned length = 2 * big_endian_16(header + fields.length);
        const unsigned loop = 2 * big_endian_16(header + kLoopLengthInHeader);
        const unsigned start = start_scale * big_endian_16(header + kLoopStartInHeader);
        if (length > kLongestByteLength || loop > kLongestByteLength ||
            start > kLongestByteLength || loop + start > length + 2 || (loop == 0 && start != 0)) {
            return false;
        }
        sample_bytes += length;
    }
    return sample_bytes > 4;
}

// A cell's sample number and note checked by one sum: bit 0 of its first
// byte (the sample's bit 4) as 0x100, and kNoteTooHigh for a first byte
// past the highest note, so that the sum with the second byte (the
// sample's low bits above the command) exceeds the sample limit for
// either fault.
constexpr unsigned kNoteTooHigh = 0x1000;
constexpr std::array<std::uint16_t, 256> make_first_byte_keys() {
    std::array<std::uint16_t, 256> keys{};
    for (unsigned first = 0; first < keys.size(); ++first) {
        keys[first] = static_cast<std::uint16_t>(((first & 1U) << 8) |
                                                 (first > kHighestStoredNote ? kNoteTooHigh : 0));
    }
    return keys;
}
constexpr std::array<std::uint16_t, 256> kFirstByteKeys = make_first_byte_keys();

// The largest sum of a cell's key and second byte whose sample exists.
constexpr int largest_sane_key(unsigned samples) {
    return static_cast<int>((samples + 1) << 4) - 1;
}

// By a cell's second byte: 0xFF for command 0, whose parameter must be 0.
constexpr std::array<std::uint8_t, 256> make_command_zero_masks() {
    std::array<std::uint8_t, 256> masks{};
    for (unsigned second = 0; second < masks.size(); ++second) {
        masks[second] = (second & 0x0FU) == 0 ? 0xFF : 0;
    }
    return masks;
}
constexpr std::array<std::uint8_t, 256> kCommandZeroMasks = make_command_zero_masks();

// The cells a pass of the probe's loops and the track loop test or write:
// the loop's test and steps shared by four.
constexpr std::size_t kCellsAPass = 4;
constexpr std::size_t kBytesAPass = kCellsAPass * kTrackCellSize;
static_assert(kRowsPerPattern % kCellsAPass == 0);

// Where the last whole pass of the probe's loops from `in` before `end`
// ends: the loops then test one pointer, not the bytes left.
inline const std::uint8_t* last_pass_end(const std::uint8_t* in, const std::uint8_t* end) {
    return in + (end > in ? static_cast<std::size_t>(end - in) / kBytesAPass * kBytesAPass : 0);
}

// Version 1's track cells from `in` to `end`: no note past the highest.
bool has_sane_notes(const std::uint8_t* in, const std::uint8_t* end) {
    unsigned bad = 0;
    for (const std::uint8_t* const stop = last_pass_end(in, end); in != stop; in += kBytesAPass) {
        bad |= kFirstByteKeys[in[0]] | kFirstByteKeys[in[3]] | kFirstByteKeys[in[6]] |
               kFirstByteKeys[in[9]];
    }
    for (; in < end; in += kTrackCellSize) {
        bad |= kFirstByteKeys[in[0]];
    }
    return (bad & kNoteTooHigh) == 0;
}

// Version 2's track cells from `in` to `end`. The faults are gathered,
// not branched on a cell. The last cell may run up to two bytes past
// `end`, which the probe reaches.
bool has_sane_cells_one_by_one(const std::uint8_t* in, const std::uint8_t* end, unsigned samples) {
    // A sum past the limit, and no other, carries into bit 15 once the
    // bias is added: the sums are OR'd, not compared a cell.
    constexpr unsigned kOverBit = 0x8000;
    static_assert(kNoteTooHigh + 0x1FF < kOverBit);
    const unsigned bias = kOverBit - 1 - static_cast<unsigned>(largest_sane_key(samples));
    unsigned over = 0;
    unsigned parameters = 0;
    const auto test = [&](const std::uint8_t* cell) {
        over |= kFirstByteKeys[cell[0]] + cell[1] + bias;
        parameters |= kCommandZeroMasks[cell[1]] & cell[2];
    };
    for (const std::uint8_t* const stop = last_pass_end(in, end); in != stop; in += kBytesAPass) {
        test(in);
        test(in + kTrackCellSize);
        test(in + 2 * kTrackCellSize);
        test(in + 3 * kTrackCellSize);
    }
    for (; in < end; in += kTrackCellSize) {
        test(in);
    }
    return (over & kOverBit) == 0 && parameters == 0;
}

#if ZRVN_X86_VECTORS

// Sixteen cells are 48 bytes, three loads: a cell's bytes b0, b1 and b2
// each gathered into a vector by a shuffle of every load (a lane of 0x80
// takes none of it).
constexpr std::size_t kCellsAStep = 16;
constexpr std::size_t kBytesAStep = kCellsAStep * kTrackCellSize;
constexpr std::size_t kLoadSize = 16;
constexpr std::size_t kLoadsAStep = kBytesAStep / kLoadSize;
static_assert(kLoadsAStep * kLoadSize == kBytesAStep);
struct Gather {
    alignas(16) std::uint8_t lanes[kLoadSize];
};
using CellGathers = std::array<std::array<Gather, kLoadsAStep>, kTrackCellSize>;
constexpr CellGathers make_cell_gathers() {
    CellGathers gathers{};
    for (std::size_t byte = 0; byte < kTrackCellSize; ++byte) {
        for (std::size_t part = 0; part < kLoadsAStep; ++part) {
            for (std::size_t cell = 0; cell < kCellsAStep; ++cell) {
                const std::size_t at = kTrackCellSize * cell + byte;
                const bool in_part = at / kLoadSize == part;
                gathers[byte][part].lanes[cell] =
                    static_cast<std::uint8_t>(in_part ? at % kLoadSize : 0x80);
            }
        }
    }
    return gathers;
}
constexpr CellGathers kCellGathers = make_cell_gathers();

struct GatherVectors {
    __m128i parts[kTrackCellSize][kLoadsAStep];
};

ZRVN_SSSE3 inline GatherVectors load_cell_gathers() {
    GatherVectors gathers{};
    for (std::size_t byte = 0; byte < kTrackCellSize; ++byte) {
        for (std::size_t part = 0; part < kLoadsAStep; ++part) {
            gathers.parts[byte][part] =
                _mm_load_si128(reinterpret_cast<const __m128i*>(kCellGathers[byte][part].lanes));
        }
    }
    return gathers;
}

// The 48 bytes at `in` as their sixteen cells' b0, b1 and b2.
ZRVN_SSSE3 inline void gather_cells(const std::uint8_t* in, const GatherVectors& gathers,
                                    __m128i (&bytes)[kTrackCellSize]) {
    __m128i parts[kLoadsAStep];
    for (std::size_t part = 0; part < kLoadsAStep; ++part) {
        parts[part] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + kLoadSize * part));
    }
    for (std::size_t byte = 0; byte < kTrackCellSize; ++byte) {
        const auto& gather = gathers.parts[byte];
        bytes[byte] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(parts[0], gather[0]),
                                                _mm_shuffle_epi8(parts[1], gather[1])),
                                   _mm_shuffle_epi8(parts[2], gather[2]));
    }
}

// The cells' samples: b1's high nibble, b0's bit 0 as bit 4.
ZRVN_SSSE3 inline __m128i cell_sample(const __m128i (&bytes)[kTrackCellSize]) {
    return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(bytes[1], 4), _mm_set1_epi8(0x0F)),
                        _mm_and_si128(_mm_slli_epi16(bytes[0], 4), _mm_set1_epi8(0x10)));
}

// Version 2's cells sixteen a step, every test a byte compare: a byte past
// its limit leaves something when the limit is subtracted, saturating. The
// cells left are tested one by one.
ZRVN_SSSE3 bool has_sane_cells_sixteen_at_a_time(const std::uint8_t* in, const std::uint8_t* end,
                                                 unsigned samples) {
    const GatherVectors gathers = load_cell_gathers();
    const __m128i highest_note = _mm_set1_epi8(static_cast<char>(kHighestStoredNote));
    const __m128i last_sample = _mm_set1_epi8(static_cast<char>(samples));
    const __m128i low_half = _mm_set1_epi8(0x0F);
    const __m128i zero = _mm_setzero_si128();
    __m128i faults = zero;
    for (; end - in >= static_cast<std::ptrdiff_t>(kBytesAStep); in += kBytesAStep) {
        __m128i bytes[kTrackCellSize];
        gather_cells(in, gathers, bytes);
        // Command 0 takes no parameter.
        const __m128i no_command = _mm_cmpeq_epi8(_mm_and_si128(bytes[1], low_half), zero);
        faults = _mm_or_si128(faults, _mm_subs_epu8(bytes[0], highest_note));
        faults = _mm_or_si128(faults, _mm_subs_epu8(cell_sample(bytes), last_sample));
        faults = _mm_or_si128(faults, _mm_and_si128(no_command, bytes[2]));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(faults, zero)) == 0xFFFF &&
           has_sane_cells_one_by_one(in, end, samples);
}

bool has_sane_cells(const std::uint8_t* in, const std::uint8_t* end, unsigned samples) {
    return has_ssse3() ? has_sane_cells_sixteen_at_a_time(in, end, samples)
                       : has_sane_cells_one_by_one(in, end, samples);
}

#else

bool has_sane_cells(const std::uint8_t* in, const std::uint8_t* end, unsigned samples) {
    return has_sane_cells_one_by_one(in, end, samples);
}

#endif

// By a version 3 cell's second byte, what the probe tests on its own:
// volume slide A (stored as 7), a pattern break, and a second byte of 0,
// part of an empty cell.
constexpr std::uint8_t kSlideA = 1;
constexpr std::uint8_t kBreak = 2;
constexpr std::uint8_t kSecondZero = 4;
constexpr std::array<std::uint8_t, 256> make_run_cell_flags() {
    std::array<std::uint8_t, 256> flags{};
    for (unsigned second = 0; second < flags.size(); ++second) {
        const unsigned command = second & 0x0FU;
        flags[second] = static_cast<std::uint8_t>((command == 0xA ? kSlideA : 0) |
                                                  (command == kPatternBreak ? kBreak : 0) |
                                                  (second == 0 ? kSecondZero : 0));
    }
    return flags;
}
constexpr std::array<std::uint8_t, 256> kRunCellFlags = make_run_cell_flags();

// A version 3 cell's second byte as the sum with its first byte's key
// takes it, kFlagged added for one kRunCellFlags flags: a sum past the
// sample limit is then tested with care, seldom.
constexpr unsigned kFlagged = 0x2000;
static_assert(kFlagged > kNoteTooHigh + 0x1FF);
constexpr std::array<std::uint16_t, 256> make_run_cell_keys() {
    std::array<std::uint16_t, 256> keys{};
    for (unsigned second = 0; second < keys.size(); ++second) {
        keys[second] =
            static_cast<std::uint16_t>(second + (kRunCellFlags[second] != 0 ? kFlagged : 0));
    }
    return keys;
}
constexpr std::array<std::uint16_t, 256> kRunCellKeys = make_run_cell_keys();

// Version 3's cell at `cell`, `left` bytes before the end, whose sum passed
// the sample limit: false for a sample or note the packer does not write,
// or for one flagged by kRunCellFlags it does not: volume slide A, a
// pattern break past 0x40, an empty cell but the last.
ZRVN_OUT_OF_LINE bool is_sane_flagged_cell(const std::uint8_t* cell, std::size_t left, unsigned key,
                                           int largest) {
    const unsigned flags = kRunCellFlags[cell[1]];
    return static_cast<int>(key & ~kFlagged) <= largest && (flags & kSlideA) == 0 &&
           ((flags & kBreak) == 0 || cell[2] <= 0x40) &&
           ((flags & kSecondZero) == 0 || cell[0] != 0 || cell[2] != 0 || left <= 3);
}

// The element of version 3's tracks at `cell`, a run or a cell, `end` the
// tracks' end: past it, or nullptr for one the packer does not write.
inline const std::uint8_t* past_sane_element(const std::uint8_t* cell, const std::uint8_t* end,
                                             int largest) {
    if (cell[0] >= kEmptyRun) {
        return cell + 1;
    }
    const unsigned key = kFirstByteKeys[cell[0]] + kRunCellKeys[cell[1]];
    if (ZRVN_SELDOM(static_cast<int>(key) > largest) &&
        !is_sane_flagged_cell(cell, static_cast<std::size_t>(end - cell), key, largest)) {
        return nullptr;
    }
    return cell + kTrackCellSize;
}

// The same for version 3's, runs among them: no volume slide A (stored as
// 7), no pattern break past 0x40, no empty cell but the last. A cell may
// run two bytes past the end, which the probe reaches.
bool has_sane_runs_one_by_one(const std::uint8_t* cell, const std::uint8_t* end, int largest) {
    while (cell < end) {
        cell = past_sane_element(cell, end, largest);
        if (cell == nullptr) {
            return false;
        }
    }
    return true;
}

#if ZRVN_X86_VECTORS

// Version 3's tracks sixteen cells a step where those 48 bytes are sixteen
// plain cells, as most are: no run, no fault, no pattern break past 0x40,
// no cell of three zeros. A step that is not is walked one element at a
// time, which finds any fault.
ZRVN_SSSE3 bool has_sane_runs_sixteen_at_a_time(const std::uint8_t* cell, const std::uint8_t* end,
                                                unsigned samples) {
    const int largest = largest_sane_key(samples);
    const GatherVectors gathers = load_cell_gathers();
    const __m128i highest_note = _mm_set1_epi8(static_cast<char>(kHighestStoredNote));
    const __m128i last_sample = _mm_set1_epi8(static_cast<char>(samples));
    const __m128i highest_break = _mm_set1_epi8(0x40);
    const __m128i slide_a = _mm_set1_epi8(0xA);
    const __m128i pattern_break = _mm_set1_epi8(static_cast<char>(kPatternBreak));
    const __m128i low_half = _mm_set1_epi8(0x0F);
    const __m128i zero = _mm_setzero_si128();
    while (end - cell >= static_cast<std::ptrdiff_t>(kBytesAStep)) {
        __m128i bytes[kTrackCellSize];
        gather_cells(cell, gathers, bytes);
        const __m128i command = _mm_and_si128(bytes[1], low_half);
        // A run's first byte is past the highest note too.
        __m128i other = _mm_subs_epu8(bytes[0], highest_note);
        other = _mm_or_si128(other, _mm_subs_epu8(cell_sample(bytes), last_sample));
        other = _mm_or_si128(other, _mm_cmpeq_epi8(command, slide_a));
        other = _mm_or_si128(other, _mm_and_si128(_mm_cmpeq_epi8(command, pattern_break),
                                                  _mm_subs_epu8(bytes[2], highest_break)));
        other = _mm_or_si128(
            other, _mm_cmpeq_epi8(_mm_or_si128(_mm_or_si128(bytes[0], bytes[1]), bytes[2]), zero));
        if (ZRVN_SELDOM(_mm_movemask_epi8(_mm_cmpeq_epi8(other, zero)) != 0xFFFF)) {
            for (const std::uint8_t* const stop = cell + kBytesAStep; cell < stop;) {
                cell = past_sane_element(cell, end, largest);
                if (cell == nullptr) {
                    return false;
                }
            }
            continue;
        }
        cell += kBytesAStep;
    }
    return has_sane_runs_one_by_one(cell, end, largest);
}

bool has_sane_runs(const std::uint8_t* data, std::size_t size, unsigned samples) {
    return has_ssse3() ? has_sane_runs_sixteen_at_a_time(data, data + size, samples)
                       : has_sane_runs_one_by_one(data, data + size, largest_sane_key(samples));
}

#else

bool has_sane_runs(const std::uint8_t* data, std::size_t size, unsigned samples) {
    return has_sane_runs_one_by_one(data, data + size, largest_sane_key(samples));
}

#endif

// A volume slide's parameter: stored as 0x100 less the amount down, or
// the amount up.
constexpr unsigned slide_parameter(unsigned stored) {
    return stored > 0x80 ? 0x100 - stored : (stored << 4) & 0xF0;
}

// The commands whose byte or parameter the depacker changes: 5, 6 and 7
// (tremolo's number stores volume slide A), 8 (dropped, its parameter
// kept), B (stored as twice the position less 4) and, but in version 1, E.
constexpr unsigned kChangedCommands = (1U << 5) | (1U << 6) | (1U << 7) | (1U << 8) | (1U << 0xB);
constexpr unsigned changed_commands(NoisePackerVersion version) {
    return version == NoisePackerVersion::kOne ? kChangedCommands : kChangedCommands | (1U << 0xE);
}

std::uint32_t changed_cell(std::uint32_t word, NoisePackerVersion version) {
    unsigned second = (word >> 16) & 0xFF;
    unsigned parameter = word >> 24;
    switch (second & 0x0F) {
        case 0x8:
            second &= 0xF0;
            break;
        case 0x7:
            second = (second & 0xF0) | 0xA;
            parameter = slide_parameter(parameter);
            break;
        case 0x5:
        case 0x6:
            parameter = slide_parameter(parameter);
            break;
        case 0xE:
            parameter = version == NoisePackerVersion::kTwo ? (parameter - 1) & 0xFF : 1;
            break;
        default:  // 0xB
            parameter = (parameter + 4) / 2;
            break;
    }
    return (word & 0xFFFFU) | (second << 16) | (parameter << 24);
}

// A track cell's first byte as the cell word's b0 and b1: the period and
// the sample's bit 4; kPastTheRow for a note index past the row.
constexpr std::array<std::uint32_t, 256> make_first_byte_words() {
    std::array<std::uint32_t, 256> words{};
    for (unsigned first = 0; first < words.size(); ++first) {
        const unsigned note = first >> 1;
        words[first] =
            (note < kNoteIndices ? kNoteIndexWords[note] : kPastTheRow) | ((first & 1U) << 4);
    }
    return words;
}

constexpr std::array<std::uint32_t, 256> kFirstByteWords = make_first_byte_words();

// By a cell's second byte: kChanged for a command the depacker changes,
// kBreak (as in the probe) for a pattern break, which ends a version 3
// track. Tested once a cell, seldom true.
constexpr std::uint8_t kChanged = 1;
constexpr std::array<std::uint8_t, 256> make_second_byte_flags(NoisePackerVersion version) {
    std::array<std::uint8_t, 256> flags{};
    for (unsigned second = 0; second < flags.size(); ++second) {
        const unsigned command = second & 0x0FU;
        flags[second] = static_cast<std::uint8_t>(
            (((changed_commands(version) >> command) & 1U) != 0 ? kChanged : 0) |
            (command == kPatternBreak ? kBreak : 0));
    }
    return flags;
}
constexpr std::array<std::uint8_t, 256> kOneSecondByteFlags =
    make_second_byte_flags(NoisePackerVersion::kOne);
constexpr std::array<std::uint8_t, 256> kTwoSecondByteFlags =
    make_second_byte_flags(NoisePackerVersion::kTwo);
constexpr std::array<std::uint8_t, 256> kThreeSecondByteFlags =
    make_second_byte_flags(NoisePackerVersion::kThree);

// The cell word of the cell at `in`, kPastTheRow set for a note index
// past the row: gathered over the cells and tested once. Its second and
// third bytes are read in place as the word's b2 and b3 with the byte
// before the cell, which every track has (the file's header precedes it),
// so that no read passes the cell's end.
inline std::uint32_t cell_word_at(const std::uint8_t* in) {
    return kFirstByteWords[in[0]] | (load_cell_word(in - 1) & 0xFFFF0000U);
}

constexpr std::size_t kRowSize = kStandardChannels * kCellSize;

// A track's cells of the commands the depacker changes, once the plain
// pass has written them all.
ZRVN_OUT_OF_LINE void change_commands(const std::uint8_t* in, NoisePackerVersion version,
                                      const std::array<std::uint8_t, 256>& flags,
                                      std::uint8_t* column) {
    for (std::size_t row = 0; row < kRowsPerPattern; ++row, in += kTrackCellSize) {
        if ((flags[in[1]] & kChanged) != 0) {
            store_cell_word(column + row * kRowSize, changed_cell(cell_word_at(in), version));
        }
    }
}

// A track of 64 cells at `track` into every fourth cell from `column`;
// false for a note past the row. The commands the
// depacker changes are gathered and seldom seen: their cells are then
// written again.
template <NoisePackerVersion version>
bool decode_full_track(const std::uint8_t* const track, std::uint8_t* column) {
    const auto& flags =
        version == NoisePackerVersion::kOne ? kOneSecondByteFlags : kTwoSecondByteFlags;
    std::uint32_t gathered = 0;
    unsigned seen = 0;
    const std::uint8_t* in = track;
    std::uint8_t* out = column;
    for (std::size_t row = 0; row < kRowsPerPattern; row += kCellsAPass) {
        for (std::size_t cell = 0; cell < kCellsAPass; ++cell) {
            const std::uint8_t* const bytes = in + kTrackCellSize * cell;
            const std::uint32_t word = cell_word_at(bytes);
            seen |= flags[bytes[1]];
            gathered |= word;
            store_cell_word(out + kRowSize * cell, word);
        }
        in += kTrackCellSize * kCellsAPass;
        out += kRowSize * kCellsAPass;
    }
    if (ZRVN_SELDOM((seen & kChanged) != 0)) {
        change_commands(track, version, flags, column);
    }
    return (gathered & kPastTheRow) == 0;
}

// Version 3's track from `in` to `end`, into cells cleared before: past its
// last byte, or nullptr where it reads past `end` or holds a note past the
// row. A pattern break ends it. With `fits`, the longest track lies before
// `end`, and no read is tested.
template <bool fits>
const std::uint8_t* decode_track_with_runs(const std::uint8_t* in, const std::uint8_t* end,
                                           std::uint8_t* column) {
    constexpr std::size_t kTrackEnd = kRowsPerPattern * kRowSize;
    std::uint32_t gathered = 0;
    // The row as its cell's offset from `column`: no multiply a cell.
    for (std::size_t offset = 0; offset < kTrackEnd;) {
        // Four plain cells a pass while four rows are left: no run, no
        // command the depacker changes, no break. Its twelve bytes lie
        // before the longest track's end, which `fits` puts before `end`.
        while (fits && offset <= kTrackEnd - kCellsAPass * kRowSize &&
               ((in[0] | in[3] | in[6] | in[9]) & kEmptyRun) == 0 &&
               (kThreeSecondByteFlags[in[1]] | kThreeSecondByteFlags[in[4]] |
                kThreeSecondByteFlags[in[7]] | kThreeSecondByteFlags[in[10]]) == 0) {
            for (std::size_t cell = 0; cell < kCellsAPass; ++cell) {
                const std::uint32_t word = cell_word_at(in + kTrackCellSize * cell);
                gathered |= word;
                store_cell_word(column + offset + kRowSize * cell, word);
            }
            in += kBytesAPass;
            offset += kCellsAPass * kRowSize;
        }
        if (fits && offset >= kTrackEnd) {
            break;
        }
        if (!fits && in >= end) {
            return nullptr;
        }
        if (*in >= kEmptyRun) {
            offset += (0x100U - *in++) * kRowSize;
            continue;
        }
        if (!fits && end - in < static_cast<std::ptrdiff_t>(kTrackCellSize)) {
            return nullptr;
        }
        const std::uint32_t word = cell_word_at(in);
        const unsigned flags = kThreeSecondByteFlags[in[1]];
        in += kTrackCellSize;
        gathered |= word;
        store_cell_word(column + offset, word);
        if (ZRVN_SELDOM(flags != 0)) {
            if ((flags & kChanged) != 0) {
                store_cell_word(column + offset, changed_cell(word, NoisePackerVersion::kThree));
            }
            if ((flags & kBreak) != 0) {
                break;
            }
        }
        offset += kRowSize;
    }
    return (gathered & kPastTheRow) == 0 ? in : nullptr;
}

// The longest version 3 track: a cell a row.
constexpr std::size_t kLongestTrackWithRuns = kFullTrackSize;

// Version 3's track from `at`: the offset past its last byte, 0 where it
// reads past the file's end or holds a note past the row.
std::size_t decode_track_with_runs(const ModuleBytes& file, std::size_t at, std::uint8_t* column) {
    if (at > file.size) {
        return 0;
    }
    const std::uint8_t* const end = file.data + file.size;
    const std::uint8_t* const past =
        file.size - at >= kLongestTrackWithRuns
            ? decode_track_with_runs<true>(file.data + at, end, column)
            : decode_track_with_runs<false>(file.data + at, end, column);
    return past == nullptr ? 0 : static_cast<std::size_t>(past - file.data);
}

// The MOD's header to its order table: a blank title, the headers (those
// the file lacks unused), the song length and the restart byte.
void write_head(const ModuleBytes& file, std::size_t samples, unsigned song_length,
                NoisePackerVersion version, std::uint8_t* head) {
    const HeaderFields fields = fields_of(version);
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        std::uint8_t* const out = head + sample_header_offset(sample);
        if (sample >= samples) {
            out[kLoopLengthInSampleHeader + 1] = kUnusedLoopLength;
            continue;
        }
        const std::uint8_t* header = file.data + kHeadersAt + sample * kHeaderSize;
        std::memcpy(out + kLengthInSampleHeader, header + fields.length, 2);
        out[kFinetuneInSampleHeader] = header[fields.finetune];
        out[kVolumeInSampleHeader] = header[fields.volume];
        unsigned start = big_endian_16(header + kLoopStartInHeader);
        start = version == NoisePackerVersion::kOne ? start / 2 : start;
        put_big_endian_16(out + kLoopStartInSampleHeader, start);
        std::memcpy(out + kLoopLengthInSampleHeader, header + kLoopLengthInHeader, 2);
    }
    head[kSongLengthOffset] = static_cast<std::uint8_t>(song_length);
    head[kRestartOffset] = kRestart;
}

}  // namespace

bool is_noisepacker_module(ModuleInFile& module, NoisePackerVersion version) {
    ModuleBytes head = module.reach(kFirstProbed);
    if (head.size < kFirstProbed || (head.data[kCountAt + 1] & 0x0F) != kCountMark) {
        return false;
    }
    const unsigned song_size = big_endian_16(head.data + kSongSizeAt);
    const unsigned samples = sample_count_of(head.data);
    if (song_size == 0 || song_size % 2 != 0 || song_size > kLargestSongSize || samples == 0 ||
        samples > kSampleCount) {
        return false;
    }
    // libxmp asks for the headers to the last one's byte 7.
    const std::size_t headers_end = kHeadersAt + samples * kHeaderSize;
    head = module.reach(headers_end + 7);
    if (head.size < headers_end + 7 || !has_sane_headers(head, samples, version)) {
        return false;
    }
    const std::size_t song_at = headers_end + kSongAfterHeaders;
    head = module.reach(song_at + song_size + 2);
    if (head.size < song_at + song_size + 2) {
        return false;
    }
    // Version 2 takes a position of pattern 128.
    const unsigned most = version == NoisePackerVersion::kTwo ? kMostPatterns * kPositionStep
                                                              : kMostPatterns * kPositionStep - 1;
    unsigned highest = 0;
    for (std::size_t at = song_at; at < song_at + song_size; at += 2) {
        const unsigned position = big_endian_16(head.data + at);
        if (position % kPositionStep != 0 || position > most) {
            return false;
        }
        highest = std::max(highest, position);
    }
    const unsigned track_size = big_endian_16(head.data + kTrackDataSizeAt);
    if (version == NoisePackerVersion::kThree
            ? track_size < kTrackSizeStep
            : track_size < kShortestTracks || track_size % kTrackSizeStep != 0) {
        return false;
    }
    const std::size_t tracks_at = song_at + song_size + highest + kTrackOffsetsSize;
    const std::size_t asked = version == NoisePackerVersion::kTwo     ? 16
                              : version == NoisePackerVersion::kThree ? 2
                                                                      : 0;
    head = module.reach(tracks_at + track_size + asked);
    if (head.size < tracks_at + track_size + asked) {
        return false;
    }
    if (version == NoisePackerVersion::kThree) {
        return has_sane_runs(head.data + tracks_at, track_size, samples);
    }
    const std::uint8_t* const tracks = head.data + tracks_at;
    return version == NoisePackerVersion::kOne
               ? has_sane_notes(tracks, tracks + track_size)
               : has_sane_cells(tracks, tracks + track_size, samples);
}

bool rebuild_noisepacker(const ModuleBytes& file, UnpackedBytes& bytes,
                         NoisePackerVersion version) {
    if (file.size < kHeadersAt) {
        return false;
    }
    const std::size_t samples = sample_count_of(file.data);
    const unsigned song_length = big_endian_16(file.data + kSongSizeAt) / 2;
    const std::size_t positions_at = kHeadersAt + samples * kHeaderSize + kSongAfterHeaders;
    const std::size_t track_offsets_at = positions_at + 2 * std::size_t{song_length};
    if (samples > kSampleCount || song_length > kLongestSong || track_offsets_at > file.size) {
        return false;
    }
    // A position's pattern is kept to a byte, as the depacker keeps it.
    std::uint8_t head[kSignatureOffset] = {};
    std::uint8_t* const order = head + kOrderTableOffset;
    unsigned highest = 0;
    for (std::size_t position = 0; position < song_length; ++position) {
        order[position] = static_cast<std::uint8_t>(
            big_endian_16(file.data + positions_at + 2 * position) / kPositionStep);
        highest = std::max<unsigned>(highest, order[position]);
    }
    const std::size_t patterns = std::size_t{highest} + 1;
    const std::size_t tracks_at = track_offsets_at + kTrackOffsetsSize * patterns;
    // Pattern 128 would be one past the depacker's table of track offsets.
    if (highest >= kMostPatterns || tracks_at > file.size) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < samples; ++sample) {
        sample_bytes +=
            2 * std::size_t{big_endian_16(file.data + kHeadersAt + sample * kHeaderSize +
                                          fields_of(version).length)};
    }
    RebuiltModule module(bytes);
    module.reserve(kPatternDataOffset + kFourChannelPatternSize * patterns + sample_bytes);
    write_head(file, samples, song_length, version, head);
    if (!module.put(head, sizeof head) || !module.put_signature()) {
        return false;
    }
    std::uint8_t* const cells = module.extend(kFourChannelPatternSize * patterns);
    if (cells == nullptr) {
        return false;
    }
    // Version 3's runs and breaks leave cells unwritten: cleared a pattern
    // at a time (a memset of them all would cost a byte an instruction).
    for (std::size_t pattern = 0; version == NoisePackerVersion::kThree && pattern < patterns;
         ++pattern) {
        std::memset(cells + kFourChannelPatternSize * pattern, 0, kFourChannelPatternSize);
    }
    // Versions 1 and 2: the sample data 192 bytes past the furthest track
    // offset; version 3: past the furthest track's end, at an even offset.
    std::size_t furthest = 0;
    for (std::size_t pattern = 0; pattern < patterns; ++pattern) {
        for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
            // The offsets are stored from channel 4 to channel 1.
            const std::size_t offset =
                big_endian_16(file.data + track_offsets_at + kTrackOffsetsSize * pattern +
                              2 * (kStandardChannels - 1 - channel));
            std::uint8_t* const column =
                cells + kFourChannelPatternSize * pattern + kCellSize * channel;
            const std::size_t at = tracks_at + offset;
            if (version == NoisePackerVersion::kThree) {
                const std::size_t end = decode_track_with_runs(file, at, column);
                if (end == 0) {
                    return false;
                }
                furthest = std::max(furthest, end);
                continue;
            }
            if (at > file.size || file.size - at < kFullTrackSize) {
                return false;
            }
            if (!(version == NoisePackerVersion::kOne
                      ? decode_full_track<NoisePackerVersion::kOne>(file.data + at, column)
                      : decode_full_track<NoisePackerVersion::kTwo>(file.data + at, column))) {
                return false;
            }
            furthest = std::max(furthest, at + kFullTrackSize);
        }
    }
    furthest += version == NoisePackerVersion::kThree ? furthest & 1U : 0;
    return module.put_sample_data(file, furthest, sample_bytes);
}

namespace {

bool is_noisepacker2_module(ModuleInFile& module) {
    return is_noisepacker_module(module, NoisePackerVersion::kTwo);
}

bool rebuild_noisepacker2(const ModuleBytes& file, UnpackedBytes& bytes) {
    return rebuild_noisepacker(file, bytes, NoisePackerVersion::kTwo);
}

}  // namespace

const FormatEntry kNoisePacker2 =
    packed_mod_entry(is_noisepacker2_module, kIsNoisePacker2, rebuild_noisepacker2);

}  // namespace zrvn
