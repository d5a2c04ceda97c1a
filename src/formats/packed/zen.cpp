#include "formats/packed/zen.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/packed/cell_words.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// The song's offset (32-bit), the highest pattern, the song length; 31
// headers of 16 bytes; the song as each position's pattern offset, ended by
// 0xFFFFFFFF; the patterns, each its cells that are not empty; the sample
// data. Offsets count from the file's start.
constexpr std::size_t kSongOffsetAt = 0;
constexpr std::size_t kHighestPatternAt = 4;
constexpr std::size_t kSongLengthAt = 5;
constexpr std::size_t kHeadersAt = 6;
constexpr std::size_t kHeaderSize = 16;
// A header: 72 times the finetune (a word), a byte unread, the volume, the
// length and the loop length (words), the sample's offset and its loop's.
constexpr std::size_t kFinetuneInHeader = 0;
constexpr unsigned kFinetuneStep = 72;
constexpr std::size_t kVolumeInHeader = 3;
constexpr std::size_t kLengthInHeader = 4;
constexpr std::size_t kLoopLengthInHeader = 6;
constexpr std::size_t kSampleOffsetInHeader = 8;
constexpr std::size_t kLoopOffsetInHeader = 12;
static_assert(kLoopOffsetInHeader + 4 == kHeaderSize);
constexpr std::size_t kHeadersEnd = kHeadersAt + kSampleCount * kHeaderSize;
constexpr std::uint32_t kSongEnd = 0xFFFFFFFF;
// A cell: its place in the pattern (row and channel; 255 the last), the
// note index twice with the sample's bit 4 in bit 0, the sample's low
// bits and the command, the parameter.
constexpr std::size_t kPackedCellSize = 4;
constexpr unsigned kLastCell = 0xFF;
// What the probe bounds.
constexpr std::size_t kProbedHead = kHeadersEnd + 3;
constexpr std::uint32_t kLastSongOffset = 2163190;
constexpr unsigned kLongestSong = 0x7F;
constexpr unsigned kMostPatterns = 128;
constexpr std::uint8_t kRestart = 0x7F;

constexpr std::int64_t signed_32(std::uint32_t value) {
    return value >= 0x80000000U ? std::int64_t{value} - 0x100000000LL : std::int64_t{value};
}

bool has_sane_headers(const std::uint8_t* head, std::int64_t song_at) {
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::uint8_t* header = head + kHeadersAt + sample * kHeaderSize;
        if (header[kVolumeInHeader] > kLoudestVolume ||
            big_endian_16(header + kFinetuneInHeader) % kFinetuneStep != 0 ||
            big_endian_16(header + kLengthInHeader) >= kWordLimit ||
            big_endian_16(header + kLoopLengthInHeader) >= kWordLimit ||
            signed_32(big_endian_32(header + kSampleOffsetInHeader)) < song_at) {
            return false;
        }
    }
    return true;
}

bool is_zen_module(ModuleInFile& module) {
    ModuleBytes head = module.reach(kProbedHead);
    if (head.size < kProbedHead) {
        return false;
    }
    const std::uint32_t song_at = big_endian_32(head.data + kSongOffsetAt);
    const unsigned song_length = head.data[kSongLengthAt];
    if (song_at < kHeadersEnd || song_at > kLastSongOffset || song_length == 0 ||
        song_length > kLongestSong || !has_sane_headers(head.data, song_at)) {
        return false;
    }
    const std::size_t song_end = song_at + std::size_t{4} * song_length;
    head = module.reach(song_end + 4);
    return head.size >= song_end + 4 && big_endian_32(head.data + song_end) == kSongEnd;
}

// A cell's second byte as the cell word's b0 and b1: the period and the
// sample's bit 4; kPastTheRow for a note index past the row.
constexpr std::array<std::uint32_t, 256> make_second_byte_words() {
    std::array<std::uint32_t, 256> words{};
    for (unsigned second = 0; second < words.size(); ++second) {
        const unsigned note = (second & 0x7FU) >> 1;
        words[second] =
            (note < kNoteIndices ? kNoteIndexWords[note] : kPastTheRow) | ((second & 1U) << 4);
    }
    return words;
}

constexpr std::array<std::uint32_t, 256> kSecondByteWords = make_second_byte_words();

// A pattern's cells from `at` into `out`, cleared before, to its last;
// false where they pass the file's end or a note passes the row. The cells
// the file holds are read without a test of its end, and a note past the
// row gathered for one test at the last.
bool decode_pattern(const ModuleBytes& file, std::size_t at, std::uint8_t* out) {
    if (at > file.size) {
        return false;
    }
    const std::uint8_t* in = file.data + at;
    const std::uint8_t* const end = in + (file.size - at) / kPackedCellSize * kPackedCellSize;
    std::uint32_t gathered = 0;
    for (; in != end; in += kPackedCellSize) {
        // The place, then b2 and b3 stay where they are.
        const std::uint32_t bytes = load_cell_word(in);
        const unsigned place = bytes & 0xFFU;
        const std::uint32_t word = kSecondByteWords[(bytes >> 8) & 0xFFU] | (bytes & 0xFFFF0000U);
        gathered |= word;
        store_cell_word(out + kCellSize * place, word);
        if (place == kLastCell) {
            return (gathered & kPastTheRow) == 0;
        }
    }
    return false;
}

// The MOD's sample headers from the file's; the sample data's offset, the
// lowest of the samples' (-1 where it is below the file's start).
std::int64_t write_headers(const ModuleBytes& file, std::uint8_t* head, std::size_t& bytes) {
    std::int64_t lowest = 999999;
    bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::uint8_t* header = file.data + kHeadersAt + sample * kHeaderSize;
        std::uint8_t* const out = head + sample_header_offset(sample);
        std::memcpy(out + kLengthInSampleHeader, header + kLengthInHeader, 2);
        bytes += 2 * std::size_t{big_endian_16(header + kLengthInHeader)};
        // Kept to a byte, as the depacker keeps it.
        out[kFinetuneInSampleHeader] =
            static_cast<std::uint8_t>(big_endian_16(header + kFinetuneInHeader) / kFinetuneStep);
        out[kVolumeInSampleHeader] = header[kVolumeInHeader];
        const std::uint32_t start = big_endian_32(header + kSampleOffsetInHeader);
        lowest = std::min(lowest, signed_32(start));
        // The loop's offset less the sample's, halved, unsigned as the
        // depacker computes it, kept to a word.
        put_big_endian_16(out + kLoopStartInSampleHeader,
                          ((big_endian_32(header + kLoopOffsetInHeader) - start) / 2) & 0xFFFF);
        std::memcpy(out + kLoopLengthInSampleHeader, header + kLoopLengthInHeader, 2);
    }
    return lowest;
}

bool rebuild_zen(const ModuleBytes& file, UnpackedBytes& bytes) {
    if (file.size < kHeadersEnd) {
        return false;
    }
    const std::size_t song_at = big_endian_32(file.data + kSongOffsetAt);
    const unsigned highest = file.data[kHighestPatternAt];
    const unsigned song_length = file.data[kSongLengthAt];
    if (highest >= kMostPatterns || song_length >= kMostPatterns || song_at > file.size ||
        (file.size - song_at) / 4 < song_length) {
        return false;
    }
    std::uint8_t head[kSignatureOffset] = {};
    std::size_t sample_bytes = 0;
    const std::int64_t samples_at = write_headers(file, head, sample_bytes);
    head[kSongLengthOffset] = static_cast<std::uint8_t>(song_length);
    head[kRestartOffset] = kRestart;
    // The song's offsets numbered in the order each first appears.
    std::uint8_t* const order = head + kOrderTableOffset;
    std::uint32_t pattern_at[kMostPatterns] = {};
    unsigned distinct = 0;
    for (std::size_t position = 0; position < song_length; ++position) {
        const std::uint32_t at = big_endian_32(file.data + song_at + 4 * position);
        const std::uint32_t* const found = std::find(pattern_at, pattern_at + distinct, at);
        if (found == pattern_at + distinct) {
            pattern_at[distinct++] = at;
        }
        order[position] = static_cast<std::uint8_t>(found - pattern_at);
    }
    const std::size_t patterns = std::size_t{highest} + 1;
    RebuiltModule module(bytes);
    module.reserve(kPatternDataOffset + kFourChannelPatternSize * patterns + sample_bytes);
    if (!module.put(head, sizeof head) || !module.put_signature()) {
        return false;
    }
    std::uint8_t* const cells = module.extend(kFourChannelPatternSize * patterns);
    if (cells == nullptr || samples_at < 0) {
        return false;
    }
    // Cleared a pattern at a time: a memset of them all would cost a byte
    // an instruction.
    for (std::size_t pattern = 0; pattern < patterns; ++pattern) {
        std::memset(cells + kFourChannelPatternSize * pattern, 0, kFourChannelPatternSize);
    }
    // A pattern the song does not name is read from the file's start, as
    // the depacker reads it.
    for (std::size_t pattern = 0; pattern < patterns; ++pattern) {
        if (!decode_pattern(file, pattern_at[pattern], cells + kFourChannelPatternSize * pattern)) {
            return false;
        }
    }
    const auto from = static_cast<std::size_t>(samples_at);
    return module.put_sample_data(file, from, sample_bytes);
}

}  // namespace

const FormatEntry kZenPacker = packed_mod_entry(is_zen_module, kIsZenPacker, rebuild_zen);

}  // namespace zrvn
