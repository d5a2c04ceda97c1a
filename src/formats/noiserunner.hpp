#pragma once
// NoiseRunner: "M.K." at 1080, but 31 sample headers of 16 bytes of its own
// from the file's start, and 4-byte cells of its own in MOD-sized patterns.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kNoiseRunner;

}  // namespace zrvn
