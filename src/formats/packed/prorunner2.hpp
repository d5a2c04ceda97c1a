#pragma once
// ProRunner 2.0: "SNT!", the samples' records, the song, then the cells in
// one to three bytes: an empty cell, the cell four before (its channel's
// in the row above), or a note index and the cell's other fields.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kProRunner2;

}  // namespace zrvn
