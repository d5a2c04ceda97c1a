#pragma once
// The layouts of five other Amiga trackers' modules, which MOD players read
// too, every offset and field named once: UNIC Tracker, NoiseRunner and
// Images Music System keep patterns and an order table where a MOD does,
// in cells of their own; ChipTracker and Soundtracker 2.6 / Ice Tracker
// build each song position from four tracks of 64 cells. Identification
// (format_rules) and their reading (tracker_formats) both stand on this.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "bytes/byte_order.hpp"
#include "bytes/module_bytes.hpp"
#include "formats/module_layout.hpp"

namespace zrvn {

constexpr std::size_t kCellsPerFourChannelPattern =
    std::size_t{kRowsPerPattern} * kStandardChannels;

// UNIC Tracker and Images Music System: patterns from 1084 of 3-byte cells.
constexpr std::size_t kUnicCellSize = 3;
constexpr std::size_t kUnicPatternSize = kCellsPerFourChannelPattern * kUnicCellSize;
constexpr std::size_t kUnicNameTextSize = 20;  // then the finetune, a signed 16-bit number
constexpr std::size_t kImsCellSize = kUnicCellSize;
constexpr std::size_t kImsPatternSize = kUnicPatternSize;
// An IMS note byte: 0..47 a note from C-0 up, this one none.
constexpr unsigned kImsNotes = 48;
constexpr unsigned kImsNoNote = 63;
// Where the pattern data ends, a big-endian 32-bit number at 1080.
constexpr std::size_t kImsSampleDataOffset = kSignatureOffset;
// IMS note 12 is C-1, the image's note 1: notes 0..11 are the octave below.
constexpr int kImsNotesBelowTheImage = 11;

// NoiseRunner: 31 sample headers of 16 bytes from the file's start, its own
// 4-byte cells in MOD-sized patterns at 1084.
constexpr std::size_t kNoiseRunnerHeaderSize = 16;
constexpr std::size_t kNoiseRunnerVolume = 0;       // big-endian 16-bit
constexpr std::size_t kNoiseRunnerAddress = 2;      // big-endian 32-bit
constexpr std::size_t kNoiseRunnerLength = 6;       // in words
constexpr std::size_t kNoiseRunnerLoopAddress = 8;  // big-endian 32-bit
constexpr std::size_t kNoiseRunnerLoopLength = 12;  // in words
constexpr std::size_t kNoiseRunnerFinetune = 14;    // signed 16-bit, -72 a step
constexpr int kFinetuneStep = 72;
constexpr std::size_t kNoiseRunnerPatternSize = std::size_t{1024};
constexpr std::size_t kNoiseRunnerRowSize = 16;
static_assert(kNoiseRunnerFinetune + 2 == kNoiseRunnerHeaderSize);
static_assert(kNoiseRunnerPatternSize == kCellsPerFourChannelPattern * kCellSize);

// ChipTracker ("KRIS" at 952): MOD sample headers from 22, the song as a
// table of (track, transpose) pairs, four a position, then the synth
// samples' waveforms and the tracks.
constexpr std::size_t kChipTrackerMagic = 952;
constexpr std::size_t kChipTrackerPositions = 956;
constexpr std::size_t kChipTrackerRestart = 957;
constexpr std::size_t kChipTrackerTrackTable = 958;
constexpr std::size_t kChipTrackerPositionSize = std::size_t{2} * kStandardChannels;
constexpr std::size_t kChipTrackerHeaders = 22;
constexpr std::size_t kChipTrackerTracks = 1984;  // with no synth waveforms
constexpr std::size_t kChipTrackerWaveformSize = 64;
constexpr std::size_t kTrackSize = std::size_t{kRowsPerPattern} * kCellSize;  // 64 cells
constexpr unsigned kChipTrackerNoNote = 0xA8;
// A note byte is twice a note number; 35 below it is C-1, the image's note 1.
constexpr int kChipTrackerNoteBelowTheImage = 35;
static_assert(kChipTrackerTrackTable + 128 * kChipTrackerPositionSize + 2 == kChipTrackerTracks);

// Where ChipTracker's tracks start: after the waveforms its synth samples
// (headers whose name starts with 0) ask for. Such a header names its
// waveforms in name bytes 1, 5, 10 and 19: the largest, compared as signed
// bytes and kept as a byte m, asks for (m + 1) mod 256 of them when it is
// not 0. The tracks follow the most any header asks for.
constexpr std::size_t chiptracker_tracks(const ModuleBytes& head) {
    std::size_t waveforms = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t header = kChipTrackerHeaders + sample * kSampleHeaderSize;
        if (byte_or_zero(head, header) != 0) {
            continue;
        }
        int largest = -128;
        for (const std::size_t at :
             {std::size_t{1}, std::size_t{5}, std::size_t{10}, std::size_t{19}}) {
            largest = std::max(largest, signed_8(byte_or_zero(head, header + at)));
        }
        const auto m = static_cast<std::uint8_t>(largest);
        if (m != 0) {
            waveforms = std::max(waveforms, std::size_t{static_cast<std::uint8_t>(m + 1)});
        }
    }
    return kChipTrackerTracks + kChipTrackerWaveformSize * waveforms;
}

// The song's positions, as its byte at 956 counts them.
constexpr unsigned chiptracker_positions(const ModuleBytes& head) {
    return byte_or_zero(head, kChipTrackerPositions);
}

// Where the (track, transpose) pair of `channel` (0..3) at song position
// `position` lies in the table.
constexpr std::size_t chiptracker_entry(std::size_t position, std::size_t channel) {
    return kChipTrackerTrackTable + kChipTrackerPositionSize * position + 2 * channel;
}

// Where the track that pair names starts, the tracks starting at `tracks`.
constexpr std::size_t chiptracker_track(const ModuleBytes& head, std::size_t tracks,
                                        std::size_t position, std::size_t channel) {
    return tracks + kTrackSize * byte_or_zero(head, chiptracker_entry(position, channel));
}

// The semitones that pair adds to its track's notes, a signed byte.
constexpr int chiptracker_transpose(const ModuleBytes& head, std::size_t position,
                                    std::size_t channel) {
    return signed_8(byte_or_zero(head, chiptracker_entry(position, channel) + 1));
}

// Where the last of the tracks that positions 0..positions-1 name ends: 0
// when there is no position.
constexpr std::size_t chiptracker_tracks_end(const ModuleBytes& head, std::size_t tracks,
                                             std::size_t positions) {
    std::size_t end = 0;
    for (std::size_t position = 0; position < positions; ++position) {
        for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
            end = std::max(end, chiptracker_track(head, tracks, position, channel) + kTrackSize);
        }
    }
    return end;
}

// Soundtracker 2.6 and Ice Tracker: MOD sample headers, the song length at
// 950, the number of tracks at 951, then a track number a channel of each
// position, the magic at 1464 and the tracks, MOD cells, from 1468.
constexpr std::size_t kIceTrackerPositions = kSongLengthOffset;
constexpr std::size_t kIceTrackerTrackCount = kRestartOffset;
constexpr std::size_t kIceTrackerTrackTable = kOrderTableOffset;
constexpr std::size_t kIceTrackerTracks = kIceTrackerMagicOffset + 4;
constexpr int kMostIceTrackerPositions = 128;
static_assert(kIceTrackerTrackTable + std::size_t{kMostIceTrackerPositions} * kStandardChannels ==
              kIceTrackerMagicOffset);

}  // namespace zrvn
