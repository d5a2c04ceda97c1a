#pragma once
// Fuchs Tracker: a short header of its own (a 10-byte title, 16 samples'
// lengths, volumes and loop starts in bytes, a 40-entry order table of
// words), "SONG" and MOD cells whose Cxx volumes are written in decimal
// digits, then "INST" and the sample data.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kFuchsTracker;

}  // namespace zrvn
