#pragma once
// Soundtracker 2.6 and Ice Tracker: "MTN\0" or "IT10" at 1464, and each
// song position built from four tracks of 64 MOD cells.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kIceTracker;

}  // namespace zrvn
