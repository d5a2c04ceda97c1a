#include "formats/format_rules.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "bytes/byte_order.hpp"
#include "bytes/processor.hpp"
#include "formats/tracker_layouts.hpp"
#include "image/period_table.hpp"

namespace zrvn {

namespace {

bool starts_with(const ModuleBytes& bytes, std::size_t offset, const char* text, std::size_t size) {
    return offset + size <= bytes.size && std::memcmp(bytes.data + offset, text, size) == 0;
}

// Control characters and bytes above 0x7F, which no title or sample name
// typed into a tracker holds; 0 pads names and is not bad.
bool is_bad_byte(unsigned byte) {
    return (byte >= 0x01 && byte <= 0x1F) || byte >= 0x80;
}

int bad_bytes(const ModuleBytes& bytes, std::size_t offset, std::size_t count) {
    int bad = 0;
    for (std::size_t i = 0; i < count; ++i) {
        bad += is_bad_byte(byte_or_zero(bytes, offset + i)) ? 1 : 0;
    }
    return bad;
}

// A sample header's fields, lengths in words, at `offset`.
struct SampleHeader {
    unsigned length;
    unsigned finetune;
    unsigned volume;
    unsigned loop_start;
    unsigned loop_length;
};

SampleHeader sample_header_at(const ModuleBytes& bytes, std::size_t offset) {
    return SampleHeader{big_endian_16(bytes, offset + kLengthInSampleHeader),
                        byte_or_zero(bytes, offset + kFinetuneInSampleHeader),
                        byte_or_zero(bytes, offset + kVolumeInSampleHeader),
                        big_endian_16(bytes, offset + kLoopStartInSampleHeader),
                        big_endian_16(bytes, offset + kLoopLengthInSampleHeader)};
}

std::size_t sample_header_offset(std::size_t sample) {
    return kSampleHeadersOffset + sample * kSampleHeaderSize;
}

constexpr unsigned kLoudestVolume = 64;
constexpr unsigned kHighestFinetuneByte = 15;  // a 31-sample module holds -8..7

int header_score(const SampleHeader& header) {
    return (header.volume > kLoudestVolume ? 1 : 0) +
           (header.finetune > kHighestFinetuneByte ? 1 : 0) +
           (header.loop_start > 2 * header.length ? 1 : 0);
}

constexpr std::size_t kPatternData = kPatternDataOffset;
constexpr std::size_t kOrderTable = kOrderTableOffset;
constexpr std::size_t kOrderEntries = kOrderTableSize;
constexpr std::size_t kCellBytes = kCellSize;
constexpr std::size_t kCellsPerPattern = std::size_t{kRowsPerPattern} * kStandardChannels;
constexpr std::size_t kFourChannelPatternSize = kCellsPerPattern * kCellBytes;

// Cells among `count` at `offset` whose byte 0 has any of `bits` set: a
// sample number above 31, or above 15, which pattern data seldom holds.
int cells_with_high_bits(const ModuleBytes& bytes, std::size_t offset, std::size_t count,
                         unsigned bits) {
    int cells = 0;
    for (std::size_t cell = 0; cell < count; ++cell) {
        cells += (byte_or_zero(bytes, offset + kCellBytes * cell) & bits) != 0 ? 1 : 0;
    }
    return cells;
}

}  // namespace

int sample_header_score(const ModuleBytes& head) {
    int score = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        score += header_score(sample_header_at(head, sample_header_offset(sample)));
    }
    return score;
}

// Mod's Grave ---------------------------------------------------------------

namespace {

constexpr std::size_t kEightChannelPatternSize = 2 * kFourChannelPatternSize;
// Pattern data holds few cells with sample bits above 31; sample data many.
constexpr int kMostHighSampleCells = 16;

// The largest order entry before the first marker: where Mod's Grave's size
// says its patterns end.
unsigned largest_entry_before_a_marker(const ModuleBytes& head) {
    unsigned largest = 0;
    for (std::size_t entry = 0; entry < kOrderEntries; ++entry) {
        const unsigned pattern = byte_or_zero(head, kOrderTable + entry);
        if (pattern >= kFirstOrderMarker) {
            break;
        }
        largest = std::max(largest, pattern);
    }
    return largest;
}

}  // namespace

bool is_mods_grave_module(ModuleInFile& module) {
    const FileOffset size = module.size();
    const ModuleBytes head = module.reach(kPatternData);
    if (size < 0 || head.size < kPatternData) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const SampleHeader header = sample_header_at(head, sample_header_offset(sample));
        if (header.finetune != 0 || (header.length != 0 && header.volume != kLoudestVolume)) {
            return false;
        }
        sample_bytes += 2 * std::size_t{header.length};
    }
    if (byte_or_zero(head, kRestartOffset) != 0 || sample_bytes == 0) {
        return false;
    }
    const std::size_t patterns = largest_entry_before_a_marker(head) + 1;
    // Players tell this layout by its size, its lowest bit cleared.
    if ((size & ~FileOffset{1}) !=
        static_cast<FileOffset>(kPatternData + kEightChannelPatternSize * patterns +
                                sample_bytes)) {
        return false;
    }
    // Where a four-channel module of that size would keep its next pattern
    // or its samples, an eight-channel one keeps pattern data.
    const std::size_t block = kPatternData + kFourChannelPatternSize * patterns;
    const ModuleBytes bytes = module.reach(block + kFourChannelPatternSize);
    return cells_with_high_bits(bytes, block, kCellsPerPattern, 0xE0) <= kMostHighSampleCells;
}

// UNIC Tracker --------------------------------------------------------------

namespace {

constexpr unsigned kWordLimit = 0x8000;
// The longest song UNIC Tracker and NoiseRunner write: 127 positions.
constexpr unsigned kLongestTrackerSong = 127;

// The patterns a song names, 0 for a song length or an order table entry
// that its tracker does not write: `writes(entry, song_length, pattern)`.
template <typename Writes>
std::size_t patterns_named(const ModuleBytes& head, Writes writes) {
    const unsigned song_length = byte_or_zero(head, kSongLengthOffset);
    if (song_length < 1 || song_length > kLongestTrackerSong) {
        return 0;
    }
    unsigned largest = 0;
    for (std::size_t entry = 0; entry < kOrderEntries; ++entry) {
        const unsigned pattern = byte_or_zero(head, kOrderTable + entry);
        if (!writes(entry, song_length, pattern)) {
            return 0;
        }
        largest = std::max(largest, pattern);
    }
    return largest + 1;
}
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

// The samples' words, from all 31 headers.
std::size_t sample_words(const ModuleBytes& head) {
    std::size_t words = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        words += big_endian_16(head, sample_header_offset(sample) + kLengthInSampleHeader);
    }
    return words;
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
    const std::uint8_t* cell = bytes.data + kPatternData;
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

// Which byte of the three 16-byte loads of 16 cells goes to which lane, for
// each of a cell's three bytes: b0 of cell i is byte 3 i of the 48, b1 byte
// 3 i + 1, b2 byte 3 i + 2; -1 leaves a lane 0.
using Gather = std::array<std::int8_t, 16>;
struct alignas(16) AlignedGather : Gather {};

constexpr std::array<std::array<AlignedGather, 3>, 3> make_unic_gathers() {
    std::array<std::array<AlignedGather, 3>, 3> gathers{};
    for (int which = 0; which < 3; ++which) {
        for (int part = 0; part < 3; ++part) {
            for (int lane = 0; lane < 16; ++lane) {
                const int at = 3 * lane + which - 16 * part;
                gathers[static_cast<std::size_t>(which)][static_cast<std::size_t>(part)]
                       [static_cast<std::size_t>(lane)] =
                           static_cast<std::int8_t>(at >= 0 && at < 16 ? at : -1);
            }
        }
    }
    return gathers;
}

constexpr std::array<std::array<AlignedGather, 3>, 3> kUnicGathers = make_unic_gathers();

// The same, sixteen cells (48 bytes) a step: their bytes b0, b1 and b2
// gathered into a vector each by shuffles, then every test a byte compare
// (a byte over its limit leaves something when the limit is subtracted,
// saturating), the notes counted from a mask.
ZRVN_SSSE3 bool are_unic_cells_sixteen_at_a_time(const ModuleBytes& bytes, std::size_t patterns,
                                                 unsigned last_sample) {
    constexpr std::size_t kCellsAStep = 16;
    static_assert(kCellsPerPattern % kCellsAStep == 0);
    const auto gather = [](int which, int part) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(
            kUnicGathers[static_cast<std::size_t>(which)][static_cast<std::size_t>(part)].data()));
    };
    const __m128i gathers[3][3] = {{gather(0, 0), gather(0, 1), gather(0, 2)},
                                   {gather(1, 0), gather(1, 1), gather(1, 2)},
                                   {gather(2, 0), gather(2, 1), gather(2, 2)}};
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
    const std::uint8_t* cells = bytes.data + kPatternData;
    for (std::size_t step = 0; step < kCellsPerPattern * patterns / kCellsAStep; ++step) {
        const __m128i parts[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 16)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 32))};
        cells += kUnicCellSize * kCellsAStep;
        __m128i byte[3];
        for (int which = 0; which < 3; ++which) {
            byte[which] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(parts[0], gathers[which][0]),
                                                    _mm_shuffle_epi8(parts[1], gathers[which][1])),
                                       _mm_shuffle_epi8(parts[2], gathers[which][2]));
        }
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
           kCellsPerPattern * patterns - empties >= static_cast<std::size_t>(kFewestUnicNotes);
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

}  // namespace

bool is_unic_module(ModuleInFile& module) {
    if (!module.holds(kPatternData + kUnicPatternSize)) {
        return false;
    }
    // The cheap tests first: most files with "M.K." fail one of them.
    const ModuleBytes head = module.reach(kPatternData);
    const std::size_t words = sample_words(head);
    if (head.size < kPatternData || !is_unic_signature(head) ||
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
    const std::size_t end = kPatternData + kUnicPatternSize * patterns;
    if (patterns == 0 || !has_unic_text(head) || !module.holds(end + 2 * words)) {
        return false;
    }
    const ModuleBytes bytes = module.reach(end);
    return bytes.size == end && are_unic_cells(bytes, patterns, last_sample);
}

// NoiseRunner ---------------------------------------------------------------

namespace {

constexpr std::uint32_t kHighestSampleAddress = 0x1FFFFF;
constexpr int kLowestFinetune = -1080;
constexpr unsigned kFewestNoiseRunnerWords = 32;
constexpr unsigned kHighestNoiseRunnerPattern = 63;
constexpr unsigned kHighestNoiseRunnerEffect = 72;

bool is_noiserunner_header(const ModuleBytes& head, std::size_t sample, std::size_t& words) {
    const std::size_t offset = kNoiseRunnerHeaderSize * sample;
    const unsigned volume = big_endian_16(head, offset + kNoiseRunnerVolume);
    const std::uint32_t address = big_endian_32(head, offset + kNoiseRunnerAddress);
    const unsigned length = big_endian_16(head, offset + kNoiseRunnerLength);
    const std::uint32_t loop_address = big_endian_32(head, offset + kNoiseRunnerLoopAddress);
    const unsigned loop_length = big_endian_16(head, offset + kNoiseRunnerLoopLength);
    const int finetune = signed_16(big_endian_16(head, offset + kNoiseRunnerFinetune));
    if (volume > kLoudestVolume || address > kHighestSampleAddress || address % 2 != 0 ||
        (finetune < 0 && (finetune < kLowestFinetune || finetune % kFinetuneStep != 0))) {
        return false;
    }
    words += length;
    if (length == 0) {
        return loop_address == address && loop_length == 1;
    }
    const FileOffset bytes = 2 * FileOffset{length};
    const FileOffset loop = FileOffset{loop_address} - FileOffset{address};
    return length < kWordLimit && loop >= 0 && loop < bytes &&
           loop + 2 * FileOffset{loop_length} <= bytes;
}

// The patterns a NoiseRunner song names, 0 for an order table it does not
// write: the song's entries, and zeros after them.
std::size_t noiserunner_patterns(const ModuleBytes& head) {
    return patterns_named(head, [](std::size_t entry, unsigned song_length, unsigned pattern) {
        return entry < song_length ? pattern <= kHighestNoiseRunnerPattern : pattern == 0;
    });
}

// Every cell of the patterns, which `bytes` holds whole: b0 a multiple of 4
// below 0x40, b2 even and at most 72, b3 a multiple of 8. The bits no cell
// may have are gathered by OR, and the largest b2 kept: no branch a cell.
bool are_noiserunner_cells(const ModuleBytes& bytes, std::size_t patterns) {
    unsigned stray = 0;
    unsigned highest = 0;
    const std::uint8_t* const cells = bytes.data + kPatternData;
    for (std::size_t cell = 0; cell < patterns * kCellsPerPattern; ++cell) {
        const std::uint8_t* at = cells + kCellBytes * cell;
        stray |= (at[0] & 0xC3U) | (at[2] & 0x01U) | (at[3] & 0x07U);
        highest = std::max<unsigned>(highest, at[2]);
    }
    return stray == 0 && highest <= kHighestNoiseRunnerEffect;
}

}  // namespace

bool is_noiserunner_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kPatternData);
    if (head.size < kPatternData) {
        return false;
    }
    std::size_t words = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        if (!is_noiserunner_header(head, sample, words)) {
            return false;
        }
    }
    const std::size_t patterns = noiserunner_patterns(head);
    const std::size_t end = kPatternData + kFourChannelPatternSize * patterns;
    if (words < kFewestNoiseRunnerWords || patterns == 0 || !module.holds(end + 2 * words)) {
        return false;
    }
    const ModuleBytes bytes = module.reach(end);
    return bytes.size == end && are_noiserunner_cells(bytes, patterns);
}

// Soundtracker 2.6 and Ice Tracker --------------------------------------------

bool has_ice_tracker_magic(ModuleInFile& module) {
    const std::size_t magic = kIceTrackerMagicOffset;
    const ModuleBytes head = module.reach(magic + 4);
    return starts_with(head, magic, "MTN\0", 4) || starts_with(head, magic, "IT10", 4);
}

// ChipTracker -----------------------------------------------------------------

namespace {

constexpr std::size_t kShortestChipTrackerFile = 1982;
constexpr unsigned kMostChipTrackerPositions = 128;
constexpr unsigned kHighestChipTrackerRestart = 127;
constexpr int kMostChipTrackerScore = 40;

// The score of the headers that are no synth sample's (whose name starts
// with a byte other than 0).
int chiptracker_header_score(const ModuleBytes& head) {
    int score = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t offset = kChipTrackerHeaders + sample * kSampleHeaderSize;
        if (byte_or_zero(head, offset) != 0) {
            score += header_score(sample_header_at(head, offset));
        }
    }
    return score;
}

// The note bytes no ChipTracker cell has: odd ones, and those outside
// 0x18..0x9E but 0xA8 (none).
constexpr std::array<bool, 256> make_bad_chiptracker_note_bytes() {
    std::array<bool, 256> bad{};
    for (unsigned b0 = 0; b0 < 256; ++b0) {
        bad[b0] = !(b0 % 2 == 0 && ((b0 >= 0x18 && b0 <= 0x9E) || b0 == kChipTrackerNoNote));
    }
    return bad;
}

constexpr std::array<bool, 256> kBadChipTrackerNoteBytes = make_bad_chiptracker_note_bytes();

}  // namespace

bool is_chiptracker_module(ModuleInFile& module) {
    if (!starts_with(module.reach(kChipTrackerMagic + 4), kChipTrackerMagic, "KRIS", 4) ||
        !module.holds(kShortestChipTrackerFile)) {
        return false;
    }
    const ModuleBytes head = module.reach(kChipTrackerTracks);
    const unsigned positions = chiptracker_positions(head);
    if (positions > kMostChipTrackerPositions ||
        byte_or_zero(head, kChipTrackerRestart) > kHighestChipTrackerRestart) {
        return false;
    }
    const std::size_t tracks = chiptracker_tracks(head);
    if (chiptracker_header_score(head) > kMostChipTrackerScore) {
        return false;
    }
    // Each position names a track for each of the four channels.
    const std::size_t end = chiptracker_tracks_end(head, tracks, positions);
    if (!module.holds(end)) {
        return false;
    }
    const ModuleBytes bytes = module.reach(end);
    if (bytes.size < end) {
        return false;
    }
    // Every cell of every track named, one lookup and no branch a cell.
    unsigned bad = 0;
    for (std::size_t position = 0; position < positions; ++position) {
        for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
            const std::uint8_t* track =
                bytes.data + chiptracker_track(bytes, tracks, position, channel);
            for (const std::uint8_t* cell = track; cell < track + kTrackSize; cell += kCellBytes) {
                bad |= static_cast<unsigned>(kBadChipTrackerNoteBytes[cell[0]]) |
                       static_cast<unsigned>(cell[2] >= 0x10);
            }
        }
    }
    return bad == 0;
}

// The 15-sample Soundtracker format --------------------------------------------

namespace {

constexpr std::size_t kSoundtrackerPatterns = kSoundtrackerPatternDataOffset;
constexpr std::size_t kFirstSoundtrackerPatternEnd =
    kSoundtrackerPatterns + kFourChannelPatternSize;
constexpr int kMostBadBytes = 48;
constexpr int kBadBytesOfAFinetune = 16;
constexpr int kMostBadTitleBytes = 5;
constexpr int kFewestTextNames = 4;
constexpr int kMostBrokenNames = 1;
constexpr unsigned kLongestSoundtrackerSample = 37000;  // words
constexpr unsigned kLongestSoundtrackerSong = 128;
constexpr unsigned kHighestSoundtrackerRestart = 220;
constexpr unsigned kHighestSoundtrackerPattern = 63;
constexpr int kMostFirstPatternJunk = 16;
constexpr int kMostHighBitCells = 64;
constexpr std::size_t kSampleDataShortfall = 65536;  // players forgive a file this short
constexpr int kLeastJunkAllowed = 512;
constexpr int kJunkAllowedPerPattern = 128;

enum class NameKind { text, empty, broken };

// A sample name as a tracker saves it: text, then zeros to its end.
NameKind name_kind(const ModuleBytes& bytes, std::size_t offset) {
    bool any_text = false;
    bool ended = false;
    for (std::size_t i = 0; i < kSampleNameSize; ++i) {
        const unsigned byte = byte_or_zero(bytes, offset + i);
        if (is_bad_byte(byte) || (ended && byte != 0)) {
            return NameKind::broken;
        }
        ended = ended || byte == 0;
        any_text = any_text || byte != 0;
    }
    return !any_text ? NameKind::empty : ended ? NameKind::text : NameKind::broken;
}

// For every period, whether it is 0, 4095 or within 1 of a period of row 0:
// what a tracker stores.
using StoredPeriods = std::array<bool, kPeriodValues>;

constexpr StoredPeriods make_stored_periods() {
    StoredPeriods stored{};
    stored[0] = true;
    stored[kPeriodValues - 1] = true;
    for (const std::uint16_t period : kPeriodTable[0]) {
        stored[period - 1U] = true;
        stored[period] = true;
        stored[period + 1U] = true;
    }
    return stored;
}

constexpr StoredPeriods kStoredPeriods = make_stored_periods();

// What of a 1024-byte block cannot be a Soundtracker pattern: 1 for each
// cell with a sample number above 15, 2 for each period no tracker stores.
int pattern_junk(const ModuleBytes& bytes, std::size_t offset) {
    int junk = 0;
    for (std::size_t cell = offset; cell < offset + kFourChannelPatternSize; cell += kCellBytes) {
        const unsigned b0 = byte_or_zero(bytes, cell);
        const unsigned period = ((b0 & 0x0F) << 8) | byte_or_zero(bytes, cell + 1);
        junk += ((b0 & 0xF0) != 0 ? 1 : 0) + (kStoredPeriods[period] ? 0 : 2);
    }
    return junk;
}

struct SoundtrackerHead {
    unsigned song_length;
    unsigned restart;
    unsigned largest;       // of all 128 entries
    unsigned song_largest;  // of the song's entries
    std::size_t sample_bytes;
};

// Steps on the headers: bad bytes, limits, the names of a broken title.
bool has_soundtracker_headers(const ModuleBytes& head, std::size_t& sample_bytes) {
    const int title_bad = bad_bytes(head, 0, kTitleSize);
    int bad = title_bad;
    int text_names = 0;
    int broken_names = 0;
    bool any_length = false;
    bool any_volume = false;
    for (std::size_t sample = 0; sample < kSoundtrackerSampleCount; ++sample) {
        const std::size_t offset = sample_header_offset(sample);
        const SampleHeader header = sample_header_at(head, offset);
        bad += bad_bytes(head, offset, kSampleNameSize) +
               (header.finetune != 0 ? kBadBytesOfAFinetune : 0);
        if (header.volume > kLoudestVolume || header.length > kLongestSoundtrackerSample) {
            return false;
        }
        const NameKind kind = name_kind(head, offset);
        text_names += kind == NameKind::text ? 1 : 0;
        broken_names += kind == NameKind::broken ? 1 : 0;
        any_length = any_length || header.length != 0;
        any_volume = any_volume || header.volume != 0;
        // A length of one word is the empty sample's marker in some trackers.
        sample_bytes += header.length == 1 ? 0 : 2 * std::size_t{header.length};
    }
    return bad <= kMostBadBytes &&
           (title_bad <= kMostBadTitleBytes ||
            (text_names >= kFewestTextNames && broken_names <= kMostBrokenNames)) &&
           any_length && any_volume;
}

bool read_soundtracker_song(const ModuleBytes& head, SoundtrackerHead& song) {
    song.song_length = byte_or_zero(head, kSoundtrackerSongLengthOffset);
    song.restart = byte_or_zero(head, kSoundtrackerRestartOffset);
    song.largest = 0;
    song.song_largest = 0;
    for (std::size_t entry = 0; entry < kOrderEntries; ++entry) {
        const unsigned pattern = byte_or_zero(head, kSoundtrackerOrderTableOffset + entry);
        if (pattern > kHighestSoundtrackerPattern) {
            return false;
        }
        song.largest = std::max(song.largest, pattern);
        if (entry < song.song_length) {
            song.song_largest = std::max(song.song_largest, pattern);
        }
    }
    return song.song_length <= kLongestSoundtrackerSong &&
           song.restart <= kHighestSoundtrackerRestart &&
           !(song.restart == 0 && song.song_length == 0 && song.largest == 0);
}

std::size_t soundtracker_pattern_offset(std::size_t pattern) {
    return kSoundtrackerPatterns + kFourChannelPatternSize * pattern;
}

// How many patterns the file holds: all that the order table names, or
// only the song's when what would follow them is no pattern data.
std::size_t soundtracker_patterns(ModuleInFile& module, const SoundtrackerHead& song) {
    const std::size_t named = song.largest + 1;
    const std::size_t in_song = song.song_length == 0 ? 0 : song.song_largest + 1;
    if (named == in_song) {
        return named;
    }
    // Past the end of the file, the first pattern is looked at instead.
    std::size_t look = soundtracker_pattern_offset(in_song);
    if (!module.holds(look)) {
        look = kSoundtrackerPatterns;
    }
    const bool pattern_data =
        module.holds(look + kFourChannelPatternSize) &&
        cells_with_high_bits(module.reach(look + kFourChannelPatternSize), look, kCellsPerPattern,
                             0xE0) <= kMostHighBitCells;
    const FileOffset size = module.size();
    const bool exact_size =
        size >= 0 &&
        (size & ~FileOffset{1}) ==
            static_cast<FileOffset>(soundtracker_pattern_offset(named) + song.sample_bytes);
    return pattern_data || exact_size ? named : in_song;
}

// The junk of the patterns the song plays, each counted once.
int used_pattern_junk(ModuleInFile& module, const SoundtrackerHead& song, std::size_t patterns) {
    const ModuleBytes bytes = module.reach(soundtracker_pattern_offset(patterns));
    std::array<bool, kHighestSoundtrackerPattern + 1> counted{};
    int junk = 0;
    for (std::size_t entry = 0; entry < song.song_length; ++entry) {
        const unsigned pattern = byte_or_zero(bytes, kSoundtrackerOrderTableOffset + entry);
        if (pattern >= patterns || counted[pattern]) {
            continue;
        }
        counted[pattern] = true;
        const std::size_t offset = soundtracker_pattern_offset(pattern);
        if (offset + kFourChannelPatternSize <= bytes.size) {
            junk += pattern_junk(bytes, offset);
        }
    }
    return junk;
}

}  // namespace

bool is_soundtracker_module(ModuleInFile& module) {
    SoundtrackerHead song{};
    if (!module.holds(kFirstSoundtrackerPatternEnd)) {
        return false;
    }
    const ModuleBytes head = module.reach(kFirstSoundtrackerPatternEnd);
    if (head.size < kFirstSoundtrackerPatternEnd ||
        !has_soundtracker_headers(head, song.sample_bytes) || !read_soundtracker_song(head, song) ||
        pattern_junk(head, kSoundtrackerPatterns) > kMostFirstPatternJunk) {
        return false;
    }
    const std::size_t patterns = soundtracker_patterns(module, song);
    if (song.restart == 0 && song.song_length == 0 && patterns <= 1) {
        return false;
    }
    const std::size_t needed = kFourChannelPatternSize * patterns + song.sample_bytes;
    if (!module.holds(kSoundtrackerPatterns + needed - std::min(needed, kSampleDataShortfall))) {
        return false;
    }
    return used_pattern_junk(module, song, patterns) <=
           std::max(kLeastJunkAllowed, kJunkAllowedPerPattern * static_cast<int>(patterns));
}

// Images Music System ---------------------------------------------------------

namespace {

constexpr unsigned kLongestImsSample = 0x8000;
constexpr std::size_t kMostImsPatterns = 128;
constexpr unsigned kHighestImsSample = 31;

bool has_ims_headers(const ModuleBytes& head) {
    bool any_length = false;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const SampleHeader header = sample_header_at(head, sample_header_offset(sample));
        if (header.length > kLongestImsSample || header.finetune != 0 ||
            header_score(header) != 0) {
            return false;
        }
        any_length = any_length || header.length != 0;
    }
    return any_length;
}

// The first bytes no IMS cell has: a note from 48 up but 63 (none), or a
// sample above 31.
constexpr std::array<bool, 256> make_bad_ims_first_bytes() {
    std::array<bool, 256> bad{};
    for (unsigned b0 = 0; b0 < 256; ++b0) {
        const unsigned note = b0 & 0x3F;
        bad[b0] = (note >= kImsNotes && note != kImsNoNote) ||
                  ((b0 & 0xC0) >> 2) > kHighestImsSample - 0x0F;
    }
    return bad;
}

constexpr std::array<bool, 256> kBadImsFirstBytes = make_bad_ims_first_bytes();

// Every cell of the patterns, which `bytes` holds whole: all in the first
// byte, its note and bit 7, which is the sample's bit 5 (a sample above 31).
// One lookup a cell, no branch.
bool are_ims_cells_one_by_one(const ModuleBytes& bytes, std::size_t patterns) {
    bool bad = false;
    const std::uint8_t* const end = bytes.data + kPatternData + kImsPatternSize * patterns;
    for (const std::uint8_t* cell = bytes.data + kPatternData; cell < end; cell += kImsCellSize) {
        bad |= kBadImsFirstBytes[*cell];
    }
    return !bad;
}

#if ZRVN_X86_VECTORS

// The same, the first bytes of sixteen cells gathered into a vector a step:
// a note from 48 up (47 subtracted, saturating, leaves something) that is
// not 63, or bit 7 set.
ZRVN_SSSE3 bool are_ims_cells_sixteen_at_a_time(const ModuleBytes& bytes, std::size_t patterns) {
    constexpr std::size_t kCellsAStep = 16;
    const auto gather = [](int part) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(
            kUnicGathers[0][static_cast<std::size_t>(part)].data()));
    };
    const __m128i gathers[3] = {gather(0), gather(1), gather(2)};
    const __m128i number_bits = _mm_set1_epi8(0x3F);
    const __m128i highest_note = _mm_set1_epi8(static_cast<char>(kImsNotes - 1));
    const __m128i no_note = _mm_set1_epi8(static_cast<char>(kImsNoNote));
    __m128i bad = _mm_setzero_si128();
    const std::uint8_t* cells = bytes.data + kPatternData;
    for (std::size_t step = 0; step < kCellsPerPattern * patterns / kCellsAStep; ++step) {
        const __m128i b0 = _mm_or_si128(
            _mm_or_si128(
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells)),
                                 gathers[0]),
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 16)),
                                 gathers[1])),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 32)),
                             gathers[2]));
        cells += kImsCellSize * kCellsAStep;
        const __m128i note = _mm_and_si128(b0, number_bits);
        const __m128i past =
            _mm_andnot_si128(_mm_cmpeq_epi8(note, no_note), _mm_subs_epu8(note, highest_note));
        // Bit 7 of b0 kept as it stands: any set bit is a fault.
        bad = _mm_or_si128(bad, _mm_or_si128(past, _mm_and_si128(b0, _mm_set1_epi8(-128))));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) == 0xFFFF;
}

bool are_ims_cells(const ModuleBytes& bytes, std::size_t patterns) {
    return has_ssse3() ? are_ims_cells_sixteen_at_a_time(bytes, patterns)
                       : are_ims_cells_one_by_one(bytes, patterns);
}

#else

bool are_ims_cells(const ModuleBytes& bytes, std::size_t patterns) {
    return are_ims_cells_one_by_one(bytes, patterns);
}

#endif

}  // namespace

bool is_images_music_system_module(ModuleInFile& module) {
    if (!module.holds(kPatternData)) {
        return false;
    }
    const ModuleBytes head = module.reach(kPatternData);
    if (head.size < kPatternData || bad_bytes(head, 0, kTitleSize) != 0 || !has_ims_headers(head)) {
        return false;
    }
    const unsigned song_length = byte_or_zero(head, kSongLengthOffset);
    // The pattern data's end stands where a signature would.
    const std::uint32_t end = big_endian_32(head, kSignatureOffset);
    if (song_length < 1 || song_length > kOrderEntries ||
        byte_or_zero(head, kRestartOffset) > song_length || end <= kPatternData ||
        (end - kPatternData) % kImsPatternSize != 0 ||
        (end - kPatternData) / kImsPatternSize > kMostImsPatterns) {
        return false;
    }
    const std::size_t patterns = (end - kPatternData) / kImsPatternSize;
    for (std::size_t entry = 0; entry < kOrderEntries; ++entry) {
        if (byte_or_zero(head, kOrderTable + entry) >= patterns) {
            return false;
        }
    }
    if (!module.holds(end)) {
        return false;
    }
    const ModuleBytes bytes = module.reach(end);
    if (bytes.size < end) {
        return false;
    }
    return are_ims_cells(bytes, (end - kPatternData) / kImsPatternSize);
}

// Sample headers ----------------------------------------------------------------

bool lacks_module_sample_headers(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kPatternData);
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t offset = sample_header_offset(sample);
        if (offset + kVolumeInSampleHeader >= head.size) {
            break;  // headers the file does not hold say nothing
        }
        const SampleHeader header = sample_header_at(head, offset);
        if (header.finetune > kHighestFinetuneByte || header.volume > kLoudestVolume) {
            return true;
        }
    }
    return false;
}

}  // namespace zrvn
