/*
 * Binds the probe and rebuild shared with Tracker Packer 3 to this format's signature and version,
 * and joins them in one format entry.
 */
#include "formats/packed/tracker_packer2.hpp"

#include "formats/packed/tracker_packer_tracks.hpp"
#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// Tracker Packer 1's probe also matches "MEXX", but reads "_TP2" as the module size 0x5F545032,
// above its limit, and refuses.
bool is_tracker_packer2_module(ModuleInFile& module) {
    return is_tracker_packer_module(module, "MEXX_TP2");
}

bool rebuild_tracker_packer2(const ModuleBytes& file, UnpackedBytes& bytes) {
    return rebuild_tracker_packer(file, bytes, TrackerPackerVersion::kTwo);
}

}  // namespace

const FormatEntry kTrackerPacker2 =
    packed_mod_entry(is_tracker_packer2_module, kIsTrackerPacker2, rebuild_tracker_packer2);

}  // namespace zrvn
