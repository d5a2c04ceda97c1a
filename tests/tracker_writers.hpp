#pragma once
// Small writers of the five other trackers' modules (UNIC Tracker,
// NoiseRunner, Images Music System, ChipTracker, Soundtracker 2.6 / Ice
// Tracker), each with the headers and song its identification asks for and
// the cells a test places, stored as the format stores them.

#include <array>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace zrvn::test {

// A cell to store: in a pattern (UNIC, NoiseRunner, IMS) or a track
// (ChipTracker, Ice Tracker), at a row and, in a pattern, a channel. The
// note is the format's own number: UNIC 1..36 (0 none), NoiseRunner 1..36
// (stored twice over), IMS 0..47 (63 none), ChipTracker the note byte,
// Ice Tracker a period.
struct StoredCell {
    int pattern;  // or track
    int row;
    int channel;  // 0 in a track
    int note;
    int sample;
    int command = 0;
    int parameter = 0;
};

// 31 samples, each of `words` words of data after the patterns.
constexpr unsigned kWrittenSampleWords = 8;

// UNIC Tracker: `order` its 128 entries' first ones, the song length
// `song_length`, patterns 0 up to the largest entry.
Bytes write_unic(const std::vector<int>& order, int song_length,
                 const std::vector<StoredCell>& cells, const std::string& signature = "M.K.");

Bytes write_noiserunner(const std::vector<int>& order, int song_length,
                        const std::vector<StoredCell>& cells);

// IMS: every pattern up to the largest entry, as the pattern data's end at
// 1080 says.
Bytes write_images_music_system(const std::vector<int>& order, int song_length,
                                const std::vector<StoredCell>& cells);

// A track format's position: each channel's track and, for ChipTracker, its
// transpose.
struct TrackedPosition {
    std::array<int, 4> tracks{};
    std::array<int, 4> transposes{};
};

// ChipTracker: `tracks` tracks after `waveforms` synth waveforms (0, or 2
// and more: a synth sample naming waveform m asks for m + 1), which a synth
// sample in header 31 asks for.
Bytes write_chiptracker(const std::vector<TrackedPosition>& positions, int tracks,
                        const std::vector<StoredCell>& cells, int waveforms = 0);

// Soundtracker 2.6 ("MTN\0") or Ice Tracker ("IT10"): `tracks` tracks of MOD
// cells, the first sample's finetune byte `finetune`.
Bytes write_ice_tracker(const std::vector<TrackedPosition>& positions, int tracks,
                        const std::vector<StoredCell>& cells, int finetune = 0,
                        const std::string& magic = "IT10");

}  // namespace zrvn::test
