#pragma once
// NoisePacker 1: no signature; see noisepacker.hpp.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kNoisePacker1;

}  // namespace zrvn
