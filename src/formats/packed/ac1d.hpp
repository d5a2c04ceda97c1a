#pragma once
// AC1D Packer: its own header (song length, restart byte, the ID 0xAC1D,
// the sample data's address, short sample headers, pattern addresses, the
// order table), then patterns of four byte-coded tracks that skip empty rows.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kAc1dPacker;

}  // namespace zrvn
