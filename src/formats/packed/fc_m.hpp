#pragma once
// FC-M Packer: "FC-M", a version word, then the MOD's parts behind
// four-letter chunk names (NAME the title, INST short sample headers, LONG
// the song length, PATT the song's order entries alone, SONG the patterns
// as a MOD holds them, SAMP the sample data).

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kFcmPacker;

}  // namespace zrvn
