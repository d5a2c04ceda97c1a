#pragma once
// Wanton Packer: a MOD's header with "WN" at 1080, and cells of twice the
// note index, the sample number, the command and the parameter.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kWantonPacker;

}  // namespace zrvn
