#pragma once
// Tracker Packer 2: "MEXX_TP2" at the start, then the layout of
// tracker_packer_tracks.hpp.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kTrackerPacker2;

}  // namespace zrvn
