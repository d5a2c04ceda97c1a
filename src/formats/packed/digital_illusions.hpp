#pragma once
// Digital Illusions: the sample count, the offsets of the song, patterns
// and sample data, the used samples' headers, the song ended by 0xFF, and
// patterns of events one to three bytes long.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kDigitalIllusions;

}  // namespace zrvn
