#pragma once
// Promizer 1.0c: the replay code, then a MOD's patterns as numbers of cells
// in a table, the patterns one after another in the order of their
// addresses.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kPromizer10c;

}  // namespace zrvn
