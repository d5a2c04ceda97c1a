#pragma once
// Zen Packer: the song's offset, the highest pattern and the song length,
// 31 headers of 16 bytes, the song as pattern offsets ended by 0xFFFFFFFF,
// and patterns holding only their cells that are not empty.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kZenPacker;

}  // namespace zrvn
