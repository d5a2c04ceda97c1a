#include "formats/packed/game_music_creator.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "bytes/processor.hpp"
#include "formats/packed/module_head.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

constexpr std::size_t kSamples = 15;
constexpr std::size_t kRecordSize = 16;
constexpr std::size_t kLengthWord = 4;
constexpr std::size_t kVolumeByte = 7;
constexpr std::size_t kLoopLengthWord = 12;
constexpr std::size_t kSongLength = 243;
constexpr std::size_t kPositions = 100;
constexpr std::size_t kOrderWords = kSongLength + 1;
constexpr std::size_t kPatternData = kOrderWords + 2 * kPositions;
static_assert(kPatternData == 444);
constexpr unsigned kPositionShift = 10;  // a position's word: 1024 times its pattern
constexpr std::size_t kProbedHead = 1024;
// The test reads no cell from 65532 on, where its 64 KiB of the file end.
constexpr std::size_t kTestedBytes = 0x10000 - kCellSize;

// The commands the depacker turns into a MOD's: 3 volume, 4 pattern
// break, 5 position jump, 6 and 7 the filter, 8 speed.
constexpr std::array<std::uint8_t, 16> kModCommand = {0x0, 0x1, 0x2, 0xC, 0xD, 0xB, 0xE, 0xE,
                                                      0xF, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF};

bool are_sample_records(const ModuleBytes& head) {
    unsigned bytes = 0;
    for (std::size_t sample = 0; sample < kSamples; ++sample) {
        const std::size_t at = sample * kRecordSize;
        const unsigned length = 2 * big_endian_16(head, at + kLengthWord);
        if (head.data[at + kVolumeByte] > kLoudestVolume || length >= 2 * kWordLimit ||
            big_endian_16(head, at + kLoopLengthWord) > length) {
            return false;
        }
        bytes += length;
    }
    return bytes > 4;
}

using CommandBytes = std::array<std::uint8_t, 16>;

bool are_cells_one_by_one(const std::uint8_t* cell, std::size_t count,
                          const CommandBytes& highest) {
    unsigned bad = 0;
    for (const std::uint8_t* const end = cell + count * kCellSize; cell < end; cell += kCellSize) {
        bad |= static_cast<unsigned>(cell[3] > highest[cell[2] & 0x0FU]);
    }
    return bad == 0;
}

#if ZRVN_X86_VECTORS

// Four cells a step: each b2's command moved into b3's lane picks that
// lane's limit by a shuffle; a parameter over it leaves something when the
// limit is subtracted, saturating. The other lanes' limits are 0xFF.
ZRVN_SSSE3 bool are_cells_four_at_a_time(const std::uint8_t* cell, std::size_t count,
                                         const CommandBytes& highest) {
    const __m128i limits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(highest.data()));
    const __m128i command_bits = _mm_set1_epi32(0x000F0000);
    const __m128i other_lanes = _mm_set1_epi32(0x00FFFFFF);
    __m128i over = _mm_setzero_si128();
    for (const std::uint8_t* const end = cell + count * kCellSize; cell < end;
         cell += 4 * kCellSize) {
        const __m128i cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cell));
        const __m128i command = _mm_slli_epi32(_mm_and_si128(cells, command_bits), 8);
        const __m128i limit = _mm_or_si128(_mm_shuffle_epi8(limits, command), other_lanes);
        over = _mm_or_si128(over, _mm_subs_epu8(cells, limit));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) == 0xFFFF;
}

#endif

// `count` is whole patterns' cells, a multiple of four.
bool are_cells(const std::uint8_t* cell, std::size_t count, unsigned song_length) {
    // The highest parameter the test takes by command: a volume's 0x40, a
    // pattern break's 99, a position jump's one past the song, the
    // filter's 1.
    CommandBytes highest{};
    highest.fill(0xFF);
    highest[3] = 0x40;
    highest[4] = 0x63;
    highest[5] = static_cast<std::uint8_t>(song_length + 1);
    highest[6] = 1;
    highest[7] = 1;
#if ZRVN_X86_VECTORS
    if (has_ssse3()) {
        return are_cells_four_at_a_time(cell, count, highest);
    }
#endif
    return are_cells_one_by_one(cell, count, highest);
}

bool is_game_music_creator_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kProbedHead);
    if (head.size < kProbedHead) {
        return false;
    }
    const unsigned song_length = head.data[kSongLength];
    if (song_length == 0 || song_length > kPositions) {
        return false;
    }
    unsigned highest = 0;
    for (std::size_t position = 0; position < kPositions; ++position) {
        const unsigned word = big_endian_16(head, kOrderWords + 2 * position);
        if ((word & ((1U << kPositionShift) - 1)) != 0) {
            return false;
        }
        highest = std::max(highest, word >> kPositionShift);
    }
    if (highest == 0 || !are_sample_records(head)) {
        return false;
    }
    // The test first asks for as many bytes as the last position's word
    // names kilobytes, then for every cell of the patterns.
    const std::size_t last_word = big_endian_16(head, kOrderWords + 2 * (kPositions - 1));
    const std::size_t cells = (std::size_t{highest} + 1) * kCellsPerFourChannelPattern;
    const std::size_t end = kPatternData + cells * kCellSize;
    if (end - kCellSize > kTestedBytes ||
        !module.holds(std::max(end, kPatternData + last_word * 1024 + 4 * kPositions + 3))) {
        return false;
    }
    return are_cells(module.reach(end).data + kPatternData, cells, song_length);
}

// b2's command becomes a MOD's; b0, b1, b3 and b2's high half stay.
void convert_cells_one_by_one(const std::uint8_t* cell, const std::uint8_t* end,
                              std::uint8_t* out) {
    for (; cell < end; cell += kCellSize, out += kCellSize) {
        const std::uint32_t word = cell_word(cell);
        put_cell_word(out,
                      (word & 0xFFF0FFFFU) | (std::uint32_t{kModCommand[cell[2] & 0x0FU]} << 16));
    }
}

#if ZRVN_X86_VECTORS

// Four cells a step, the commands by a shuffle: the other lanes' index 0
// picks command 0, which stays 0.
static_assert(kModCommand[0] == 0);

ZRVN_SSSE3 void convert_cells_four_at_a_time(const std::uint8_t* cell, const std::uint8_t* end,
                                             std::uint8_t* out) {
    const __m128i commands = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kModCommand.data()));
    const __m128i command_bits = _mm_set1_epi32(0x000F0000);
    for (; cell < end; cell += 4 * kCellSize, out += 4 * kCellSize) {
        const __m128i cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cell));
        const __m128i command = _mm_shuffle_epi8(commands, _mm_and_si128(cells, command_bits));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_or_si128(_mm_andnot_si128(command_bits, cells), command));
    }
}

#endif

// Whole patterns, a multiple of four cells.
void convert_cells(const std::uint8_t* cell, const std::uint8_t* end, std::uint8_t* out) {
#if ZRVN_X86_VECTORS
    if (has_ssse3()) {
        convert_cells_four_at_a_time(cell, end, out);
        return;
    }
#endif
    convert_cells_one_by_one(cell, end, out);
}

bool rebuild_game_music_creator(const ModuleBytes& file, UnpackedBytes& bytes) {
    if (file.size < kPatternData) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSamples; ++sample) {
        sample_bytes +=
            2 * std::size_t{big_endian_16(file.data + sample * kRecordSize + kLengthWord)};
    }
    unsigned highest = 0;
    for (std::size_t position = 0; position < kPositions; ++position) {
        highest =
            std::max(highest, big_endian_16(file, kOrderWords + 2 * position) >> kPositionShift);
    }
    const std::size_t cells_bytes = (std::size_t{highest} + 1) * kFourChannelPatternSize;
    if (cells_bytes > file.size - kPatternData) {
        return false;
    }
    RebuiltModule module(bytes);
    module.reserve(kPatternDataOffset + cells_bytes + sample_bytes);
    std::uint8_t* const head = put_module_head(module);
    if (head == nullptr) {
        return false;
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        if (sample >= kSamples) {
            put_header_fields(head, sample, HeaderFields{0, 0, 0, 0, 1});
            continue;
        }
        const std::uint8_t* const record = file.data + sample * kRecordSize;
        const unsigned length = big_endian_16(record + kLengthWord);
        const unsigned loop = big_endian_16(record + kLoopLengthWord);
        // The loop runs to the sample's end, its length in words.
        put_header_fields(head, sample,
                          HeaderFields{length, 0, record[kVolumeByte], loop > 2 ? length - loop : 0,
                                       loop > 2 ? loop : 1});
    }
    head[kSongLengthOffset] = file.data[kSongLength];
    head[kRestartOffset] = 0x7F;
    for (std::size_t position = 0; position < kPositions; ++position) {
        head[kOrderTableOffset + position] = static_cast<std::uint8_t>(
            big_endian_16(file, kOrderWords + 2 * position) >> kPositionShift);
    }
    std::uint8_t* const out = module.extend(cells_bytes);
    if (out == nullptr) {
        return false;
    }
    const std::uint8_t* const cells = file.data + kPatternData;
    convert_cells(cells, cells + cells_bytes, out);
    return module.put_sample_data(file, kPatternData + cells_bytes, sample_bytes);
}

}  // namespace

const FormatEntry kGameMusicCreator =
    packed_mod_entry(is_game_music_creator_module, kIsGameMusicCreator, rebuild_game_music_creator);

}  // namespace zrvn
