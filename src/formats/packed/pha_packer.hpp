#pragma once
// Pha Packer: the samples' headers with their data's addresses, an address
// for each position, the sample data from 960, then the cells, each four
// bytes or a repeat of its channel's last one as a count after it says.

#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kPhaPacker;

}  // namespace zrvn
