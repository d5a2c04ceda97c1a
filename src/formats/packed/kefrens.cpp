#include "formats/packed/kefrens.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "bytes/module_bytes.hpp"
#include "bytes/processor.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// "M." at 0, the title's 13 bytes at 2, an "a" at 15; 15 sample headers of
// 32 bytes from 32; the positions from 512, four track numbers each, to a
// position whose first track is 0xFF; the tracks from 1536, then the
// sample data.
constexpr std::size_t kTitleOffset = 2;
constexpr std::size_t kKefrensTitleSize = 13;
constexpr std::size_t kMarkOffset = 15;
constexpr std::size_t kHeadersOffset = 32;
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kSamples = 15;
constexpr std::size_t kLengthInHeader = 20;  // in bytes
constexpr std::size_t kVolumeInHeader = 22;
constexpr std::size_t kLoopStartInHeader = 24;  // in bytes
constexpr std::size_t kPositionsOffset = 512;
constexpr std::size_t kMostPositions = 128;
constexpr std::size_t kTracksOffset = 1536;
constexpr std::size_t kTrackRows = kRowsPerPattern;
constexpr std::size_t kTrackCellSize = 3;
constexpr std::size_t kTrackSize = kTrackRows * kTrackCellSize;
constexpr unsigned kEndOfSong = 0xFF;
constexpr unsigned kHighestNoteIndex = 36;

constexpr std::size_t track_offset(std::size_t track) {
    return kTracksOffset + kTrackSize * track;
}

// The highest note byte of the tracks' cells, from 1536 up to the one at
// `last`, which reads 0 where the file ends before it. Four cells a step.
unsigned highest_note_index_one_by_one(const ModuleBytes& tracks, std::size_t from,
                                       std::size_t last) {
    unsigned highest = byte_or_zero(tracks, last);
    const std::uint8_t* cell = tracks.data + from;
    const std::uint8_t* const end = tracks.data + last;
    for (; end - cell > static_cast<std::ptrdiff_t>(4 * kTrackCellSize);
         cell += 4 * kTrackCellSize) {
        highest = std::max(
            {highest, unsigned{cell[0]}, unsigned{cell[3]}, unsigned{cell[6]}, unsigned{cell[9]}});
    }
    for (; cell < end; cell += kTrackCellSize) {
        highest = std::max<unsigned>(highest, cell[0]);
    }
    return highest;
}

#if ZRVN_X86_VECTORS

constexpr std::size_t kCellsAStep = 16;
static_assert(kTrackRows % kCellsAStep == 0);

// The same, sixteen cells a step but the last sixteen, whose last byte the
// file may lack.
ZRVN_SSSE3 unsigned highest_note_index_sixteen_at_a_time(const ModuleBytes& tracks,
                                                         std::size_t from, std::size_t last) {
    const ThreeByteGatherer gatherer;
    constexpr std::size_t kStepSize = kCellsAStep * kTrackCellSize;
    const std::size_t tail = last + kTrackCellSize - kStepSize;
    __m128i highest = _mm_setzero_si128();
    for (const std::uint8_t* cells = tracks.data + from; cells < tracks.data + tail;
         cells += kStepSize) {
        const SixteenCells sixteen = load_sixteen_cells(cells);
        highest = _mm_max_epu8(highest, gatherer.byte(sixteen, 0));
    }
    highest = _mm_max_epu8(highest, _mm_srli_si128(highest, 8));
    highest = _mm_max_epu8(highest, _mm_srli_si128(highest, 4));
    highest = _mm_max_epu8(highest, _mm_srli_si128(highest, 2));
    highest = _mm_max_epu8(highest, _mm_srli_si128(highest, 1));
    const auto lanes = static_cast<unsigned>(_mm_cvtsi128_si32(highest)) & 0xFFU;
    return std::max(lanes, highest_note_index_one_by_one(tracks, tail, last));
}

unsigned highest_note_index(const ModuleBytes& tracks, std::size_t last) {
    return has_ssse3() ? highest_note_index_sixteen_at_a_time(tracks, kTracksOffset, last)
                       : highest_note_index_one_by_one(tracks, kTracksOffset, last);
}

#else

unsigned highest_note_index(const ModuleBytes& tracks, std::size_t last) {
    return highest_note_index_one_by_one(tracks, kTracksOffset, last);
}

#endif

// The test reads each track's note bytes up to the last track's last row,
// past what it asks the file to hold by one byte: that byte reads 0 where
// the file ends.
bool is_kefrens_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kTracksOffset);
    if (head.size < kTracksOffset || head.data[0] != 'M' || head.data[1] != '.' ||
        head.data[kMarkOffset] != 'a') {
        return false;
    }
    for (std::size_t sample = 0; sample < kSamples; ++sample) {
        if (head.data[kHeadersOffset + kHeaderSize * sample + kVolumeInHeader] > kLoudestVolume) {
            return false;
        }
    }
    // Every byte of the position list counts here, not only a position's
    // first.
    std::size_t at = kPositionsOffset;
    unsigned highest = 0;
    while (at < kTracksOffset && head.data[at] != kEndOfSong) {
        highest = std::max<unsigned>(highest, head.data[at]);
        ++at;
    }
    if (at == kTracksOffset || highest == 0) {
        return false;
    }
    const std::size_t asked = track_offset(highest) + kTrackSize - kTrackCellSize;
    if (!module.holds(asked)) {
        return false;
    }
    const ModuleBytes tracks = module.reach(asked + 1);
    return highest_note_index(tracks, asked) <= kHighestNoteIndex;
}

// A track's command byte as the MOD's b2: the sample number and the
// command, Kefrens' volume slide D the MOD's A.
constexpr std::array<std::uint8_t, 256> make_mod_commands() {
    std::array<std::uint8_t, 256> commands{};
    for (std::size_t byte = 0; byte < commands.size(); ++byte) {
        commands[byte] = static_cast<std::uint8_t>((byte & 0x0F) == 0x0D ? byte - 3 : byte);
    }
    return commands;
}

constexpr std::array<std::uint8_t, 256> kModCommands = make_mod_commands();

// The header's lengths are in bytes; no loop is a loop start of 0. A loop
// start past the length gives the length the depacker's sum gives, cut to
// 16 bits.
bool put_sample_headers(const ModuleBytes& file, RebuiltModule& module, std::size_t& sample_bytes) {
    for (std::size_t sample = 0; sample < kSamples; ++sample) {
        const std::size_t header = kHeadersOffset + kHeaderSize * sample;
        const int length = static_cast<int>(big_endian_16(file, header + kLengthInHeader));
        const int loop_start = static_cast<int>(big_endian_16(file, header + kLoopStartInHeader));
        const int after_loop_start = length - loop_start;
        const int loop_length = after_loop_start != length ? after_loop_start / 2 : 1;
        sample_bytes += static_cast<std::size_t>(length);
        if (!module.put_zeros(kSampleNameSize) ||
            !module.put_big_endian_16(static_cast<unsigned>(length / 2)) || !module.put(0) ||
            !module.put(file.data[header + kVolumeInHeader]) ||
            !module.put_big_endian_16(static_cast<unsigned>(loop_start / 2)) ||
            !module.put_big_endian_16(static_cast<unsigned>(loop_length) & 0xFFFFU)) {
            return false;
        }
    }
    // The MOD's other 16 samples: empty, a loop of one word.
    for (std::size_t sample = kSamples; sample < kSampleCount; ++sample) {
        if (!module.put_zeros(kSampleHeaderSize - 1) || !module.put(1)) {
            return false;
        }
    }
    return true;
}

struct Song {
    std::array<std::uint32_t, kMostPositions> tracks;  // a position's four, b0 the first
    std::size_t positions;
    unsigned highest_track;
};

// The positions up to the one whose first track is 0xFF, at most 128.
Song read_song(const ModuleBytes& file) {
    Song song{};
    while (song.positions < kMostPositions) {
        const std::uint8_t* position = file.data + kPositionsOffset + 4 * song.positions;
        if (position[0] == kEndOfSong) {
            break;
        }
        song.tracks[song.positions] = cell_word(position);
        for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
            song.highest_track = std::max<unsigned>(song.highest_track, position[channel]);
        }
        ++song.positions;
    }
    return song;
}

// The MOD's patterns: each set of four tracks once, numbered as the song
// first plays them. The order table names them, zeros after the song.
struct Patterns {
    std::array<std::uint8_t, kOrderTableSize> order;
    std::array<std::uint32_t, kMostPositions> tracks;
    std::size_t count;
};

Patterns number_patterns(const Song& song) {
    Patterns patterns{};
    for (std::size_t position = 0; position < song.positions; ++position) {
        const std::uint32_t* const first = patterns.tracks.data();
        const std::uint32_t* const last = first + patterns.count;
        const std::uint32_t* const found = std::find(first, last, song.tracks[position]);
        if (found == last) {
            patterns.tracks[patterns.count++] = song.tracks[position];
        }
        patterns.order[position] = static_cast<std::uint8_t>(found - first);
    }
    return patterns;
}

// The period bytes of each note index as they stand in a cell word, with
// bit 7 (the sample's bit 7, which no Kefrens cell sets) marking an index
// past the row: OR'd together, the words tell damage with one test after
// the loop.
constexpr std::uint32_t kPastTheRow = 0x80;

constexpr std::array<std::uint32_t, 256> make_marked_note_words() {
    std::array<std::uint32_t, 256> words = kNoteIndexWords;
    for (std::size_t index = kNoteIndices; index < words.size(); ++index) {
        words[index] = kPastTheRow;
    }
    return words;
}

constexpr std::array<std::uint32_t, 256> kMarkedNoteWords = make_marked_note_words();

inline std::uint32_t track_cell_word(const std::uint8_t* cell) {
    return kMarkedNoteWords[cell[0]] | (std::uint32_t{kModCommands[cell[1]]} << 16) |
           (std::uint32_t{cell[2]} << 24);
}

// A pattern from its four tracks, a track a channel, four rows a step.
// False for a note index past the row, which the depacker refuses.
bool put_pattern_one_by_one(const ModuleBytes& file, std::uint32_t tracks, std::uint8_t* pattern) {
    constexpr std::size_t kRowSize = kStandardChannels * kCellSize;
    std::uint32_t marks = 0;
    for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
        const std::uint8_t* cell = file.data + track_offset((tracks >> (8 * channel)) & 0xFFU);
        const std::uint8_t* const end = cell + kTrackSize;
        std::uint8_t* out = pattern + kCellSize * channel;
        for (; cell < end; cell += 4 * kTrackCellSize, out += 4 * kRowSize) {
            const std::uint32_t words[4] = {track_cell_word(cell),
                                            track_cell_word(cell + kTrackCellSize),
                                            track_cell_word(cell + 2 * kTrackCellSize),
                                            track_cell_word(cell + 3 * kTrackCellSize)};
            marks |= words[0] | words[1] | words[2] | words[3];
            put_cell_word(out, words[0]);
            put_cell_word(out + kRowSize, words[1]);
            put_cell_word(out + 2 * kRowSize, words[2]);
            put_cell_word(out + 3 * kRowSize, words[3]);
        }
    }
    return (marks & kPastTheRow) == 0;
}

#if ZRVN_X86_VECTORS

// The period's bytes of note indices 0..47 as three tables of 16 for
// shuffles; 37 up are past the row and read 0 (the damage is told apart).
struct alignas(16) PeriodBytes {
    std::array<std::uint8_t, 48> high;
    std::array<std::uint8_t, 48> low;
};

constexpr PeriodBytes make_period_bytes() {
    PeriodBytes bytes{};
    for (std::size_t index = 0; index < kNoteIndices; ++index) {
        bytes.high[index] = static_cast<std::uint8_t>(kNoteIndexPeriods[index] >> 8);
        bytes.low[index] = static_cast<std::uint8_t>(kNoteIndexPeriods[index] & 0xFF);
    }
    return bytes;
}

alignas(16) inline constexpr PeriodBytes kPeriodBytes = make_period_bytes();

// A byte of the periods of sixteen note indices: each third of the table
// shuffled by the indices that fall in it (the others, saturated past 0x7F,
// shuffle in 0).
ZRVN_SSSE3 inline __m128i period_byte(const std::array<std::uint8_t, 48>& table,
                                      const __m128i (&in_third)[3]) {
    __m128i byte = _mm_setzero_si128();
    for (std::size_t third = 0; third < 3; ++third) {
        const __m128i part =
            _mm_load_si128(reinterpret_cast<const __m128i*>(table.data() + 16 * third));
        byte = _mm_or_si128(byte, _mm_shuffle_epi8(part, in_third[third]));
    }
    return byte;
}

// Four cells of a vector to four rows of the pattern, one channel's.
ZRVN_SSSE3 inline void put_four_rows(__m128i cells, std::uint8_t* out) {
    constexpr std::size_t kRowSize = kStandardChannels * kCellSize;
    for (std::size_t row = 0; row < 4; ++row) {
        put_cell_word(out + kRowSize * row, static_cast<std::uint32_t>(_mm_cvtsi128_si32(cells)));
        cells = _mm_srli_si128(cells, 4);
    }
}

// The same, sixteen rows of a track a step: the cells' three bytes gathered
// by shuffles, the periods shuffled from the tables, the command D made A,
// and the four bytes of each cell interleaved.
ZRVN_SSSE3 bool put_pattern_sixteen_at_a_time(const ModuleBytes& file, std::uint32_t tracks,
                                              std::uint8_t* pattern) {
    constexpr std::size_t kRowSize = kStandardChannels * kCellSize;
    const ThreeByteGatherer gatherer;
    const __m128i sixteen = _mm_set1_epi8(16);
    const __m128i below_the_sign = _mm_set1_epi8(0x70);
    const __m128i low_half = _mm_set1_epi8(0x0F);
    const __m128i volume_slide = _mm_set1_epi8(0x0D);
    const __m128i d_to_a = _mm_set1_epi8(3);
    __m128i highest = _mm_setzero_si128();
    for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
        const std::uint8_t* cells = file.data + track_offset((tracks >> (8 * channel)) & 0xFFU);
        std::uint8_t* out = pattern + kCellSize * channel;
        for (std::size_t step = 0; step < kTrackRows / kCellsAStep;
             ++step, cells += kCellsAStep * kTrackCellSize, out += kCellsAStep * kRowSize) {
            const SixteenCells track = load_sixteen_cells(cells);
            const __m128i index = gatherer.byte(track, 0);
            __m128i command = gatherer.byte(track, 1);
            const __m128i parameter = gatherer.byte(track, 2);
            highest = _mm_max_epu8(highest, index);
            const __m128i less_16 = _mm_sub_epi8(index, sixteen);
            const __m128i in_third[3] = {
                _mm_adds_epu8(index, below_the_sign), _mm_adds_epu8(less_16, below_the_sign),
                _mm_adds_epu8(_mm_sub_epi8(less_16, sixteen), below_the_sign)};
            const __m128i high = period_byte(kPeriodBytes.high, in_third);
            const __m128i low = period_byte(kPeriodBytes.low, in_third);
            const __m128i slides = _mm_cmpeq_epi8(_mm_and_si128(command, low_half), volume_slide);
            command = _mm_sub_epi8(command, _mm_and_si128(slides, d_to_a));
            const __m128i period_words[2] = {_mm_unpacklo_epi8(high, low),
                                             _mm_unpackhi_epi8(high, low)};
            const __m128i command_words[2] = {_mm_unpacklo_epi8(command, parameter),
                                              _mm_unpackhi_epi8(command, parameter)};
            for (std::size_t half = 0; half < 2; ++half) {
                put_four_rows(_mm_unpacklo_epi16(period_words[half], command_words[half]),
                              out + 8 * kRowSize * half);
                put_four_rows(_mm_unpackhi_epi16(period_words[half], command_words[half]),
                              out + 8 * kRowSize * half + 4 * kRowSize);
            }
        }
    }
    // Any index from 37 up leaves something when 36 is subtracted.
    const __m128i past = _mm_subs_epu8(highest, _mm_set1_epi8(kHighestNoteIndex));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(past, _mm_setzero_si128())) == 0xFFFF;
}

bool put_pattern(const ModuleBytes& file, std::uint32_t tracks, std::uint8_t* pattern) {
    return has_ssse3() ? put_pattern_sixteen_at_a_time(file, tracks, pattern)
                       : put_pattern_one_by_one(file, tracks, pattern);
}

#else

bool put_pattern(const ModuleBytes& file, std::uint32_t tracks, std::uint8_t* pattern) {
    return put_pattern_one_by_one(file, tracks, pattern);
}

#endif

bool rebuild_kefrens(const ModuleBytes& file, UnpackedBytes& bytes) {
    RebuiltModule module(bytes);
    if (file.size < kTracksOffset) {
        return false;
    }
    const Song song = read_song(file);
    const Patterns patterns = number_patterns(song);
    // Every track a pattern plays must be whole in the file.
    for (std::size_t pattern = 0; pattern < patterns.count; ++pattern) {
        for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
            if (track_offset(((patterns.tracks[pattern] >> (8 * channel)) & 0xFFU) + 1) >
                file.size) {
                return false;
            }
        }
    }
    if (patterns.count == 0) {
        return false;  // a song of no positions
    }
    module.reserve(kPatternDataOffset + kFourChannelPatternSize * patterns.count +
                   (file.size - kTracksOffset));
    std::size_t sample_bytes = 0;
    if (!module.put(file.data + kTitleOffset, kKefrensTitleSize) ||
        !module.put_zeros(kTitleSize - kKefrensTitleSize) ||
        !put_sample_headers(file, module, sample_bytes) ||
        !module.put(static_cast<std::uint8_t>(song.positions)) || !module.put(0x7F) ||
        !module.put(patterns.order.data(), patterns.order.size()) || !module.put_signature()) {
        return false;
    }
    std::uint8_t* out = module.extend(kFourChannelPatternSize * patterns.count);
    if (out == nullptr) {
        return false;
    }
    for (std::size_t pattern = 0; pattern < patterns.count; ++pattern) {
        if (!put_pattern(file, patterns.tracks[pattern], out + kFourChannelPatternSize * pattern)) {
            return false;
        }
    }
    // The sample data follows the highest track any position names.
    const std::size_t samples = track_offset(std::size_t{song.highest_track} + 1);
    return module.put_sample_data(file, samples, sample_bytes);
}

}  // namespace

const FormatEntry kKefrensSoundMachine =
    packed_mod_entry(is_kefrens_module, kIsKefrensSoundMachine, rebuild_kefrens);

}  // namespace zrvn
