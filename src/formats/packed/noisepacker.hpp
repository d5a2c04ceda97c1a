#pragma once
// What NoisePacker 1, 2 and 3 share: the sample count in two nibbles, the
// song's size, the track data's size, the used samples' headers of 16
// bytes, the song as eight times each position's pattern, each pattern's
// four track offsets (channel 4's first), then the tracks of three-byte
// cells and the sample data. The versions differ in a header's fields, the
// probe's bounds, a few commands' parameters and, in version 3, runs of
// empty rows in the tracks.

#include "bytes/module_bytes.hpp"
#include "formats/probe_helpers.hpp"

namespace zrvn {

enum class NoisePackerVersion {
    // The loop start in bytes; tracks of 64 cells.
    kOne,
    // The loop start in words; Exx's parameter stored one more.
    kTwo,
    // Finetune and volume first in a header; tracks with runs of empty
    // rows that end at a pattern break; E's parameter dropped to 1.
    kThree,
};

bool is_noisepacker_module(ModuleInFile& module, NoisePackerVersion version);

bool rebuild_noisepacker(const ModuleBytes& file, UnpackedBytes& bytes, NoisePackerVersion version);

}  // namespace zrvn
