#pragma once
// What the player plays of an image, written as a module any tracker plays:
// four channels, "M.K.", the image's patterns in turn, each cell the image's
// note and sample number with no effect, and the module's own samples. A
// musician hears what the image holds before the player is at hand.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytes/module_bytes.hpp"
#include "formats/identification.hpp"
#include "image/save_image.hpp"

namespace zrvn {

// Appended to the image's name: "song.sav.mod".
constexpr const char* kPlayerModuleExtension = ".mod";

// How much of the module the player module takes from it: up to the end of
// the sample data its headers state. A MOD's follows the patterns up to the
// highest the order table names; another tracker's lies where its format
// keeps it. `module` must hold the module's bytes up to its patterns or
// tracks, or all it has.
std::size_t player_module_source_size(const ModuleBytes& module, const ModuleIdentity& identity);

// The player module of `image`, converted from `module` (as `identity`
// says, holding player_module_source_size() bytes, or all it has): the
// module's title and sample headers (a 15-sample module's 15, then 16 empty
// ones; another tracker's in the MOD layout, as its player reads them),
// each written as every player of an "M.K." module reads it alike (the
// finetune's low four bits, at most volume 64, a sample of one word or none
// empty but for its name),
// song length h + 1 and positions 0 to h for the image's patterns 0..h,
// each cell's note as its period in the untuned row (note 0 as no period)
// and its sample byte as the sample number (one above 31 as none), then the
// sample data as far as the module holds it, the rest zero.
std::vector<std::uint8_t> write_player_module(const SaveImage& image, const ModuleBytes& module,
                                              const ModuleIdentity& identity);

}  // namespace zrvn
