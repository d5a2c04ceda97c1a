#pragma once
// Fuzzac Packer: "M1.0", 31 long sample headers, the song as four lists
// of track numbers (one a channel), then the tracks: 64 MOD cells each,
// shared between the patterns that play them.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kFuzzacPacker;

}  // namespace zrvn
