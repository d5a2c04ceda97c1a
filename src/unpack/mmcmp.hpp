#pragma once
// MMCMP files ("ziRCONia"), the packer of DOS module players: a header with
// the unpacked size and a table of blocks; each block writes its sub-blocks
// of the output, stored, or coded 8 or 16 bits a value with widths that the
// stream changes as it goes, with a checksum of what it writes.

#include <cstdint>
#include <vector>

#include "bytes/module_bytes.hpp"

namespace zrvn {

// Unpacked, with `module` the unpacked bytes, when `file` is a stream as MMCMP
// writes it; damaged for anything else (a stream that runs out, a code past
// its block's table, a failed checksum, an empty sub-block, blocks that
// leave some of the output unwritten or write a byte twice, and the other
// cases MMCMP never writes). Blocks and sub-blocks may come in any order.
Unpacking unpack_mmcmp(const ModuleBytes& file, UnpackedBytes& module);

}  // namespace zrvn
