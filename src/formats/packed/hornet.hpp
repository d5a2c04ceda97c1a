#pragma once
// Hornet Packer: a MOD's header with "HRT!" at 1080, sample addresses in
// the last four bytes of each sample name, and cells whose sample byte and
// note index are stored doubled.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kHornetPacker;

}  // namespace zrvn
