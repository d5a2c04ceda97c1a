#pragma once
// A module in memory into the finished save image: its patterns 0..highest
// into the image's single-channel patterns, the trailer and the order lists.

#include <cstddef>

#include "formats/module_format.hpp"
#include "formats/module_reader.hpp"
#include "image/save_image.hpp"

namespace zrvn {

// What the image cannot hold of the cells it converts.
struct CellLosses {
    int notes_outside_octaves;    // a period 1..4094 that gets no note
    int cells_with_effects;       // an effect number or parameter not zero
    int notes_in_other_channels;  // notes of channels 5 and up, which the image leaves out
    int notes_moved = 0;          // ChipTracker's, kept within the three octaves
};

struct Conversion {
    SaveImage image;
    HighestPattern highest;
    SongOrder song;
    CellLosses losses;
    // The module ends before the highest converted pattern does; its cells
    // from `module_size` on are empty in the image.
    bool cut_short;
    std::size_t module_size;
    Tracker tracker = Tracker::mod;  // the module's, where it is another tracker's
};

// The whole conversion of a module read in `layout`: no file, no printing.
// Reads at most module_bytes_needed() of the module's bytes; `module` holds
// that much unless the module ends before.
Conversion convert_module(const ModuleBytes& module, const ModuleLayout& layout);

}  // namespace zrvn
