#pragma once
// Small modules of every layout zrvn reads, each with the notes it holds, so
// that a test can state the image it must become.

#include <ostream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace zrvn::test {

struct PlacedNote {
    int pattern, row, channel;
    int note;  // 1..36, from the untuned row
    int sample;
};

struct LayoutFixture {
    std::string name;
    TestModule module;
    int channels;  // as stored in each row
    int highest;   // the highest pattern the order table names
    std::vector<PlacedNote> notes;
    bool wrapped = false;  // in a ProTracker 3.6 wrapper
    // Debian's libopenmpt 0.6.9 reads the file another way than newer
    // players do (as a 15-sample module, or not at all): no cross-check.
    bool older_player_differs = false;

    // The file as zrvn and a player are given it.
    [[nodiscard]] Bytes file() const;
};

inline void PrintTo(const LayoutFixture& fixture, std::ostream* out) {
    *out << fixture.name;
}

// 2, 4 (finetune -8, 15 samples, wrapped, Inconexia's, an order table with
// markers), 6, 8 (CD81, FA08, Mod's Grave's M.K., WARD, FLTM), 10 channels,
// TDZ2, FLT8, 15-sample modules as the players' rule reads them, and a cut
// 8-channel module; every channel of patterns 0 and 1 holds notes of its
// own.
std::vector<LayoutFixture> layout_fixtures();

// Files named .mod that are no MOD module, one for every text that tells
// what a refused file is: other formats' magics, the sample-header rule, a
// ProTracker 3.6 wrapper without its module, text and random bytes.
struct ForeignFixture {
    std::string name;
    Bytes file;
    std::string what;  // after "zrvn: song.mod: " on standard error
};

// By name: gtest would print the fixture's bytes, padding and all.
inline void PrintTo(const ForeignFixture& fixture, std::ostream* out) {
    *out << fixture.name;
}

std::vector<ForeignFixture> foreign_fixtures();

// The magics of other formats, where they stand and what a file with one is.
struct ForeignMagic {
    std::string format;
    std::size_t offset;
    std::string bytes;
    std::string what;
    bool packed = false;  // refused whatever the signature says
};

const std::vector<ForeignMagic>& foreign_magics();

// The console of a successful run of "song.mod" on the fixture.
std::string expected_console(const LayoutFixture& fixture);

// The standard error of that run: every note the fixture holds carries an
// effect, which the image drops; the 15-sample fixture's song of one
// position is not what the image plays.
std::string expected_errors(const LayoutFixture& fixture);

// The whole image the fixture must become: its notes in channels 1-4, cells
// that lie past the end of the file as note 0 with sample 255.
Bytes expected_image(const LayoutFixture& fixture);

// Modules with samples, for the module that plays what an image holds: its
// sample headers and data must be the module's own.
struct SampledFixture {
    std::string name;
    Bytes file;         // as zrvn is given it
    Bytes module;       // the module itself: `file` unpacked
    int samples;        // sample headers the module holds: 31, or 15
    Bytes sample_data;  // the data its headers state, as far as the module holds it, then zero
};

inline void PrintTo(const SampledFixture& fixture, std::ostream* out) {
    *out << fixture.name;
}

// Four channels with two samples, six channels of 14 patterns, 15 samples,
// sample data cut short, an empty file, and a packed module.
std::vector<SampledFixture> sampled_fixtures();

}  // namespace zrvn::test
