#pragma once
// The modules of five other Amiga trackers, read as the MOD players read
// them and converted as a MOD holding the same notes is: UNIC Tracker,
// NoiseRunner and Images Music System patterns by their order table;
// ChipTracker and Soundtracker 2.6 / Ice Tracker song positions, each built
// from four tracks, an image pattern a position. Every cell gets the same
// account as a MOD's cell, from which the image, its loss lines and the
// page are all read.

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/module_format.hpp"
#include "formats/module_reader.hpp"
#include "formats/pattern_conversion.hpp"

namespace zrvn {

// What a reader of these formats needs of the module's head: the sample
// headers, the song, the track tables and ChipTracker's synth samples all
// lie in the first 1984 bytes.
constexpr std::size_t kTrackerHeadSize = 1984;

// A tracker module's song and cells, read once from its head.
struct TrackerLayout {
    Tracker tracker;
    int top;            // the highest pattern, or song position, the module plays
    std::size_t cells;  // where its patterns or tracks start
    int finetune_row;   // Ice Tracker's MOD cells: sample 1's finetune
    int positions;      // ChipTracker's and Ice Tracker's song: 0 plays nothing
};

TrackerLayout read_tracker_layout(const ModuleBytes& head, Tracker tracker);

// How much of the module the cells of patterns (or positions)
// 0..highest lie in. `head` holds the module's first kTrackerHeadSize
// bytes, or all it has.
std::size_t tracker_bytes_needed(const ModuleBytes& head, const TrackerLayout& layout, int highest);

// A ChipTracker note moved into the image's three octaves, as the player
// moves it: not lost, but not the note the module holds.
constexpr std::uint8_t kNoteMoved = 8;
static_assert((kNoteMoved & (kNoteOutsideOctaves | kEffectLeftOut | kCutByTheEnd)) == 0);

// The account of the cell at `row` and `channel` (0..3) of pattern (or
// position) `pattern`. Its `cell` holds the module's command and parameter
// as the player reads them, and as its period the pitch the module holds
// (a ChipTracker or IMS note outside the image's octaves by its period in
// octaves 0 or 4, or 0 beyond them).
CellAccount account_tracker_cell(const ModuleBytes& module, const TrackerLayout& layout,
                                 int pattern, int row, int channel);

// The song as the image's order: the module's order table for the formats
// that have one (none where its length byte is out of range), positions
// 0..top otherwise.
SongOrder read_tracker_song(const ModuleBytes& module, const TrackerLayout& layout,
                            int highest_pattern);

// The whole conversion, as convert_module() makes a MOD's: no file, no
// printing. `module` holds tracker_bytes_needed() of the module's bytes,
// unless it ends before.
Conversion convert_tracker_module(const ModuleBytes& module, Tracker tracker);

// A sample header in the MOD layout: 22 bytes of name, the length in words,
// finetune, volume, loop start and loop length in words.
using ModSampleHeader = std::array<std::uint8_t, kSampleHeaderSize>;

// The MOD sample header at `offset`, as OpenMPT reads it: a sample of one
// word is none, and its two bytes are not stepped over (libxmp steps over
// them, where it reads the format).
ModSampleHeader read_mod_sample_header(const ModuleBytes& module, std::size_t offset);

// The module's samples as its player reads them: 31 headers, the data of
// each after the one before from `data_offset`, as long as its header says.
struct ModSamples {
    std::array<ModSampleHeader, kSampleCount> headers;
    std::size_t data_offset;
};

// A tracker module's samples, each header in the MOD layout, as the player
// reads them (NoiseRunner's player steps over a sample of one word). `module`
// holds its head and patterns or tracks.
ModSamples tracker_samples(const ModuleBytes& module, const TrackerLayout& layout);

}  // namespace zrvn
