#pragma once
// Cell words the rebuilds share. Wanton Packer's and SKYT Packer's cells
// are four bytes: b0 the note index (twice it in Wanton Packer's), b1 the
// sample number, b2 the command, b3 the parameter. A lookup by b0 and a
// few operations on b1 make one a MOD cell word; b2 and b3 stay, the
// command OR'd whole into the sample's low bits, as the depackers do.

#include <array>
#include <cstdint>
#include <cstring>

#include "formats/packed_mod.hpp"

// For the row loops' compiler: a function kept out of line, so that its
// loop has the registers to itself instead of sharing them with its
// caller's; and a condition that is seldom true, whose code is then kept
// off the straight path.
#if defined(__GNUC__)
#define ZRVN_OUT_OF_LINE __attribute__((noinline))
#define ZRVN_SELDOM(condition) __builtin_expect(static_cast<long>(condition), 0L)
#else
#define ZRVN_OUT_OF_LINE
#define ZRVN_SELDOM(condition) (condition)
#endif

namespace zrvn {

// A note index past the row sets this bit, one no period's high bits hold
// (they are at most 3): gathered over the cells and tested once.
constexpr std::uint32_t kPastTheRow = 0x08;

// The bits to flip by b0: b0 to the period's high bits and b1 to its low
// eight.
using CellFlips = std::array<std::uint32_t, 256>;

// By b0, the note index shifted left by `shift`.
constexpr CellFlips make_note_flips(unsigned shift) {
    CellFlips flips{};
    for (std::uint32_t byte = 0; byte < flips.size(); ++byte) {
        const std::uint32_t index = byte >> shift;
        flips[byte] = byte ^ (index < kNoteIndices ? kNoteIndexWords[index] : kPastTheRow);
    }
    return flips;
}

// b1 flipped away, and the sample's halves OR'd into b0's high half (clear
// once the note is flipped in) and into b2's. A command byte above 15 keeps
// its high bits under the sample's low ones, as the depackers OR them: a
// file that stores one names another sample than an exclusive or would.
inline std::uint32_t mod_cell_word(std::uint32_t packed, const CellFlips& note_flips) {
    const std::uint32_t sample = (packed >> 8) & 0xFF;
    return (packed ^ note_flips[packed & 0xFF] ^ (sample << 8)) | (sample & 0xF0) |
           ((sample & 0x0F) << 20);
}

// A cell word stored as one 32-bit write where the machine is
// little-endian: GCC does not merge put_cell_word()'s byte stores in every
// loop.
inline void store_cell_word(std::uint8_t* out, std::uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(out, &word, sizeof word);
#else
    put_cell_word(out, word);
#endif
}

// The same for a load: where a byte of the word is also tested on its own,
// GCC otherwise assembles cell_word() from four byte loads.
inline std::uint32_t load_cell_word(const std::uint8_t* in) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint32_t word = 0;
    std::memcpy(&word, in, sizeof word);
    return word;
#else
    return cell_word(in);
#endif
}

}  // namespace zrvn
