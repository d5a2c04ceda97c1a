#pragma once
// What Tracker Packer 2 and 3 share: an eight-byte name, the title, the
// used samples' headers, the song as offsets into a table of each
// pattern's four track offsets, and tracks of one to three bytes a row
// with runs of empty rows. The two differ in a track's bytes and where the
// sample data starts.

#include "bytes/module_bytes.hpp"
#include "formats/probe_helpers.hpp"

namespace zrvn {

enum class TrackerPackerVersion {
    // An effect's command in bits 2-5 of a row's first byte, a note in bits
    // 1-6; the sample data right after the tracks.
    kTwo,
    // An effect's command in bits 1-4, a note in bits 0-5 or, where bit 6
    // (the sample's bit 4) is set, 0x7F less the byte; the sample data at an
    // even offset.
    kThree,
};

// The test both versions make, `name` (eight bytes) at the start.
bool is_tracker_packer_module(ModuleInFile& module, const char* name);

bool rebuild_tracker_packer(const ModuleBytes& file, UnpackedBytes& bytes,
                            TrackerPackerVersion version);

}  // namespace zrvn
