#pragma once
// ProRunner 1.0: a MOD's header with "SNT." at 1080, and cells of a sample
// byte, a note index, the command and the parameter.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kProRunner1;

}  // namespace zrvn
