/*
 * Recognises a Fuzzac Packer song and rebuilds it as a MOD by turning its shared tracks back into
 * whole patterns. The file stores no patterns, only a track number for each channel at each song
 * position, so the rebuild first derives the pattern list and order table from those numbers. It
 * then appends header, order table and signature, and weaves four tracks into each pattern. The
 * sample data comes last, found by skipping as many tracks as the file says it holds. The probe
 * looks no further than the song length, so the rebuild tests the track lists and tracks against
 * the file's end itself.
 */
#include "formats/packed/fuzzac.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "bytes/module_bytes.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// From the file's start.
constexpr std::size_t kSampleHeadersAt = 6;
// A sample header: the name, 38 bytes no depacker reads, then the length,
// loop start and loop length (big-endian words), finetune and volume.
constexpr std::size_t kPackedSampleHeaderSize = 68;
constexpr std::size_t kLengthInPackedHeader = 60;
constexpr std::size_t kLoopStartInPackedHeader = 62;
constexpr std::size_t kLoopLengthInPackedHeader = 64;
constexpr std::size_t kFinetuneInPackedHeader = 66;
constexpr std::size_t kVolumeInPackedHeader = 67;
constexpr std::size_t kSongLengthAt = kSampleHeadersAt + kSampleCount * kPackedSampleHeaderSize;
constexpr std::size_t kTracksAt = kSongLengthAt + 1;  // the tracks the file holds
constexpr std::size_t kTrackListsAt = kSongLengthAt + 4;
// A track list's entry: the track number, then three bytes no depacker
// reads. Each channel's list holds an entry a song position.
constexpr std::size_t kTrackEntrySize = 4;
// 64 rows of 4 bytes: 256 bytes for one channel of one pattern.
constexpr std::size_t kTrackSize = std::size_t{kRowsPerPattern} * kCellSize;
constexpr std::size_t kSampleDataIdSize = 4;  // "SEnd", after the tracks
constexpr std::uint8_t kRestart = 0x7F;

static_assert(kSongLengthAt == 2114 && kTrackListsAt == 2118);

bool is_fuzzac_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kSongLengthAt + 1);
    if (head.size < kSongLengthAt + 1 || !starts_with(head, 0, "M1.0", 4)) {
        return false;
    }
    // Gives a field's place from the file's start: the volume of sample 1 is at 6 + 68 + 67 = 141.
    const auto header = [](std::size_t sample, std::size_t field) {
        return kSampleHeadersAt + sample * kPackedSampleHeaderSize + field;
    };
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        if (head.data[header(sample, kFinetuneInPackedHeader)] > kHighestFinetuneByte) {
            return false;
        }
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        if (head.data[header(sample, kVolumeInPackedHeader)] > kLoudestVolume) {
            return false;
        }
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        if (big_endian_16(head, header(sample, kLengthInPackedHeader)) > kWordLimit) {
            return false;
        }
    }
    // A song without positions is refused; the upper limit of 128 is left to the rebuild.
    return head.data[kSongLengthAt] != 0;
}

// Puts the fields in a MOD's order: name, length, finetune, volume, loop start, loop length. The
// packed header keeps both loop words ahead of finetune and volume, so it can't be copied in one
// go.
void put_sample_headers(const ModuleBytes& file, RebuiltModule& module) {
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t at = kSampleHeadersAt + sample * kPackedSampleHeaderSize;
        const unsigned loop_length = big_endian_16(file, at + kLoopLengthInPackedHeader);
        module.put(file.data + at, kSampleNameSize);
        module.put(file.data + at + kLengthInPackedHeader, 2);
        // Finetune and volume lie side by side in both layouts, so one copy of two bytes moves
        // both.
        module.put(file.data + at + kFinetuneInPackedHeader, 2);
        module.put(file.data + at + kLoopStartInPackedHeader, 2);
        // A loop length of 0 is written as 1, the word a MOD uses for no loop.
        module.put_big_endian_16(loop_length == 0 ? 1 : loop_length);
    }
}

// The song's patterns: each new set of four track numbers, in the order the
// song first plays it, is the next pattern, and each position names its
// set's pattern. Returns the number of patterns.
std::size_t find_patterns(const std::uint8_t* lists, std::size_t positions,
                          std::array<std::uint8_t, kOrderTableSize>& order,
                          std::array<std::uint32_t, kOrderTableSize>& tracks) {
    // Also the index the next new set will take. It can't pass the number of positions, so the
    // caller's limit of 128 positions keeps both arrays in bounds.
    std::size_t patterns = 0;
    for (std::size_t position = 0; position < positions; ++position) {
        std::uint32_t set = 0;
        // The lists lie one after another, each with an entry for every position. With 3
        // positions, channel 2 at position 1 is entry 2 * 3 + 1 = 7, at byte 28. The four numbers
        // are packed with channel 0 lowest, so tracks 1, 2, 3 and 4 make 0x04030201 and one
        // comparison matches all four.
        for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
            set |= std::uint32_t{lists[(channel * positions + position) * kTrackEntrySize]}
                   << (8 * channel);
        }
        const auto* known = std::find(tracks.cbegin(), tracks.cbegin() + patterns, set);
        // Only the sets found so far are searched, since the unused zeros after them would match a
        // set of four zeros. For a new set, `known` already points at the slot filled here, so the
        // order entry below is right in both cases.
        if (known == tracks.cbegin() + patterns) {
            tracks[patterns++] = set;
        }
        order[position] = static_cast<std::uint8_t>(known - tracks.cbegin());
    }
    return patterns;
}

bool rebuild_fuzzac(const ModuleBytes& file, UnpackedBytes& bytes) {
    if (file.size < kTrackListsAt) {
        return false;
    }
    const std::size_t positions = file.data[kSongLengthAt];
    // Four lists of 4-byte entries take 16 bytes a position: 10 positions put the tracks at 2118 +
    // 160 = 2278.
    const std::size_t tracks_at = kTrackListsAt + kStandardChannels * kTrackEntrySize * positions;
    // Must precede find_patterns, which reads the lists and fills arrays of 128 entries without
    // tests of its own.
    if (positions > kOrderTableSize || file.size < tracks_at) {
        return false;
    }
    std::array<std::uint8_t, kOrderTableSize> order{};
    std::array<std::uint32_t, kOrderTableSize> sets{};
    const std::size_t patterns = find_patterns(file.data + kTrackListsAt, positions, order, sets);
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        sample_bytes += 2 * std::size_t{big_endian_16(file, kSampleHeadersAt +
                                                                sample * kPackedSampleHeaderSize +
                                                                kLengthInPackedHeader)};
    }
    // With 10 positions and 20 tracks the samples start at 2278 + 20 * 256 + 4 = 7402.
    const std::size_t samples_at =
        tracks_at + kTrackSize * file.data[kTracksAt] + kSampleDataIdSize;
    const std::size_t held =
        samples_at < file.size ? std::min(sample_bytes, file.size - samples_at) : 0;

    RebuiltModule module(bytes);
    module.reserve(kPatternDataOffset + patterns * kFourChannelPatternSize + held);
    module.put_zeros(kTitleSize);
    put_sample_headers(file, module);
    module.put(static_cast<std::uint8_t>(positions));
    module.put(kRestart);
    // The whole table goes out; entries past the song's last position are still the zeros it was
    // initialised with.
    module.put(order.data(), order.size());
    if (!module.put_signature()) {
        return false;
    }
    constexpr std::size_t kRowSize = kCellSize * kStandardChannels;
    for (std::size_t pattern = 0; pattern < patterns; ++pattern) {
        // The loops below fill all 1024 bytes, 4 channels by 64 rows by 4 bytes, so nothing here
        // relies on the new space being cleared.
        std::uint8_t* out = module.extend(kFourChannelPatternSize);
        if (out == nullptr) {
            return false;
        }
        for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
            // Undoes the packing in find_patterns: channel 2 of 0x04030201 is track 3.
            const std::size_t track = (sets[pattern] >> (8 * channel)) & 0xFF;
            const std::size_t at = tracks_at + kTrackSize * track;
            // The whole track must be in the file. The first comparison keeps the subtraction from
            // wrapping when the track would start past the end.
            if (file.size < at || file.size - at < kTrackSize) {
                return false;
            }
            for (std::size_t row = 0; row < static_cast<std::size_t>(kRowsPerPattern); ++row) {
                // A track's cells are consecutive in the file but a row apart in a pattern: row 2
                // of channel 3 goes from byte 8 of the track to byte 16 * 2 + 12 = 44 of the
                // pattern.
                std::memcpy(out + kRowSize * row + kCellSize * channel,
                            file.data + at + kCellSize * row, kCellSize);
            }
        }
    }
    return module.put_sample_data(file, samples_at, sample_bytes);
}

}  // namespace

const FormatEntry kFuzzacPacker =
    packed_mod_entry(is_fuzzac_module, kIsFuzzacPacker, rebuild_fuzzac);

}  // namespace zrvn
