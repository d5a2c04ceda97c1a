#pragma once
// PowerPacker's data files ("PP20"): an efficiency table of four offset
// widths, a bit stream read backwards from the file's end, and the unpacked
// size and the bits to skip in the last four bytes. The module is written
// backwards too, from its last byte down; a match copies bytes already
// written, above it.

#include <cstdint>
#include <vector>

#include "module_format.hpp"

namespace zrvn {

// True, with `module` the unpacked bytes, when `file` is a stream that
// PowerPacker writes; false for anything else (a stream that runs out,
// writes below the module's start, copies from beyond its end, or is
// framed in a way PowerPacker never frames it).
bool unpack_powerpacker(const ModuleBytes& file, UnpackedBytes& module);

}  // namespace zrvn
