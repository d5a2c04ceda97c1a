/*
 * Recognises a Fuchs Tracker song and rebuilds it as a 31-sample MOD. The probe judges the 196
 * header bytes before the pattern size; the rebuild makes its own check that the pattern data lies
 * inside the file before it copies anything. Output is appended piece by piece, so title, sample
 * headers, song length, order table, signature, cells and sample data must be put in just that
 * order. Lengths and loop starts are halved on the way, because a MOD counts them in words.
 */
#include "formats/packed/fuchs.hpp"

#include <algorithm>
#include <array>

#include "bytes/module_bytes.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// The header, from the file's start; every field big-endian, lengths and
// loop starts in bytes, and each word field's low byte is its value.
constexpr std::size_t kFuchsTitleSize = 10;
constexpr std::size_t kSampleBytesAt = 10;  // 32-bit: all the samples' bytes
constexpr std::size_t kSamples = 16;
constexpr std::size_t kLengthsAt = 14;
constexpr std::size_t kVolumesAt = kLengthsAt + 2 * kSamples;
constexpr std::size_t kLoopStartsAt = kVolumesAt + 2 * kSamples;
constexpr std::size_t kSongLengthAt = kLoopStartsAt + 2 * kSamples;
constexpr std::size_t kOrderAt = kSongLengthAt + 2;
constexpr std::size_t kOrderEntries = 40;
constexpr std::size_t kSongIdAt = kOrderAt + 2 * kOrderEntries;  // "SONG"
constexpr std::size_t kPatternBytesAt = kSongIdAt + 4;           // 32-bit
constexpr std::size_t kPatternsAt = kPatternBytesAt + 4;
constexpr std::size_t kSampleIdSize = 4;  // "INST", after the patterns

static_assert(kSongIdAt == 192 && kPatternsAt == 200);

// Sixteen samples of the longest length a word can hold, 1048560 bytes; the probe refuses a total
// that reaches it.
constexpr std::uint32_t kMostSampleBytes = 65535 * 16;
constexpr unsigned kHighestPattern = 40;
// 131072 bytes, room for 128 patterns of 1024 bytes each.
constexpr std::uint32_t kMostPatternBytes = 0x20000;
constexpr std::uint8_t kRestart = 0x7F;
constexpr unsigned kSetVolume = 0x0C;

bool is_fuchs_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kPatternBytesAt);
    if (head.size < kPatternBytesAt || !starts_with(head, kSongIdAt, "SONG", 4)) {
        return false;
    }
    // The stored total is only an upper bound for the sixteen lengths: they may add up to less,
    // but not to more.
    const std::uint32_t all_bytes = big_endian_32(head, kSampleBytesAt);
    if (all_bytes <= 2 || all_bytes >= kMostSampleBytes) {
        return false;
    }
    std::uint32_t lengths = 0;
    for (std::size_t sample = 0; sample < kSamples; ++sample) {
        const unsigned length = big_endian_16(head, kLengthsAt + 2 * sample);
        // The volume word's high byte is the one tested.
        if (head.data[kVolumesAt + 2 * sample] > kLoudestVolume ||
            length < big_endian_16(head, kLoopStartsAt + 2 * sample)) {
            return false;
        }
        lengths += length;
    }
    if (lengths <= 2 || lengths > all_bytes) {
        return false;
    }
    // Entries are words, so entry 3 has its pattern number at 112 + 6 + 1 = 119. All 40 are
    // tested, whatever the song length says.
    for (std::size_t entry = 0; entry < kOrderEntries; ++entry) {
        if (head.data[kOrderAt + 2 * entry + 1] > kHighestPattern) {
            return false;
        }
    }
    return true;
}

// A Cxx parameter's two decimal digits as the volume they write.
constexpr std::array<std::uint8_t, 256> make_decimal_volumes() {
    // Each half of the byte is one digit: 0x64 gives 10 * 6 + 4 = 64, and 0x40 gives 40. Halves
    // above 9 are not refused; the largest result, 165 for 0xFF, still fits a byte.
    std::array<std::uint8_t, 256> volumes{};
    for (unsigned digits = 0; digits < volumes.size(); ++digits) {
        volumes[digits] = static_cast<std::uint8_t>(10 * (digits >> 4) + (digits & 0x0F));
    }
    return volumes;
}

constexpr std::array<std::uint8_t, 256> kDecimalVolumes = make_decimal_volumes();

bool put_sample_headers(const ModuleBytes& file, RebuiltModule& module) {
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        module.put_zeros(kSampleNameSize);
        // The file describes 16 samples and a MOD 31, so the rest become empty headers: all zeros
        // but for the loop length of one word.
        if (sample >= kSamples) {
            module.put_zeros(kLoopLengthInSampleHeader - kSampleNameSize);
            module.put_big_endian_16(1);
            continue;
        }
        const unsigned length = big_endian_16(file, kLengthsAt + 2 * sample);
        const unsigned loop_start = big_endian_16(file, kLoopStartsAt + 2 * sample);
        // No loop where it starts at 0 or ends at once: one word, as a MOD
        // writes none.
        const unsigned loop_words =
            loop_start == 0 || length <= loop_start ? 1 : (length - loop_start) >> 1;
        // A length of 1000 bytes with a loop start of 200 becomes 500 words, start 100 and loop
        // length (1000 - 200) / 2 = 400, so the loop runs to the sample's end.
        module.put_big_endian_16(length >> 1);
        module.put(0);  // no finetune
        module.put(static_cast<std::uint8_t>(byte_or_zero(file, kVolumesAt + 2 * sample + 1)));
        module.put_big_endian_16(loop_start >> 1);
        module.put_big_endian_16(loop_words);
    }
    return module.ok();
}

bool rebuild_fuchs(const ModuleBytes& file, UnpackedBytes& bytes) {
    const std::uint32_t pattern_bytes = big_endian_32(file, kPatternBytesAt);
    // The size test must come first, or the subtraction at the end of this condition would wrap
    // for a short file. A multiple of the cell size is demanded so that the later walk over the
    // cells ends exactly on the last one.
    if (file.size < kPatternsAt || pattern_bytes == 0 || pattern_bytes > kMostPatternBytes ||
        pattern_bytes % kCellSize != 0 || file.size - kPatternsAt < pattern_bytes) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSamples; ++sample) {
        sample_bytes += big_endian_16(file, kLengthsAt + 2 * sample);
    }
    // The four-byte name after the patterns is stepped over without being compared.
    const std::size_t samples_at = kPatternsAt + pattern_bytes + kSampleIdSize;
    // What the file really has of the samples, 0 if it ends before them. It only sizes the
    // reservation; the full sum is still handed to put_sample_data.
    const std::size_t held =
        samples_at < file.size ? std::min(sample_bytes, file.size - samples_at) : 0;

    RebuiltModule module(bytes);
    module.reserve(kPatternDataOffset + pattern_bytes + held);
    module.put(file.data, kFuchsTitleSize);
    module.put_zeros(kTitleSize - kFuchsTitleSize);
    if (!put_sample_headers(file, module)) {
        return false;
    }
    module.put(file.data[kSongLengthAt + 1]);
    module.put(kRestart);
    for (std::size_t entry = 0; entry < kOrderEntries; ++entry) {
        module.put(file.data[kOrderAt + 2 * entry + 1]);
    }
    // The order table has 128 entries in a MOD, so the 40 copied ones are followed by 88 zeros.
    module.put_zeros(kOrderTableSize - kOrderEntries);
    if (!module.put_signature()) {
        return false;
    }
    // The cells are a MOD's but for Cxx, whose parameter is written in
    // decimal digits: copied whole, then each Cxx mended in place.
    const std::size_t cells_at = module.size();
    if (!module.put(file.data + kPatternsAt, pattern_bytes)) {
        return false;
    }
    // Worked out from the saved offset after the copy, so it stays right even if appending moved
    // the buffer.
    std::uint8_t* const cells = bytes.data() + cells_at;
    for (std::uint8_t* cell = cells; cell < cells + pattern_bytes; cell += kCellSize) {
        // The command is the low half of the third byte; the high half belongs to the sample
        // number and must not sway the test.
        if ((cell[2] & 0x0F) == kSetVolume) {
            cell[3] = kDecimalVolumes[cell[3]];
        }
    }
    return module.put_sample_data(file, samples_at, sample_bytes);
}

}  // namespace

const FormatEntry kFuchsTracker = packed_mod_entry(is_fuchs_module, kIsFuchsTracker, rebuild_fuchs);

}  // namespace zrvn
