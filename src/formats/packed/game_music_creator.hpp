#pragma once
// Game Music Creator: 15 sample records of 16 bytes (addresses in the
// player's memory, the length, the volume, the loop's length), the song
// length at 243, 100 positions as words of 1024 times the pattern from
// 244, the patterns as MOD cells from 444 with commands of their own, then
// the sample data.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kGameMusicCreator;

}  // namespace zrvn
