#pragma once
// Tracker Packer 3: "CPLX_TP3" at the start, then the layout of
// tracker_packer_tracks.hpp.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kTrackerPacker3;

}  // namespace zrvn
