#pragma once
// The MOD layouts: the signatures at 1080 that name them, and the reader of
// every layout (four channels or up to 99, split FLT8 patterns, the
// 15-sample layout): the first sample's finetune, the highest pattern the
// order table names, the cells, and the samples. Entries whose files no
// signature names are read by this reader too, in layouts of their own.

#include <cstddef>
#include <cstdint>

#include "bytes/module_bytes.hpp"
#include "formats/format_entry.hpp"
#include "formats/module_layout.hpp"
#include "image/cell_account.hpp"

namespace zrvn {

// Every layout a signature names.
extern const FormatEntry kModLayouts;

// What the signature at 1080 of `head` says: its layout, and whether it is
// "M.K.", which other trackers' files carry too. A signature of four bytes
// so plain that other files hold them by chance counts only where the
// sample headers look like a MOD's. False for none.
struct Signature {
    ModuleLayout layout;
    bool is_mk;
};
bool read_signature(const ModuleBytes& head, Signature& signature);

// The low four bits of sample 1's finetune byte, used as a row index as they
// stand.
constexpr int read_finetune_row(const ModuleBytes& module) {
    return module_byte(module, kFinetuneOffset) & 0x0F;
}

struct HighestPattern {
    int pattern;   // 0..12
    bool clipped;  // the order table names a higher one
    int named;     // the highest the order table names, 0..127
};

// The largest of the 128 order-table entries, clipped to 12. Every entry
// counts, also those past the song length: the song length byte is not
// trusted. Entries from 128 up are markers, never patterns, and a missing
// entry reads -1: neither raises the maximum. A split layout's entries name
// blocks, two to a pattern.
HighestPattern find_highest_pattern(const ModuleBytes& module, const ModuleLayout& layout);

// The song length byte, just before the order table.
constexpr std::size_t song_length_offset(const ModuleLayout& layout) {
    return layout.order_table_offset - (kOrderTableOffset - kSongLengthOffset);
}

static_assert(song_length_offset(kStandardLayout) == 950);
static_assert(song_length_offset(kSoundtrackerLayout) == 470);

// The pattern that song position `position` plays: its order-table entry,
// which in a split layout names a block, two to a pattern; -1 where the
// module ends first.
int song_position_pattern(const ModuleBytes& module, const ModuleLayout& layout, int position);

// Whether the song plays what the image plays: its patterns 0..highest in
// turn, each once.
SongOrder read_song_order(const ModuleBytes& module, const ModuleLayout& layout,
                          int highest_pattern);

// Offset of a cell's first byte in the module; pattern, row and channel
// count from 0.
constexpr std::size_t cell_offset(const ModuleLayout& layout, int pattern, int row, int channel) {
    // Channels 5-8 of a split pattern are in its second block.
    const int block = layout.split ? channel / kStandardChannels : 0;
    const int in_row = layout.split ? channel % kStandardChannels : channel;
    const std::size_t row_size = stored_row_size(layout);
    return layout.pattern_data_offset +
           stored_pattern_size(layout) * static_cast<std::size_t>(pattern) +
           std::size_t{kRowsPerPattern} * row_size * static_cast<std::size_t>(block) +
           row_size * static_cast<std::size_t>(row) + kCellSize * static_cast<std::size_t>(in_row);
}

// The account of the module's cell at `pattern`, `row` and `channel`: any
// cell of the module, also of the channels and patterns the image leaves out.
inline CellAccount account_module_cell(const ModuleBytes& module, const ModuleLayout& layout,
                                       int pattern, int row, int channel) {
    return account_cell(read_cell(module, cell_offset(layout, pattern, row, channel)),
                        cell_notes(read_finetune_row(module)));
}

// Where patterns 0..highest_pattern end: every channel of them, channels
// 1-4 for the image and the others to count the notes they hold.
constexpr std::size_t mod_patterns_end(const ModuleLayout& layout, int highest_pattern) {
    return layout.pattern_data_offset +
           stored_pattern_size(layout) * static_cast<std::size_t>(highest_pattern + 1);
}

static_assert(mod_patterns_end(kStandardLayout, kHighestPatternLimit) == 14396);
static_assert(cell_offset(ModuleLayout{8, true, 1084, 1084}, 1, 0, 4) == 1084 + 2048 + 1024);
static_assert(mod_patterns_end(ModuleLayout{8, true, 1084, 1084}, 1) ==
              cell_offset(ModuleLayout{8, true, 1084, 1084}, 1, 63, 7) + kCellSize);

// The MOD sample header at `offset`, as OpenMPT reads it: a sample of one
// word is none, and its two bytes are not stepped over (libxmp steps over
// them, where it reads the format).
ModSampleHeader read_mod_sample_header(const ModuleBytes& module, std::size_t offset);

// The reader of a module in a MOD layout, for the entries that read one.
std::size_t mod_head_size(const ModuleLayout& layout);
FormatReading read_mod(const ModuleBytes& head, const ModuleLayout& layout);
std::size_t mod_cells_end(const ModuleBytes& module, const FormatReading& reading, int highest);
CellAccount account_mod_cell(const ModuleBytes& module, const FormatReading& reading, int pattern,
                             int row, int channel);
void convert_mod_pattern(const ModuleBytes& module, const FormatReading& reading, int pattern,
                         std::uint8_t* out, CellLosses& losses);
SongOrder read_mod_song(const ModuleBytes& module, const FormatReading& reading, int highest);
int mod_position_pattern(const ModuleBytes& module, const FormatReading& reading, int position);
ModSamples mod_samples(const ModuleBytes& module, const FormatReading& reading);

// An entry whose module is read in a MOD layout: the signatures' own, and
// those of formats that no signature names.
constexpr FormatEntry mod_layout_entry(unsigned tried_on, bool (*probe)(ModuleInFile&),
                                       const ModuleLayout& layout) {
    return FormatEntry{tried_on,
                       probe,
                       layout,
                       nullptr,
                       false,
                       true,
                       true,
                       mod_head_size,
                       read_mod,
                       mod_cells_end,
                       account_mod_cell,
                       convert_mod_pattern,
                       read_mod_song,
                       mod_position_pattern,
                       mod_samples};
}

}  // namespace zrvn
