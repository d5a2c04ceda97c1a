#pragma once
// XANN Packer: the song as the addresses of its patterns, the samples'
// headers with addresses for their starts and loops, and cells of the
// sample number, the note index, an effect code and its parameter.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kXannPacker;

}  // namespace zrvn
