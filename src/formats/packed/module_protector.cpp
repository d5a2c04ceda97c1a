#include "formats/packed/module_protector.hpp"

#include <algorithm>
#include <cstring>

#include "bytes/module_bytes.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// "TRK1", 31 sample headers of 8 bytes (a MOD header's fields after the
// name), the song length, the restart byte, the order table; then four
// zero bytes where the packer wrote them, the patterns and the samples.
constexpr std::size_t kHeadersOffset = 4;
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kFinetuneInHeader = 2;
constexpr std::size_t kSongOffset = kHeadersOffset + kSampleCount * kHeaderSize;
constexpr std::size_t kOrderOffset = kSongOffset + 2;
constexpr std::size_t kPatternsOffset = kOrderOffset + kOrderTableSize;
constexpr std::size_t kGapSize = 4;
constexpr unsigned kLongestSong = 0x7F;
constexpr unsigned kHighestPattern = 0x7F;
// No cell's b0 is above 19: sample numbers to 31 and periods to 0x3FF.
constexpr unsigned kHighestCellByte0 = 19;

static_assert(kSongOffset == 252 && kPatternsOffset == 382);

bool is_module_protector(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kPatternsOffset);
    if (head.size < kPatternsOffset || !starts_with(head, 0, "TRK1", 4)) {
        return false;
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        if (head.data[kHeadersOffset + kHeaderSize * sample + kFinetuneInHeader] >
            kHighestFinetuneByte) {
            return false;
        }
    }
    const unsigned length = head.data[kSongOffset];
    if (length == 0 || length > kLongestSong) {
        return false;
    }
    unsigned highest = 0;
    for (std::size_t entry = 0; entry < kOrderTableSize; ++entry) {
        const unsigned pattern = head.data[kOrderOffset + entry];
        if (pattern > kHighestPattern) {
            return false;
        }
        highest = std::max(highest, pattern);
    }
    // The cells are tested from 382 whether or not the four zero bytes
    // come first.
    const std::size_t cells_end =
        kPatternsOffset + kFourChannelPatternSize * (std::size_t{highest} + 1);
    const ModuleBytes cells = module.reach_whole(cells_end);
    if (cells.size < cells_end) {
        return false;
    }
    unsigned high = 0;
    for (std::size_t cell = kPatternsOffset; cell < cells_end; cell += kCellSize) {
        high |= cells.data[cell] > kHighestCellByte0 ? 1U : 0U;
    }
    return high == 0;
}

bool rebuild_module_protector(const ModuleBytes& file, UnpackedBytes& bytes) {
    return rebuild_module_protector_from(file, bytes, kHeadersOffset);
}

}  // namespace

bool rebuild_module_protector_from(const ModuleBytes& file, UnpackedBytes& bytes,
                                   std::size_t headers) {
    RebuiltModule module(bytes);
    const std::size_t song = headers + kSampleCount * kHeaderSize;
    const std::size_t order = song + 2;
    const std::size_t patterns = order + kOrderTableSize;
    if (file.size < patterns + kGapSize) {
        return false;
    }
    unsigned highest = 0;
    std::size_t sample_bytes = 0;
    for (std::size_t entry = 0; entry < kOrderTableSize; ++entry) {
        highest = std::max<unsigned>(highest, file.data[order + entry]);
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        sample_bytes += 2 * std::size_t{big_endian_16(file.data + headers + kHeaderSize * sample)};
    }
    // Four zero bytes after the order table are the packer's, no cell.
    const std::size_t cells =
        big_endian_32(file.data + patterns) == 0 ? patterns + kGapSize : patterns;
    const std::size_t cells_size = kFourChannelPatternSize * (std::size_t{highest} + 1);
    if (cells_size > file.size - cells) {
        return false;
    }
    const std::size_t samples = cells + cells_size;
    // The depacker fails where the sample data runs past the file's end.
    if (sample_bytes > file.size - samples) {
        return false;
    }
    module.reserve(kPatternDataOffset + cells_size + sample_bytes);
    if (!module.put_zeros(kTitleSize)) {
        return false;
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        if (!module.put_zeros(kSampleNameSize) ||
            !module.put(file.data + headers + kHeaderSize * sample, kHeaderSize)) {
            return false;
        }
    }
    if (!module.put(file.data + song, patterns - song) || !module.put_signature()) {
        return false;
    }
    std::uint8_t* const out = module.extend(cells_size);
    if (out == nullptr) {
        return false;
    }
    // A pattern at a time: a copy of constant size runs as a few wide moves,
    // where one of the whole run's size may run a byte at a time.
    for (std::size_t at = 0; at < cells_size; at += kFourChannelPatternSize) {
        std::memcpy(out + at, file.data + cells + at, kFourChannelPatternSize);
    }
    return module.put(file.data + samples, sample_bytes);
}

const FormatEntry kModuleProtector =
    packed_mod_entry(is_module_protector, kIsModuleProtector, rebuild_module_protector);

}  // namespace zrvn
