#pragma once
// NoisePacker 2: no signature; see noisepacker.hpp.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kNoisePacker2;

}  // namespace zrvn
