#pragma once
// UNIC Tracker: a MOD's title, sample headers and order table, "M.K.",
// "UNIC" or four zero bytes at 1080, and patterns of 3-byte cells.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kUnicTracker;

}  // namespace zrvn
