#pragma once
// NoisePacker 3: no signature; see noisepacker.hpp.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kNoisePacker3;

}  // namespace zrvn
