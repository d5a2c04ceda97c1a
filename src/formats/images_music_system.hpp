#pragma once
// Images Music System: a MOD's title, sample headers and order table, no
// signature but the pattern data's end at 1080, and patterns of 3-byte cells.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kImagesMusicSystem;

}  // namespace zrvn
