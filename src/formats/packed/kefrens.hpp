#pragma once
// Kefrens Sound Machine: 15 samples, a song of positions each naming four
// tracks, and tracks of 64 three-byte cells (note index, sample and
// command, parameter) from 1536.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kKefrensSoundMachine;

}  // namespace zrvn
