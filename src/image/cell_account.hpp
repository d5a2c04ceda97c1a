#pragma once
// A pattern cell and what the image makes of it: the MOD cell's four bytes
// decoded, and the account every view of a conversion reads (the image's
// bytes, the loss lines' counts, the page's grid), for every format alike.

#include <cstdint>
#include <type_traits>

#include "bytes/module_bytes.hpp"
#include "image/period_table.hpp"

namespace zrvn {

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

// The cell at `offset`, its bytes past the end reading -1.
constexpr ModuleCell read_cell(const ModuleBytes& module, std::size_t offset) {
    return decode_cell(module_byte(module, offset), module_byte(module, offset + 1),
                       module_byte(module, offset + 2), module_byte(module, offset + 3));
}

// What became of a cell in the image, as bits: 0 for a cell kept whole.
constexpr std::uint8_t kNoteOutsideOctaves = 1;  // a pitch, but no note of the three octaves
constexpr std::uint8_t kEffectLeftOut = 2;       // a command or parameter: the image has no room
constexpr std::uint8_t kCutByTheEnd = 4;         // the module ends inside or before the cell
// A note moved into the image's three octaves, as a player that keeps its
// notes within them moves it: not lost, but not the note the module holds.
constexpr std::uint8_t kNoteMoved = 8;
static_assert(kLostNote >> 7 == kNoteOutsideOctaves);

// A cell of the module and what the image makes of it.
struct CellAccount {
    ModuleCell cell;      // the module's own
    std::uint8_t note;    // the image's note byte: 0, or 1..36 from C-1 up
    std::uint8_t sample;  // the image's sample byte
    std::uint8_t fate;    // kNoteOutsideOctaves | kEffectLeftOut | kCutByTheEnd | kNoteMoved
};

// The conversion of one MOD cell, for every view of it: the image's bytes
// and the losses its lines count. The note is the period's in `notes`; a
// period cut off has none, and loses none. An effect counts as lost only
// where all four bytes are in the file.
constexpr CellAccount account_cell(ModuleCell cell, const CellNoteRow& notes) {
    const std::uint8_t entry = cell.period < 0 ? 0 : notes[static_cast<std::size_t>(cell.period)];
    const bool whole = cell.parameter >= 0;
    const bool effect = whole && (cell.command | cell.parameter) != 0;
    return CellAccount{cell, static_cast<std::uint8_t>(entry & kCellNoteBits),
                       static_cast<std::uint8_t>(cell.sample_number),
                       static_cast<std::uint8_t>((entry >> 7) | (effect ? kEffectLeftOut : 0) |
                                                 (whole ? 0 : kCutByTheEnd))};
}

// A cell wholly past the end of the file, the same in every module and
// every format: with every byte missing there is no period to look up.
inline constexpr CellNoteRow kNoNotes{};
inline constexpr CellAccount kPastTheEnd = account_cell(decode_cell(-1, -1, -1, -1), kNoNotes);
// It loses nothing the loss lines count, so only its bytes are written.
static_assert(kPastTheEnd.fate == kCutByTheEnd);

// What the image cannot hold of the cells it converts.
struct CellLosses {
    int notes_outside_octaves;    // a period 1..4094 that gets no note
    int cells_with_effects;       // an effect number or parameter not zero
    int notes_in_other_channels;  // notes of channels 5 and up, which the image leaves out
    int notes_moved = 0;          // kept within the three octaves, as their player keeps them
};

// What the image makes of a cell whose bytes are all in the file: its note
// and sample bytes and its fate.
struct ImageCell {
    std::uint8_t note;
    std::uint8_t sample;
    std::uint8_t fate;
};

// The losses of a run of cells, counted in registers: the image's bytes,
// written between, could alias counters kept in memory. Only the formats
// whose player moves notes into the octaves count moved ones. A run's cells
// go into the image through it.
template <bool kMovesNotes>
class LossTally {
public:
    explicit LossTally(CellLosses& losses) : losses_(losses) {}
    LossTally(const LossTally&) = delete;
    LossTally& operator=(const LossTally&) = delete;
    ~LossTally() {
        losses_.notes_outside_octaves += outside_;
        losses_.cells_with_effects += effects_;
        losses_.notes_moved += moved_;
    }

    // Each bit of the fate counts one: shifts cost less than tests.
    void put(std::uint8_t* out, const ImageCell& cell) {
        static_assert(kNoteOutsideOctaves == 1 && kEffectLeftOut == 2 && kNoteMoved == 8);
        out[0] = cell.note;
        out[1] = cell.sample;
        outside_ += cell.fate & kNoteOutsideOctaves;
        effects_ += (cell.fate & kEffectLeftOut) >> 1;
        if (kMovesNotes) {
            moved_ += (cell.fate & kNoteMoved) >> 3;
        }
    }

private:
    CellLosses& losses_;
    int outside_ = 0;
    int effects_ = 0;
    int moved_ = 0;
};

}  // namespace zrvn
