#pragma once
// Tracker Packer 1: "MEXX", the title, the sample headers, the song as the
// offsets of its positions' patterns, and patterns of one to three bytes a
// cell.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kTrackerPacker1;

}  // namespace zrvn
