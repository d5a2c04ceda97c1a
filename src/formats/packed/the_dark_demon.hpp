#pragma once
// The Dark Demon's packer: the song length, restart byte and order table
// first, 31 sample records of 14 bytes (the sample's and its loop's
// addresses in the file), the sample data from 564, then the patterns:
// cells of four bytes with the note index doubled.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kTheDarkDemon;

}  // namespace zrvn
