#pragma once
// Module Protector, with its ID: "TRK1", the MOD's sample headers without
// names, its song, and its patterns and sample data as they are.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kModuleProtector;

}  // namespace zrvn
