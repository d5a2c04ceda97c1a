#pragma once
// ProPacker 3.0: ProPacker 2.1's layout, each track's cells stored as
// their offsets in the table of the song's cells.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kProPacker30;

}  // namespace zrvn
