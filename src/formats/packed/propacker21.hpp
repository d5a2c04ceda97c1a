#pragma once
// ProPacker 2.1: the MOD's sample headers without names, the song length,
// the restart byte, each channel's track of each position, then the tracks
// as numbers of cells in a table of the song's cells, each cell once. What
// ProPacker's versions share is declared here too: 3.0 stores the cells'
// offsets in the table instead of their numbers, 1.0 the tracks' cells
// themselves.

#include <cstddef>
#include <cstdint>

#include "bytes/module_bytes.hpp"
#include "formats/format_entry.hpp"
#include "formats/probe_helpers.hpp"

namespace zrvn {

extern const FormatEntry kProPacker21;

// Every version's layout: 31 records of 8 bytes (a MOD sample header's
// fields after the name), the song length and restart byte, 128 track
// numbers a channel, and the tracks from 762.
constexpr std::size_t kProPackerSongLength = kSampleCount * 8;
constexpr std::size_t kProPackerTrackNumbers = kProPackerSongLength + 2;
constexpr std::size_t kProPackerTrackNumberCount = kStandardChannels * kOrderTableSize;
constexpr std::size_t kProPackerTracks = kProPackerTrackNumbers + kProPackerTrackNumberCount;
constexpr unsigned kProPackerLongestSong = 127;
static_assert(kProPackerSongLength == 248 && kProPackerTracks == 762);

// The highest of `count` big-endian words at `words`, and all of them
// OR'd: 2.1's and 3.0's cell numbers or offsets.
struct TrackWords {
    unsigned highest;
    unsigned bits;
};
TrackWords summarize_track_words(const std::uint8_t* words, std::size_t count);

// The tracks the track numbers name: the highest one and those below it.
std::size_t propacker_track_count(const std::uint8_t* head);

// Where 2.1's and 3.0's probes part: the file holds the records, whose
// finetune, volume and loop start are a tracker's, more than 2 bytes of
// sample data, a song of 1..127 positions, and every track and the table's
// size after them; `head` then reaches that far, `table_size_at` is where
// the size is.
bool reach_propacker_table_size(ModuleInFile& module, ModuleBytes& head,
                                std::size_t& table_size_at);

// 2.1's and 3.0's rebuild: a track's word is a cell's number in the table
// once shifted right by `reference_shift`.
bool rebuild_propacker_from_table(const ModuleBytes& file, UnpackedBytes& bytes,
                                  unsigned reference_shift);

class RebuiltModule;

// Every version's rebuilt head (the records as sample headers, the song
// length and restart byte, an order table naming each position's own
// pattern, the signature) and the room for its patterns, one a position,
// with room reserved for `sample_bytes` after them. The patterns' room, or
// null for a song longer than the order table.
std::uint8_t* start_propacker_rebuild(const ModuleBytes& file, RebuiltModule& module,
                                      std::size_t sample_bytes);

}  // namespace zrvn
