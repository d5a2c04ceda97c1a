#include "formats/packed/fc_m.hpp"

#include <algorithm>

#include "bytes/module_bytes.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// From the file's start; each chunk's name is four bytes before it.
constexpr std::size_t kChunkNameSize = 4;
constexpr std::size_t kVersionAt = 4;  // 0x01 0x00
constexpr std::size_t kTitleAt = 10;
constexpr std::size_t kSampleHeadersAt = kTitleAt + kTitleSize + kChunkNameSize;
// Length, finetune, volume, loop start, loop length: a MOD header's fields
// after the name.
constexpr std::size_t kPackedSampleHeaderSize = kSampleHeaderSize - kSampleNameSize;
constexpr std::size_t kVolumeInPackedHeader = kVolumeInSampleHeader - kSampleNameSize;
constexpr std::size_t kLoopLengthInPackedHeader = kLoopLengthInSampleHeader - kSampleNameSize;
constexpr std::size_t kSongLengthAt =
    kSampleHeadersAt + kSampleCount * kPackedSampleHeaderSize + kChunkNameSize;
constexpr std::size_t kRestartAt = kSongLengthAt + 1;
constexpr std::size_t kOrderAt = kRestartAt + 1 + kChunkNameSize;

static_assert(kSampleHeadersAt == 34 && kSongLengthAt == 286 && kOrderAt == 292);

// ProWizard's test asks for the bytes up to a 32nd header's volume, though
// it tests 31.
constexpr std::size_t kProbedSize =
    kSampleHeadersAt + kVolumeInPackedHeader + kSampleCount * kPackedSampleHeaderSize;
static_assert(kProbedSize == 285);

bool is_fcm_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kProbedSize);
    if (head.size < kProbedSize || !starts_with(head, 0, "FC-M", 4) ||
        head.data[kVersionAt] != 0x01 || head.data[kVersionAt + 1] != 0x00) {
        return false;
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        if (head.data[kSampleHeadersAt + sample * kPackedSampleHeaderSize + kVolumeInPackedHeader] >
            kLoudestVolume) {
            return false;
        }
    }
    return true;
}

// The sample headers with their names, and a loop length of 0 as a MOD's
// one word.
void put_sample_headers(const ModuleBytes& file, RebuiltModule& module) {
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t at = kSampleHeadersAt + sample * kPackedSampleHeaderSize;
        const unsigned loop_length = big_endian_16(file, at + kLoopLengthInPackedHeader);
        module.put_zeros(kSampleNameSize);
        module.put(file.data + at, kLoopLengthInPackedHeader);
        module.put_big_endian_16(loop_length == 0 ? 1 : loop_length);
    }
}

bool rebuild_fcm(const ModuleBytes& file, UnpackedBytes& bytes) {
    if (file.size < kOrderAt) {
        return false;
    }
    // More entries than the order table holds would push the signature.
    const std::size_t song_length = file.data[kSongLengthAt];
    if (song_length > kOrderTableSize || file.size - kOrderAt < song_length) {
        return false;
    }
    const std::uint8_t* const order = file.data + kOrderAt;
    const unsigned highest = song_length == 0 ? 0 : *std::max_element(order, order + song_length);
    const std::size_t patterns_at = kOrderAt + song_length + kChunkNameSize;
    const std::size_t pattern_bytes = kFourChannelPatternSize * (std::size_t{highest} + 1);
    if (file.size < patterns_at || file.size - patterns_at < pattern_bytes) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        sample_bytes += 2 * std::size_t{big_endian_16(
                                file, kSampleHeadersAt + sample * kPackedSampleHeaderSize)};
    }
    const std::size_t samples_at = patterns_at + pattern_bytes + kChunkNameSize;
    const std::size_t held =
        samples_at < file.size ? std::min(sample_bytes, file.size - samples_at) : 0;

    RebuiltModule module(bytes);
    module.reserve(kPatternDataOffset + pattern_bytes + held);
    module.put(file.data + kTitleAt, kTitleSize);
    put_sample_headers(file, module);
    module.put(file.data + kSongLengthAt, 2);
    module.put(order, song_length);
    module.put_zeros(kOrderTableSize - song_length);
    // The patterns are a MOD's as they stand.
    return module.put_signature() && module.put(file.data + patterns_at, pattern_bytes) &&
           module.put_sample_data(file, samples_at, sample_bytes);
}

}  // namespace

const FormatEntry kFcmPacker = packed_mod_entry(is_fcm_module, kIsFcmPacker, rebuild_fcm);

}  // namespace zrvn
