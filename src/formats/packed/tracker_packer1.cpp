#include "formats/packed/tracker_packer1.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "bytes/module_bytes.hpp"
#include "formats/packed/cell_words.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

constexpr std::size_t kNameSize = 4;
// The module's size and the sample data's offset, big-endian 32-bit.
constexpr std::size_t kModuleSizeAt = 4;
constexpr std::size_t kTitleAt = 8;
constexpr std::size_t kSampleDataAt = kTitleAt + kTitleSize;
// 31 headers: finetune, volume, then length, loop start and loop length
// (big-endian words).
constexpr std::size_t kHeadersAt = kSampleDataAt + 4;
constexpr std::size_t kPackedHeaderSize = 8;
constexpr std::size_t kFinetuneInHeader = 0;
constexpr std::size_t kVolumeInHeader = 1;
constexpr std::size_t kLengthInHeader = 2;
constexpr std::size_t kLoopStartInHeader = 4;
constexpr std::size_t kLoopLengthInHeader = 6;
// The song length less one (16-bit), 128 pattern offsets (32-bit), then
// the patterns, each at its offset less the lowest one.
constexpr std::size_t kSongLengthAt = kHeadersAt + kSampleCount * kPackedHeaderSize;
constexpr std::size_t kPatternOffsetsAt = kSongLengthAt + 2;
constexpr std::size_t kPatternOffsetSize = 4;
constexpr std::size_t kPatternsAt = kPatternOffsetsAt + kOrderTableSize * kPatternOffsetSize;
constexpr std::size_t kProbedSize = 1024;
constexpr std::uint32_t kSmallestModule = kPatternsAt;
constexpr std::uint32_t kLargestModule = 2129178;
constexpr unsigned kLongestSong = 128;
constexpr unsigned kLongestByteLength = 0xFFFF;
constexpr std::uint8_t kRestart = 0x7F;

// A cell's first byte: 0xC0 an empty cell, 0x80..0xBF an effect (its
// command in bits 2-5) and the parameter, else the note index in bits 1-6,
// the sample's bit 4 in bit 0, then the sample's low half and the command,
// then the parameter.
constexpr unsigned kEmptyCell = 0xC0;
constexpr unsigned kEffectOnly = 0x80;

bool has_sane_headers(const ModuleBytes& head) {
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t header = kHeadersAt + sample * kPackedHeaderSize;
        if (head.data[header + kFinetuneInHeader] > kHighestFinetuneByte ||
            head.data[header + kVolumeInHeader] > kLoudestVolume) {
            return false;
        }
    }
    return true;
}

bool has_sane_lengths(const ModuleBytes& head) {
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t header = kHeadersAt + sample * kPackedHeaderSize;
        const unsigned length = 2 * big_endian_16(head, header + kLengthInHeader);
        const unsigned start = 2 * big_endian_16(head, header + kLoopStartInHeader);
        const unsigned loop = 2 * big_endian_16(head, header + kLoopLengthInHeader);
        if (length > kLongestByteLength || start > kLongestByteLength ||
            loop > kLongestByteLength || start + loop > length + 2 || (start != 0 && loop == 0)) {
            return false;
        }
    }
    return true;
}

bool is_tracker_packer1_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kProbedSize);
    if (head.size < kProbedSize || !starts_with(head, 0, "MEXX", kNameSize)) {
        return false;
    }
    const std::uint32_t size = big_endian_32(head, kModuleSizeAt);
    if (size < kSmallestModule || size > kLargestModule || !has_sane_headers(head)) {
        return false;
    }
    // The depacker's test takes the offset as signed: one from 2^31 up
    // passes, and its seek then fails.
    const auto sample_data = static_cast<std::int32_t>(big_endian_32(head, kSampleDataAt));
    if (sample_data == 0 || sample_data > static_cast<std::int32_t>(size) ||
        !has_sane_lengths(head)) {
        return false;
    }
    return big_endian_16(head, kSongLengthAt) + 1 <= kLongestSong;
}

// A note cell's first byte as the cell word's b0 and b1: the period and
// the sample's bit 4. (0xC0 and the effects' bytes are never looked up.)
constexpr std::array<std::uint32_t, 256> make_first_byte_words() {
    std::array<std::uint32_t, 256> words{};
    for (unsigned first = 0; first < words.size(); ++first) {
        const unsigned index = first >> 1;
        words[first] =
            (index < kNoteIndices ? kNoteIndexWords[index] : kPastTheRow) | ((first & 1U) << 4);
    }
    return words;
}

constexpr std::array<std::uint32_t, 256> kFirstByteWords = make_first_byte_words();

// The most bytes a pattern reads: three a cell.
constexpr std::size_t kLongestPattern = 3 * kCellsPerFourChannelPattern;

// 256 cells from `at` into `out`. The offset past the last, 0 where they
// read past the file (tested only where `kBounded`: the pattern might
// reach the end) or hold a note past the row. The bounds are kept in
// locals: a cell written could alias `file` itself.
template <bool kBounded>
std::size_t decode_pattern(const std::uint8_t* const data, const std::size_t size, std::size_t at,
                           std::uint8_t* out) {
    const std::uint8_t* in = data + at;
    const std::uint8_t* const end = data + size;
    std::uint32_t gathered = 0;
    for (std::uint8_t* cell = out; cell < out + kFourChannelPatternSize; cell += kCellSize) {
        if (kBounded && in == end) {
            return 0;
        }
        const unsigned first = *in++;
        if (first < kEffectOnly || first > kEmptyCell) {
            // A note cell, the most frequent: the second byte is b2 as it
            // stands, the third the parameter.
            if (kBounded && end - in < 2) {
                return 0;
            }
            const std::uint32_t rest = in[0] | (std::uint32_t{in[1]} << 8);
            const std::uint32_t word = kFirstByteWords[first] | (rest << 16);
            in += 2;
            gathered |= word;
            store_cell_word(cell, word);
        } else if (first == kEmptyCell) {
            store_cell_word(cell, 0);
        } else {
            if (kBounded && in == end) {
                return 0;
            }
            store_cell_word(cell, (((first >> 2) & 0x0FU) << 16) | (std::uint32_t{*in++} << 24));
        }
    }
    return (gathered & kPastTheRow) == 0 ? static_cast<std::size_t>(in - data) : 0;
}

std::size_t decode_pattern(const ModuleBytes& file, std::size_t at, std::uint8_t* out) {
    if (at >= file.size) {
        return 0;
    }
    if (file.size - at >= kLongestPattern) {
        return decode_pattern<false>(file.data, file.size, at, out);
    }
    return decode_pattern<true>(file.data, file.size, at, out);
}

// The MOD's header to its order table: the title, the headers without
// names, the song length and the restart byte.
void write_head(const ModuleBytes& file, unsigned song_length, std::uint8_t* head) {
    std::memcpy(head, file.data + kTitleAt, kTitleSize);
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        std::uint8_t* const out = head + sample_header_offset(sample);
        const std::uint8_t* header = file.data + kHeadersAt + sample * kPackedHeaderSize;
        out[kLengthInSampleHeader] = header[kLengthInHeader];
        out[kLengthInSampleHeader + 1] = header[kLengthInHeader + 1];
        out[kFinetuneInSampleHeader] = header[kFinetuneInHeader];
        out[kVolumeInSampleHeader] = header[kVolumeInHeader];
        std::memcpy(out + kLoopStartInSampleHeader, header + kLoopStartInHeader, 4);
    }
    head[kSongLengthOffset] = static_cast<std::uint8_t>(song_length);
    head[kRestartOffset] = kRestart;
}

// The patterns are numbered in the order the song first names their
// offsets, as the depacker numbers them.
bool rebuild_tracker_packer1(const ModuleBytes& file, UnpackedBytes& bytes) {
    const unsigned song_length = big_endian_16(file, kSongLengthAt) + 1;
    if (song_length > kLongestSong ||
        kPatternOffsetsAt + kPatternOffsetSize * song_length > file.size) {
        return false;
    }
    std::uint32_t offsets[kOrderTableSize] = {};
    std::uint8_t head[kSignatureOffset] = {};
    std::uint8_t* const order = head + kOrderTableOffset;
    std::size_t patterns = 0;
    std::uint32_t lowest = 0xFFFFFFFFU;
    for (std::size_t position = 0; position < song_length; ++position) {
        const std::uint32_t offset =
            big_endian_32(file.data + kPatternOffsetsAt + kPatternOffsetSize * position);
        lowest = std::min(lowest, offset);
        const auto named =
            static_cast<std::size_t>(std::find(offsets, offsets + patterns, offset) - offsets);
        if (named == patterns) {
            offsets[patterns++] = offset;
        }
        order[position] = static_cast<std::uint8_t>(named);
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        sample_bytes += 2 * std::size_t{big_endian_16(
                                file, kHeadersAt + sample * kPackedHeaderSize + kLengthInHeader)};
    }
    const std::uint32_t sample_data = big_endian_32(file, kSampleDataAt);
    if (sample_data > file.size) {
        return false;
    }
    RebuiltModule module(bytes);
    module.reserve(kPatternDataOffset + kFourChannelPatternSize * patterns + sample_bytes);
    write_head(file, song_length, head);
    if (!module.put(head, sizeof head) || !module.put_signature()) {
        return false;
    }
    std::uint8_t* const cells = module.extend(kFourChannelPatternSize * patterns);
    if (cells == nullptr) {
        return false;
    }
    for (std::size_t pattern = 0; pattern < patterns; ++pattern) {
        const std::size_t at = kPatternsAt + std::size_t{offsets[pattern] - lowest};
        if (decode_pattern(file, at, cells + kFourChannelPatternSize * pattern) == 0) {
            return false;
        }
    }
    return module.put_sample_data(file, sample_data, sample_bytes);
}

}  // namespace

const FormatEntry kTrackerPacker1 =
    packed_mod_entry(is_tracker_packer1_module, kIsTrackerPacker1, rebuild_tracker_packer1);

}  // namespace zrvn
