#pragma once
// What the readers of the other Amiga trackers' formats share: each
// format's cell rule gives an ImageCell from the cell's bytes, run in place
// on whole patterns or tracks, and the same rule gives any one cell's
// account, which also serves where the file ends inside the cells.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "bytes/module_bytes.hpp"
#include "formats/format_entry.hpp"
#include "formats/module_layout.hpp"
#include "image/cell_account.hpp"
#include "image/period_table.hpp"
#include "image/save_image.hpp"

namespace zrvn {

// What a reader of these formats needs of the module's head: the sample
// headers, the song, the track tables and the synth samples' waveforms all
// lie in the first 1984 bytes.
constexpr std::size_t kTrackerHeadSize = 1984;

std::size_t tracker_head_size(const ModuleLayout& layout);

// A track, of the formats that build song positions from four: a
// channel's 64 MOD-sized cells.
constexpr std::size_t kTrackSize = std::size_t{kRowsPerPattern} * kCellSize;

// A note number's entry: the image's note, kLostNote set for a pitch
// outside its octaves.
using NoteNumbers = std::array<std::uint8_t, 128>;

// Numbers 0..notes-1 counted from `below_the_image` notes under C-1, the
// image's note 1; with none below, 0 is no note.
constexpr NoteNumbers make_note_numbers(int below_the_image, int notes) {
    NoteNumbers numbers{};
    for (int number = 0; number < notes && number < 128; ++number) {
        const int note = number - below_the_image;
        const bool none = below_the_image == 0 && number == 0;
        numbers[static_cast<std::size_t>(number)] =
            none ? 0
                 : static_cast<std::uint8_t>(note >= 1 && note <= kNotesPerRow ? note : kLostNote);
    }
    return numbers;
}

// 1..36 from C-1 up, 0 none.
inline constexpr NoteNumbers kNotesFromC1 = make_note_numbers(0, 128);
static_assert(kNotesFromC1[0] == 0 && kNotesFromC1[36] == 36 && kNotesFromC1[37] == kLostNote);

constexpr std::uint8_t effect_fate(bool effect) {
    static_assert(kEffectLeftOut == 2);
    return static_cast<std::uint8_t>(static_cast<unsigned>(effect) << 1U);
}

constexpr std::uint8_t note_fate(std::uint8_t entry) {
    return static_cast<std::uint8_t>(entry >> 7);
}

// A 3-byte cell: the note number in b0's low six bits, the sample's bits
// 5-4 in b0's top bits and 3-0 in b1's, the command in b1's low half, the
// parameter b2.
constexpr ImageCell three_byte_cell(unsigned b0, unsigned b1, unsigned b2,
                                    const NoteNumbers& notes) {
    const std::uint8_t entry = notes[b0 & 0x3F];
    return ImageCell{
        static_cast<std::uint8_t>(entry & kCellNoteBits),
        static_cast<std::uint8_t>(((b0 >> 2) & 0x30) | (b1 >> 4)),
        static_cast<std::uint8_t>(note_fate(entry) | effect_fate(((b1 & 0x0F) | b2) != 0))};
}

// The untuned period of the image's note 1..36 (-11..0 the octave below,
// 37..48 the one above), for the pitch a note outside the image holds; 0
// beyond.
int note_number_period(int note);

// The account of a cell, given what the image makes of it, with the
// module's command, parameter and the pitch it holds (for a note outside
// the octaves, or moved into them, by its period in octaves 0 to 4).
constexpr CellAccount account_of(const ImageCell& image, int pitch, int command, int parameter) {
    return CellAccount{ModuleCell{pitch, image.sample, command, parameter}, image.note,
                       image.sample, image.fate};
}

// The account of a song position the song does not have: an empty pattern.
constexpr CellAccount kNoPosition{ModuleCell{0, 0, 0, 0}, 0, 0, 0};

// A pattern all in the file, one format's cells a loop so that each
// compiles to straight code: row by row, the four channels side by side.
// `Cells` gives a cell's ImageCell from its first byte, kCell bytes a cell.
template <typename Cells>
void convert_whole_pattern(const std::uint8_t* cells, Cells decode, std::uint8_t* out,
                           CellLosses& losses) {
    static_assert(kStandardChannels == 4);
    LossTally<false> tally(losses);
    for (int row = 0; row < kRowsPerPattern; ++row, out += 2) {
        tally.put(out, decode(cells));
        tally.put(out + kChannelPatternSize, decode(cells + Cells::kCell));
        tally.put(out + 2 * kChannelPatternSize, decode(cells + 2 * Cells::kCell));
        tally.put(out + 3 * kChannelPatternSize, decode(cells + 3 * Cells::kCell));
        cells += Cells::kCell * kStandardChannels;
    }
}

// A track all in the file, 64 MOD-sized cells, into its channel pattern.
template <bool kMovesNotes, typename Cells>
void convert_whole_track(const std::uint8_t* track, Cells decode, std::uint8_t* out,
                         CellLosses& losses) {
    LossTally<kMovesNotes> tally(losses);
    for (int row = 0; row < kRowsPerPattern; ++row, out += 2, track += kCellSize) {
        tally.put(out, decode(track));
    }
}

using CellAccountOf = CellAccount (*)(const ModuleBytes& module, const FormatReading& reading,
                                      int pattern, int row, int channel);

// A channel of pattern (or position) `pattern` a cell at a time, each read
// on its own by `account`: where the file ends inside the cells.
void convert_cells_one_by_one(CellAccountOf account, const ModuleBytes& module,
                              const FormatReading& reading, int pattern, int channel,
                              std::uint8_t* out, CellLosses& losses);

// A song position of a format that builds each from four tracks: each
// track whole, in place, where the file holds it, else each cell by
// `account`; a position the song lacks is an empty pattern.
// `track(position, channel)` gives where a track starts, `cells(position,
// channel)` the cell rule it is played by.
template <bool kMovesNotes, typename Track, typename Cells>
void convert_four_tracks(CellAccountOf account, const ModuleBytes& module,
                         const FormatReading& reading, int position, std::uint8_t* out,
                         CellLosses& losses, Track track, Cells cells) {
    if (position >= reading.positions) {
        std::fill(out, out + kChannelPatternSize * kImageChannels, 0);
        return;
    }
    for (int channel = 0; channel < kImageChannels; ++channel) {
        std::uint8_t* channel_out = out + kChannelPatternSize * static_cast<std::size_t>(channel);
        const std::size_t at = track(position, channel);
        if (at + kTrackSize > module.size) {
            convert_cells_one_by_one(account, module, reading, position, channel, channel_out,
                                     losses);
        } else {
            convert_whole_track<kMovesNotes>(module.data + at, cells(position, channel),
                                             channel_out, losses);
        }
    }
}

// The patterns of a format that keeps a MOD's order table and patterns of
// its own size from 1084: the highest the table names.
FormatReading read_pattern_format(const ModuleBytes& head, const ModuleLayout& layout);

// Such a format's patterns: 64 rows of four cells of `cell_size` bytes.
constexpr std::size_t pattern_size_of(std::size_t cell_size) {
    return std::size_t{kRowsPerPattern} * kStandardChannels * cell_size;
}

// Where a cell of such a format's patterns lies.
constexpr std::size_t cell_in_patterns(const FormatReading& reading, std::size_t cell_size,
                                       int pattern, int row, int channel) {
    return reading.cells + pattern_size_of(cell_size) * static_cast<std::size_t>(pattern) +
           kStandardChannels * cell_size * static_cast<std::size_t>(row) +
           cell_size * static_cast<std::size_t>(channel);
}

// Where patterns 0..highest of such a format end.
template <std::size_t kCell>
std::size_t pattern_cells_end(const ModuleBytes& /*module*/, const FormatReading& reading,
                              int highest) {
    return reading.cells + pattern_size_of(kCell) * (static_cast<std::size_t>(highest) + 1);
}

// A pattern of such a format: whole, in place, where the file holds it all;
// else each cell by `account`.
template <typename Cells>
void convert_whole_or_cut_pattern(CellAccountOf account, const ModuleBytes& module,
                                  const FormatReading& reading, int pattern, std::uint8_t* out,
                                  CellLosses& losses) {
    const std::size_t first =
        reading.cells + pattern_size_of(Cells::kCell) * static_cast<std::size_t>(pattern);
    if (first + pattern_size_of(Cells::kCell) <= module.size) {
        convert_whole_pattern(module.data + first, Cells{}, out, losses);
        return;
    }
    for (int channel = 0; channel < kImageChannels; ++channel) {
        convert_cells_one_by_one(account, module, reading, pattern, channel,
                                 out + kChannelPatternSize * static_cast<std::size_t>(channel),
                                 losses);
    }
}

// A cell's `size` bytes at `at`, each 0..255; false where the file ends
// inside them, and the cell is one past the end.
constexpr bool read_cell_bytes(const ModuleBytes& module, std::size_t at, std::size_t size,
                               unsigned (&bytes)[4]) {
    if (at + size > module.size) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = module.data[at + i];
    }
    return true;
}

// The bytes of a cell of a pattern format's patterns, as read_cell_bytes().
constexpr bool read_pattern_cell(const ModuleBytes& module, const FormatReading& reading,
                                 std::size_t cell_size, int pattern, int row, int channel,
                                 unsigned (&bytes)[4]) {
    return read_cell_bytes(module, cell_in_patterns(reading, cell_size, pattern, row, channel),
                           cell_size, bytes);
}

// A song of positions has no order table: the image plays its positions in
// turn, position p as pattern p, and no song order is told.
SongOrder positions_in_turn(const ModuleBytes& module, const FormatReading& reading, int highest);
int position_itself(const ModuleBytes& module, const FormatReading& reading, int position);

// 31 headers from `header(module, sample)`, the data from `data_offset`.
template <typename Header>
ModSamples samples_of(const ModuleBytes& module, Header header, std::size_t data_offset) {
    ModSamples samples{};
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        samples.headers[sample] = header(module, sample);
    }
    samples.data_offset = data_offset;
    return samples;
}

// A MOD sample header of the 31 from offset 20.
ModSampleHeader mod_sample_header(const ModuleBytes& module, std::size_t sample);

}  // namespace zrvn
