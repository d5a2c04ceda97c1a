#pragma once
// The Player 6.1a: a MOD packed by The Player's 6.1a release, told by its
// tables alone (see the_player.hpp), its rows coded more tightly.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kThePlayer61a;

}  // namespace zrvn
