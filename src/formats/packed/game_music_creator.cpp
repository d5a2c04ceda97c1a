#include "formats/packed/game_music_creator.hpp"

#include <algorithm>
#include <array>
#include <cstring>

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

bool are_cells(const std::uint8_t* cell, std::size_t count, unsigned song_length) {
    // The highest parameter the test takes by command: a volume's 0x40, a
    // pattern break's 99, a position jump's one past the song, the
    // filter's 1.
    std::array<unsigned, 16> highest{};
    highest.fill(0xFF);
    highest[3] = 0x40;
    highest[4] = 0x63;
    highest[5] = song_length + 1;
    highest[6] = 1;
    highest[7] = 1;
    unsigned bad = 0;
    for (const std::uint8_t* const end = cell + count * kCellSize; cell < end; cell += kCellSize) {
        bad |= static_cast<unsigned>(cell[3] > highest[cell[2] & 0x0FU]);
    }
    return bad == 0;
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

bool rebuild_game_music_creator(const ModuleBytes& file, UnpackedBytes& bytes) {
    if (file.size < kPatternData) {
        return false;
    }
    RebuiltModule module(bytes);
    std::uint8_t* const head = put_module_head(module);
    if (head == nullptr) {
        return false;
    }
    std::size_t sample_bytes = 0;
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
        sample_bytes += 2 * std::size_t{length};
    }
    head[kSongLengthOffset] = file.data[kSongLength];
    head[kRestartOffset] = 0x7F;
    unsigned highest = 0;
    for (std::size_t position = 0; position < kPositions; ++position) {
        const unsigned pattern = big_endian_16(file, kOrderWords + 2 * position) >> kPositionShift;
        head[kOrderTableOffset + position] = static_cast<std::uint8_t>(pattern);
        highest = std::max(highest, pattern);
    }
    const std::size_t cells_bytes = (std::size_t{highest} + 1) * kFourChannelPatternSize;
    if (cells_bytes > file.size - kPatternData) {
        return false;
    }
    std::uint8_t* out = module.extend(cells_bytes);
    if (out == nullptr) {
        return false;
    }
    const std::uint8_t* const end = file.data + kPatternData + cells_bytes;
    for (const std::uint8_t* cell = file.data + kPatternData; cell < end;
         cell += kCellSize, out += kCellSize) {
        const std::uint32_t word = cell_word(cell);
        put_cell_word(out,
                      (word & 0xFFF0FFFFU) | (std::uint32_t{kModCommand[cell[2] & 0x0FU]} << 16));
    }
    return module.put_sample_data(file, kPatternData + cells_bytes, sample_bytes);
}

}  // namespace

const FormatEntry kGameMusicCreator =
    packed_mod_entry(is_game_music_creator_module, kIsGameMusicCreator, rebuild_game_music_creator);

}  // namespace zrvn
