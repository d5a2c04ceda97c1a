#pragma once
// The Player 6.0a: a MOD packed by The Player's 6.0a release, told by its
// tables alone (see the_player.hpp). Its file also holds the probe and the
// rebuild that every version shares.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kThePlayer60a;

}  // namespace zrvn
