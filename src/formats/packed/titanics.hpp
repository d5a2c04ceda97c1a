#pragma once
// Not yet read: the probe finds no file of this format.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kTitanicsPlayer;

}  // namespace zrvn
