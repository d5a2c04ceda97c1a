#pragma once
// UNIC Tracker 2: UNIC Tracker's module without its title and signature.
// 31 sample headers of 30 bytes from the file's start (a finetune word
// where a MOD's name ends), the song length at 930, the order table at
// 932, then three-byte cells from 1060 and the sample data.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kUnicTracker2;

}  // namespace zrvn
