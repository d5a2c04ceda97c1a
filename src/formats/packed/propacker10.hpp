#pragma once
// ProPacker 1.0: ProPacker 2.1's head, then the tracks themselves, 64 MOD
// cells each, and the sample data.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kProPacker10;

}  // namespace zrvn
