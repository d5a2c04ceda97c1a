#pragma once
// The Player 4.x (P40A, P40B, P41A): a header of addresses, sample
// headers, a table of four track addresses a position, and tracks whose
// cells leave rows empty, repeat or copy cells stored before.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kThePlayer4;

}  // namespace zrvn
