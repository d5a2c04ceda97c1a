#pragma once
// PowerPacker's data files ("PP20"): an efficiency table of four offset
// widths, a bit stream read backwards from the file's end, and the unpacked
// size and the bits to skip in the last four bytes. The module is written
// backwards too, from its last byte down; a match copies bytes already
// written, above it.

#include <cstdint>
#include <vector>

#include "bytes/module_bytes.hpp"

namespace zrvn {

// Unpacked, with `module` the unpacked bytes, when `file` is a stream that
// PowerPacker writes; damaged for anything else (a stream that runs out,
// writes below the module's start, copies from beyond its end, or is
// framed in a way PowerPacker never frames it).
Unpacking unpack_powerpacker(const ModuleBytes& file, UnpackedBytes& module);

}  // namespace zrvn
