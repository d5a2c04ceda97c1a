#pragma once
// Heatseeker mc1.0: 31 sample records of 8 bytes (a MOD's header without
// its name), the song length and restart byte at 248, the order table at
// 250, then each pattern's four tracks from 378: MOD cells as they are, a
// run of empty rows as one entry, or a track given as a copy of an earlier
// one; then the sample data.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kHeatseeker;

}  // namespace zrvn
