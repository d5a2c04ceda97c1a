#include "formats/packed/the_dark_demon.hpp"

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

constexpr std::size_t kSongLength = 0;
constexpr std::size_t kOrderTable = 2;
constexpr std::size_t kRecords = kOrderTable + kOrderTableSize;
// A record: the sample's address, its length in words, the finetune, the
// volume, the loop's address and its length in words.
constexpr std::size_t kRecordSize = 14;
constexpr std::size_t kLengthWord = 4;
constexpr std::size_t kFinetuneByte = 6;
constexpr std::size_t kVolumeByte = 7;
constexpr std::size_t kLoopAddress = 8;
constexpr std::size_t kLoopLengthWord = 12;
constexpr std::size_t kSampleData = kRecords + kSampleCount * kRecordSize;
static_assert(kSampleData == 564);
constexpr std::int64_t kMostSampleBytes = std::int64_t{kSampleCount} * 0xFFFF;
constexpr unsigned kHighestNoteByte = 2 * kNotesPerRow;
constexpr unsigned kPositionJump = 0x0B;

// The addresses are read as signed numbers: one from 2 GiB up is below
// the file's start.
std::int64_t address_at(const ModuleBytes& bytes, std::size_t at) {
    return static_cast<std::int32_t>(big_endian_32(bytes, at));
}

// The sample data's bytes; -1 where a record is not the packer's.
std::int64_t sample_bytes_of_records(const ModuleBytes& head) {
    std::int64_t bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t at = kRecords + sample * kRecordSize;
        const std::int64_t start = address_at(head, at);
        const std::int64_t loop = address_at(head, at + kLoopAddress);
        const std::int64_t size = 2 * std::int64_t{big_endian_16(head, at + kLengthWord)};
        // The loop's length is added in words to a distance in bytes.
        const std::int64_t loop_words = big_endian_16(head, at + kLoopLengthWord);
        if (head.data[at + kVolumeByte] > kLoudestVolume ||
            start < static_cast<std::int64_t>(kSampleData) || loop < start || loop - start > size ||
            loop - start + loop_words > size + 2) {
            return -1;
        }
        bytes += size;
    }
    return bytes > 2 && bytes <= kMostSampleBytes ? bytes : -1;
}

// A cell: b0 the sample number, b1 twice the note index, b2 the command in
// its low half, b3 the parameter. The test takes no position jump.
// The highest parameter the test takes by command: 0x40 for a volume or a
// pattern break; a position jump is refused apart.
constexpr std::array<std::uint8_t, 16> kHighestParameter = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0x40, 0xFF, 0xFF};

bool are_cells_one_by_one(const std::uint8_t* cell, std::size_t count) {
    unsigned bad = 0;
    for (const std::uint8_t* const end = cell + count * kCellSize; cell < end; cell += kCellSize) {
        const unsigned command = cell[2] & 0x0FU;
        bad |= static_cast<unsigned>(cell[0] > kSampleCount) |
               static_cast<unsigned>(cell[1] > kHighestNoteByte) | (cell[1] & 1U) |
               static_cast<unsigned>(command == kPositionJump) |
               static_cast<unsigned>(cell[3] > kHighestParameter[command]);
    }
    return bad == 0;
}

#if ZRVN_X86_VECTORS

// The limits and bits each step tests four cells with.
struct CellTests {
    __m128i parameter_limits;
    __m128i lane_limits;
    __m128i other_lanes;
    __m128i command_bits;
    __m128i position_jump;
    __m128i odd_note;
};

// Four cells: each byte tested against its lane's limit, the parameter's
// picked by a shuffle of b2's command moved into b3's lane (a byte over
// its limit leaves something when the limit is subtracted, saturating);
// an odd note byte and a position jump tested apart.
ZRVN_SSSE3 inline __m128i four_cells_over(const std::uint8_t* at, const CellTests& tests) {
    const __m128i cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i command = _mm_and_si128(cells, tests.command_bits);
    const __m128i parameter_limit = _mm_or_si128(
        _mm_shuffle_epi8(tests.parameter_limits, _mm_slli_epi32(command, 8)), tests.other_lanes);
    const __m128i limit = _mm_min_epu8(parameter_limit, tests.lane_limits);
    return _mm_or_si128(
        _mm_or_si128(_mm_subs_epu8(cells, limit), _mm_cmpeq_epi32(command, tests.position_jump)),
        _mm_and_si128(cells, tests.odd_note));
}

// Eight cells a step: a pattern holds a multiple of eight.
ZRVN_SSSE3 bool are_cells_eight_at_a_time(const std::uint8_t* cell, std::size_t count) {
    const CellTests tests{
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHighestParameter.data())),
        _mm_set1_epi32(static_cast<int>(0xFFFF0000U | (kHighestNoteByte << 8) |
                                        static_cast<unsigned>(kSampleCount))),
        _mm_set1_epi32(0x00FFFFFF),
        _mm_set1_epi32(0x000F0000),
        _mm_set1_epi32(static_cast<int>(kPositionJump << 16)),
        _mm_set1_epi32(0x00000100)};
    __m128i over = _mm_setzero_si128();
    for (const std::uint8_t* const end = cell + count * kCellSize; cell < end;
         cell += 8 * kCellSize) {
        over = _mm_or_si128(over, _mm_or_si128(four_cells_over(cell, tests),
                                               four_cells_over(cell + 4 * kCellSize, tests)));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) == 0xFFFF;
}

#endif

// `count` is whole patterns' cells.
bool are_cells(const std::uint8_t* cell, std::size_t count) {
#if ZRVN_X86_VECTORS
    if (has_ssse3()) {
        return are_cells_eight_at_a_time(cell, count);
    }
#endif
    return are_cells_one_by_one(cell, count);
}

bool is_the_dark_demon_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kSampleData);
    if (head.size < kSampleData) {
        return false;
    }
    const unsigned song_length = head.data[kSongLength];
    if (song_length == 0 || song_length >= kFirstOrderMarker) {
        return false;
    }
    unsigned highest = 0;
    for (std::size_t entry = 0; entry < kOrderTableSize; ++entry) {
        const unsigned pattern = head.data[kOrderTable + entry];
        if (pattern >= kFirstOrderMarker || (entry >= song_length && pattern != 0)) {
            return false;
        }
        highest = std::max(highest, pattern);
    }
    const std::int64_t sample_bytes = sample_bytes_of_records(head);
    if (sample_bytes < 0) {
        return false;
    }
    const std::size_t cells = (std::size_t{highest} + 1) * kCellsPerFourChannelPattern;
    const std::size_t end =
        kSampleData + static_cast<std::size_t>(sample_bytes) + cells * kCellSize;
    const ModuleBytes bytes = module.reach(end);
    return bytes.size >= end &&
           are_cells(bytes.data + kSampleData + static_cast<std::size_t>(sample_bytes), cells);
}

bool rebuild_the_dark_demon(const ModuleBytes& file, UnpackedBytes& bytes) {
    if (file.size < kSampleData) {
        return false;
    }
    const std::size_t patterns = highest_order_entry(file.data + kOrderTable) + 1;
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        sample_bytes +=
            2 * std::size_t{big_endian_16(file, kRecords + sample * kRecordSize + kLengthWord)};
    }
    const std::size_t cells_at = kSampleData + sample_bytes;
    if (cells_at > file.size || patterns * kFourChannelPatternSize > file.size - cells_at) {
        return false;
    }
    RebuiltModule module(bytes);
    module.reserve(kPatternDataOffset + patterns * kFourChannelPatternSize + sample_bytes);
    std::uint8_t* const head = put_module_head(module);
    if (head == nullptr) {
        return false;
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::uint8_t* const record = file.data + kRecords + sample * kRecordSize;
        // The loop's start in words from the sample's, kept to 16 bits.
        const std::uint32_t distance = big_endian_32(record + kLoopAddress) - big_endian_32(record);
        put_header_fields(head, sample,
                          HeaderFields{big_endian_16(record + kLengthWord), record[kFinetuneByte],
                                       record[kVolumeByte], distance / 2,
                                       big_endian_16(record + kLoopLengthWord)});
    }
    std::memcpy(head + kSongLengthOffset, file.data + kSongLength, kRecords);
    std::uint8_t* out = module.extend(patterns * kFourChannelPatternSize);
    if (out == nullptr) {
        return false;
    }
    // b0's high half and b3 stay, b2's command too; b0's low half goes
    // above it, and the note becomes a period: none for an index past the
    // row, as the depacker leaves it.
    const std::uint8_t* const end = file.data + cells_at + patterns * kFourChannelPatternSize;
    for (const std::uint8_t* cell = file.data + cells_at; cell < end;
         cell += kCellSize, out += kCellSize) {
        const std::uint32_t word = cell_word(cell);
        put_cell_word(
            out, (word & 0xFF0F00F0U) | ((word & 0x0FU) << 20) | kNoteIndexWords[cell[1] >> 1]);
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t at = kRecords + sample * kRecordSize;
        const std::size_t size = 2 * std::size_t{big_endian_16(file, at + kLengthWord)};
        const std::int64_t from = address_at(file, at);
        if (size == 0) {
            continue;
        }
        // An address or data past the file's end is damage.
        if (from < 0 || static_cast<std::uint64_t>(from) > file.size ||
            !module.put_sample_data(file, static_cast<std::size_t>(from), size)) {
            return false;
        }
    }
    return true;
}

}  // namespace

const FormatEntry kTheDarkDemon =
    packed_mod_entry(is_the_dark_demon_module, kIsTheDarkDemon, rebuild_the_dark_demon);

}  // namespace zrvn
