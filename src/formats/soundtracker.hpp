#pragma once
// The original 15-sample Soundtracker format, which has no signature: read
// as a MOD in the 15-sample layout.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kSoundtracker;

}  // namespace zrvn
