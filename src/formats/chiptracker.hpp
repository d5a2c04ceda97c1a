#pragma once
// ChipTracker: "KRIS" at 952, and each song position built from four
// tracks of 64 cells, each played with a transpose of its own.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kChipTracker;

}  // namespace zrvn
