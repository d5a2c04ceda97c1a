#pragma once
// Eureka Packer: a MOD's header to its order table, the sample data's
// offset where the signature would be, four track offsets a pattern, and
// tracks whose rows are a whole cell, an effect alone, a note and sample
// alone, or a run of empty rows.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kEurekaPacker;

}  // namespace zrvn
