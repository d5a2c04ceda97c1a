#pragma once
// Startrekker Packer: the MOD's title and 31 sample records of 8 bytes,
// four times the song length, each position's pattern as its address in
// the pattern data, the sample data's address, then from 788 the patterns,
// an empty cell a single byte 0x80; then the sample data.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kStartrekkerPacker;

}  // namespace zrvn
