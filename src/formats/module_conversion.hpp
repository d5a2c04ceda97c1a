#pragma once
// A module in memory into the finished save image, for every entry of the
// format table alike: its patterns (or song positions) 0..highest into the
// image's single-channel patterns, the trailer and the order lists, and
// what the image cannot hold counted.

#include <cstddef>

#include "bytes/module_bytes.hpp"
#include "formats/format_entry.hpp"
#include "formats/mod.hpp"
#include "image/cell_account.hpp"
#include "image/save_image.hpp"

namespace zrvn {

struct Conversion {
    SaveImage image;
    HighestPattern highest;
    SongOrder song;
    CellLosses losses;
    // The module ends before the highest converted pattern does; its cells
    // from `module_size` on are empty in the image.
    bool cut_short;
    std::size_t module_size;
    const FormatEntry* entry;  // the entry that read the module
};

// The highest pattern (or song position) the module plays, clipped to the
// image's last.
HighestPattern highest_converted(const FormatReading& reading);

// The whole conversion of a module that `entry` reads in `layout`: no file,
// no printing. `module` holds module_bytes_needed() of the module's bytes
// for the highest converted pattern, unless the module ends before.
Conversion convert_module(const ModuleBytes& module, const FormatEntry& entry,
                          const ModuleLayout& layout);

// The same, the module's head already read: `reading` is what entry.read()
// gives for it.
Conversion convert_module(const ModuleBytes& module, const FormatEntry& entry,
                          const FormatReading& reading);

}  // namespace zrvn
