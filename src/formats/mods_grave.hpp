#pragma once
// Mod's Grave: "M.K." at 1080, but eight channels a pattern, told by the
// file's size; read as a MOD of eight channels.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kModsGrave;

}  // namespace zrvn
