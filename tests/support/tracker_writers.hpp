#pragma once
// Small writers of the five other trackers' modules (UNIC Tracker,
// NoiseRunner, Images Music System, ChipTracker, Soundtracker 2.6 / Ice
// Tracker), each with the headers and song its identification asks for and
// the cells a test places, stored as the format stores them.

#include <array>
#include <cstdint>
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

// A sample header to write, and its data after the cells: `words` words of
// `fill`. NoiseRunner's headers hold no name.
struct WrittenSample {
    std::string name;
    unsigned words = 0;
    int volume = 0;
    unsigned loop_words = 0;
    std::uint8_t fill = 0;
};

// The samples a writer writes, the rest of the 31 empty. None given: 31
// named ones of kWrittenSampleWords words at volume 64, each looping one word
// and its data bytes telling its number.
using WrittenSamples = std::vector<WrittenSample>;
constexpr unsigned kWrittenSampleWords = 8;

// UNIC Tracker: `order` its 128 entries' first ones, the song length
// `song_length`, patterns 0 up to the largest entry.
Bytes write_unic(const std::vector<int>& order, int song_length,
                 const std::vector<StoredCell>& cells, const std::string& signature = "M.K.",
                 const WrittenSamples& samples = {});

// Each sample after the one before, an empty one at address 0.
Bytes write_noiserunner(const std::vector<int>& order, int song_length,
                        const std::vector<StoredCell>& cells, const WrittenSamples& samples = {});

// IMS: every pattern up to the largest entry, as the pattern data's end at
// 1080 says.
Bytes write_images_music_system(const std::vector<int>& order, int song_length,
                                const std::vector<StoredCell>& cells,
                                const WrittenSamples& samples = {});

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
                        const std::vector<StoredCell>& cells, int waveforms = 0,
                        const WrittenSamples& samples = {});

// Soundtracker 2.6 ("MTN\0") or Ice Tracker ("IT10"): `tracks` tracks of MOD
// cells, the first sample's finetune byte `finetune`.
Bytes write_ice_tracker(const std::vector<TrackedPosition>& positions, int tracks,
                        const std::vector<StoredCell>& cells, int finetune = 0,
                        const std::string& magic = "IT10");

// Files of other trackers that carry "M.K." or no signature, each as small
// as its format allows and meeting every test of the rule that tells it from
// a MOD. UNIC Tracker's signature is "M.K.", "UNIC" or four zero bytes.
Bytes unic_tracker_file(const std::string& signature);
Bytes noiserunner_file();
Bytes chiptracker_file();
Bytes images_music_system_file();

}  // namespace zrvn::test
