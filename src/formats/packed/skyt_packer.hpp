#pragma once
// SKYT Packer: the sample headers, "SKYT" at 256, the song as four track
// numbers a position, and tracks of 64 four-byte cells.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kSkytPacker;

}  // namespace zrvn
