#pragma once
// Novotrade Packer: "MODU", a title, the samples' records, the song and
// the patterns' addresses; a "BODY" of patterns whose rows hold only the
// cells a mask names, then "SAMP" and the sample data.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kNovotradePacker;

}  // namespace zrvn
