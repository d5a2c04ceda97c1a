#pragma once
// Promizer 1.8a: the replay code, then a MOD's patterns as numbers of cells
// in a table, each pattern found by its position's address.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kPromizer18a;

}  // namespace zrvn
