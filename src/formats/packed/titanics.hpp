#pragma once
// Titanics Player: 15 sample records of 12 bytes (the sample's address in
// the file first), from 180 the song as the patterns' addresses up to the
// word 0xFFFF, and each pattern as a list of events: a byte of the rows
// since the last event (bit 7 marking the last), the channel and note
// index, and a MOD cell's last two bytes.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kTitanicsPlayer;

}  // namespace zrvn
