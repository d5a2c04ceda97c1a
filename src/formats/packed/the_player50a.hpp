#pragma once
// The Player 5.0a: a MOD packed by The Player's 5.0a release, told by its
// tables alone (see the_player.hpp).

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kThePlayer50a;

}  // namespace zrvn
