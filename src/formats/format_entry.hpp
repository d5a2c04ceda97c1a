#pragma once
// What the format table holds for each format it reads: how identification
// tells a file of it, how its module is told and placed, and its reader,
// which gives the account of any cell, converts whole patterns fast, and
// gives the samples as a player reads them. The conversion, the loss lines,
// the page and the player module call an entry and never ask which it is.

#include <array>
#include <cstddef>
#include <cstdint>

#include "bytes/module_bytes.hpp"
#include "formats/module_layout.hpp"
#include "image/cell_account.hpp"
#include "image/save_image.hpp"

namespace zrvn {

class ModuleInFile;

// The module's patterns 0..12 reach the image; a higher one is clipped to
// the last of them.
constexpr int kHighestPatternLimit = kImagePatterns - 1;

// What a reader learns of a module from its head: how far its song reaches
// and where its cells lie.
struct FormatReading {
    ModuleLayout layout;
    int top;            // the highest pattern, or song position, the module plays
    std::size_t cells;  // where its patterns or tracks start
    int finetune_row;   // sample 1's finetune, for the formats of MOD cells
    int positions;      // a song of positions: how many it plays, 0 for none
};

struct SongOrder {
    int length;  // positions the song plays, 1..128; 0 when the byte is missing or out of range
    bool plays_patterns_in_turn;  // its positions are patterns 0, 1, ... highest in turn
};

// A sample header in the MOD layout: 22 bytes of name, the length in words,
// finetune, volume, loop start and loop length in words.
using ModSampleHeader = std::array<std::uint8_t, kSampleHeaderSize>;

// The module's samples as its player reads them: 31 headers, the data of
// each after the one before from `data_offset`, as long as its header says.
struct ModSamples {
    std::array<ModSampleHeader, kSampleCount> headers;
    std::size_t data_offset;
};

// Where in identification a probe is tried: after the signature "M.K.", or
// on a file with no known signature and no other format's magic.
constexpr unsigned kTriedAfterMk = 1;
constexpr unsigned kTriedWithoutSignature = 2;

struct FormatEntry {
    // Identification: which files the probe is tried on, the test of the
    // module's bytes, and the layout a module it matches is read in.
    unsigned tried_on;
    bool (*probe)(ModuleInFile& module);
    ModuleLayout layout;

    // How the module is told. `read_as` names another tracker's module in
    // the "read as" line; a MOD layout's is none.
    const char* read_as;
    // Song positions, each built from four tracks, are the image's
    // patterns, not the module's patterns.
    bool plays_positions;
    // The module starts with a title, not with its sample headers.
    bool has_title;
    // Read where a MOD reader places it: the tuning, the order table and
    // the patterns. The others are read from the bytes identification read.
    bool placed;

    // The reader. The head holds the module's first head_size() bytes, or
    // all it has; the module at least cells_end() of them, or all it has.
    std::size_t (*head_size)(const ModuleLayout& layout);
    FormatReading (*read)(const ModuleBytes& head, const ModuleLayout& layout);
    // Where the cells of patterns (or positions) 0..highest end.
    std::size_t (*cells_end)(const ModuleBytes& module, const FormatReading& reading, int highest);
    // The account of the cell at `row` and `channel` of pattern (or
    // position) `pattern`: any cell, also of the channels and patterns the
    // image leaves out.
    CellAccount (*account)(const ModuleBytes& module, const FormatReading& reading, int pattern,
                           int row, int channel);
    // Pattern (or position) `pattern` into its four channel patterns, the
    // first at `out` and each kChannelPatternSize on, every byte written (a
    // channel or position the module lacks as zeros); the losses of every
    // channel counted.
    void (*convert_pattern)(const ModuleBytes& module, const FormatReading& reading, int pattern,
                            std::uint8_t* out, CellLosses& losses);
    // The song as the image's order, and the pattern a song position plays
    // (-1 where the module ends first).
    SongOrder (*song)(const ModuleBytes& module, const FormatReading& reading, int highest);
    int (*position_pattern)(const ModuleBytes& module, const FormatReading& reading, int position);
    // The samples, each header in the MOD layout, as the player reads them.
    ModSamples (*samples)(const ModuleBytes& module, const FormatReading& reading);

    // A MOD packed into a format of its own: the MOD's bytes rebuilt from
    // the whole file's, which the reader then reads; false for a file whose
    // packed data is damaged. None for a format read as it stands.
    bool (*rebuild)(const ModuleBytes& file, UnpackedBytes& module) = nullptr;
};

// How much of the module a conversion of patterns (or positions)
// 0..highest reads: its head, and every channel of those patterns.
inline std::size_t module_bytes_needed(const FormatEntry& entry, const ModuleBytes& head,
                                       const FormatReading& reading, int highest) {
    const std::size_t head_size = entry.head_size(reading.layout);
    const std::size_t end = entry.cells_end(head, reading, highest);
    return end > head_size ? end : head_size;
}

}  // namespace zrvn
