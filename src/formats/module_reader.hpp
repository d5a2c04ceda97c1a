#pragma once
// Reading a MOD module in memory by its layout: the first sample's finetune,
// the highest pattern named by the order table, and the pattern cells.

#include <cstdint>
#include <type_traits>

#include "formats/module_format.hpp"
#include "image/period_table.hpp"
#include "image/save_image.hpp"

namespace zrvn {

// The module's patterns 0..12 reach the image; a higher order-table entry is
// clipped to the last of them.
constexpr int kHighestPatternLimit = kImagePatterns - 1;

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

struct SongOrder {
    int length;  // positions the song plays, 1..128; 0 when the byte is missing or out of range
    bool plays_patterns_in_turn;  // its positions are patterns 0, 1, ... highest in turn
};

// Whether the song plays what the image plays: its patterns 0..highest in
// turn, each once.
SongOrder read_song_order(const ModuleBytes& module, const ModuleLayout& layout,
                          int highest_pattern);

// A decoded pattern cell. Where the module ends inside it, a part whose
// byte is missing reads -1: the period without the second byte, the
// command without the third, the parameter without the fourth. The sample
// number is not limited to 1..31.
struct ModuleCell {
    int period;         // 0..4095, or -1
    int sample_number;  // 0..255
    int command;        // the effect's number, 0..15, or -1
    int parameter;      // the effect's parameter, 0..255, or -1
};

// Decodes cell bytes b0..b3: as module_byte gives them (0..255, or -1 past
// the end), or as they stand in memory. The period is bits 11-8 from b0 and
// 7-0 from b1, the sample number the high halves of b0 and b2, the command
// the low half of b2, the parameter b3. Bytes in memory take the same bits
// in the form that costs the fewest instructions, every cell of every module
// passing through it; the values come out the same.
template <typename Byte>
constexpr ModuleCell decode_cell(Byte b0, Byte b1, Byte b2, Byte b3) {
    if constexpr (std::is_same_v<Byte, std::uint8_t>) {
        return ModuleCell{((b0 << 8) | b1) & 0x0FFF, (b0 & 0xF0) | (b2 >> 4), b2 & 0x0F, b3};
    } else {
        return ModuleCell{((b0 & 0x0F) << 8) | b1, (b0 & 0xF0) | ((b2 & 0xF0) >> 4),
                          b2 < 0 ? -1 : b2 & 0x0F, b3};
    }
}

// Both forms agree on bytes in memory.
constexpr bool decodes_alike(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    const ModuleCell in_memory = decode_cell(b0, b1, b2, b3);
    const ModuleCell read = decode_cell(int{b0}, int{b1}, int{b2}, int{b3});
    return in_memory.period == read.period && in_memory.sample_number == read.sample_number &&
           in_memory.command == read.command && in_memory.parameter == read.parameter;
}
static_assert(decodes_alike(0x1F, 0xFF, 0x3C, 0x20) && decodes_alike(0xF3, 0x00, 0xFF, 0x00));
static_assert(decode_cell<std::uint8_t>(0xF3, 0x00, 0xFF, 0x00).period == 0x300 &&
              decode_cell<std::uint8_t>(0xF3, 0x00, 0xFF, 0x00).sample_number == 0xFF);

// What became of a cell in the image, as bits: 0 for a cell kept whole.
constexpr std::uint8_t kNoteOutsideOctaves = 1;  // a pitch, but no note of the three octaves
constexpr std::uint8_t kEffectLeftOut = 2;       // a command or parameter: the image has no room
constexpr std::uint8_t kCutByTheEnd = 4;         // the module ends inside or before the cell
static_assert(kLostNote >> 7 == kNoteOutsideOctaves);

// A cell of the module and what the image makes of it.
struct CellAccount {
    ModuleCell cell;      // the module's own
    std::uint8_t note;    // the image's note byte: 0, or 1..36 from C-1 up
    std::uint8_t sample;  // the image's sample byte
    std::uint8_t fate;    // kNoteOutsideOctaves | kEffectLeftOut | kCutByTheEnd
};

// The conversion of one cell, for every view of it: the image's bytes and
// the losses its lines count. The note is the period's in `notes`; a period
// cut off has none, and loses none. An effect counts as lost only where all
// four bytes are in the file.
constexpr CellAccount account_cell(ModuleCell cell, const CellNoteRow& notes) {
    const std::uint8_t entry = cell.period < 0 ? 0 : notes[static_cast<std::size_t>(cell.period)];
    const bool whole = cell.parameter >= 0;
    const bool effect = whole && (cell.command | cell.parameter) != 0;
    return CellAccount{cell, static_cast<std::uint8_t>(entry & kCellNoteBits),
                       static_cast<std::uint8_t>(cell.sample_number),
                       static_cast<std::uint8_t>((entry >> 7) | (effect ? kEffectLeftOut : 0) |
                                                 (whole ? 0 : kCutByTheEnd))};
}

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

// The cell at `offset`, its bytes past the end reading -1.
constexpr ModuleCell read_cell(const ModuleBytes& module, std::size_t offset) {
    return decode_cell(module_byte(module, offset), module_byte(module, offset + 1),
                       module_byte(module, offset + 2), module_byte(module, offset + 3));
}

// The account of the module's cell at `pattern`, `row` and `channel`: any
// cell of the module, also of the channels and patterns the image leaves out.
inline CellAccount account_module_cell(const ModuleBytes& module, const ModuleLayout& layout,
                                       int pattern, int row, int channel) {
    return account_cell(read_cell(module, cell_offset(layout, pattern, row, channel)),
                        cell_notes(read_finetune_row(module)));
}

// Channels of the module that reach the image: the first four, or fewer.
constexpr int converted_channels(const ModuleLayout& layout) {
    return layout.channels < kImageChannels ? layout.channels : kImageChannels;
}

// How much of the module a conversion of patterns 0..highest_pattern reads:
// every channel of those patterns, channels 1-4 for the image and the others
// to count the notes they hold, so up to the highest pattern's end.
constexpr std::size_t module_bytes_needed(const ModuleLayout& layout, int highest_pattern) {
    return layout.pattern_data_offset +
           stored_pattern_size(layout) * static_cast<std::size_t>(highest_pattern + 1);
}

static_assert(module_bytes_needed(kStandardLayout, kHighestPatternLimit) == 14396);
static_assert(cell_offset(ModuleLayout{8, true, 1084, 1084}, 1, 0, 4) == 1084 + 2048 + 1024);
static_assert(module_bytes_needed(ModuleLayout{8, true, 1084, 1084}, 1) ==
              cell_offset(ModuleLayout{8, true, 1084, 1084}, 1, 63, 7) + kCellSize);

}  // namespace zrvn
