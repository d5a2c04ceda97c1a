#pragma once
// Module Protector without its ID: the layout of the one with it, but for
// "TRK1", told by its sample headers, its song and its cells alone.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kModuleProtectorNoId;

}  // namespace zrvn
