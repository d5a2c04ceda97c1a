/*
 * Supplies the signature and version that set this format apart from Tracker Packer 2; the shared
 * functions do the work.
 */
#include "formats/packed/tracker_packer3.hpp"

#include "formats/packed/tracker_packer_tracks.hpp"
#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_tracker_packer3_module(ModuleInFile& module) {
    return is_tracker_packer_module(module, "CPLX_TP3");
}

// The version is a constant here, not a result handed on by the probe, so it must stay paired with
// the signature tested above.
bool rebuild_tracker_packer3(const ModuleBytes& file, UnpackedBytes& bytes) {
    return rebuild_tracker_packer(file, bytes, TrackerPackerVersion::kThree);
}

}  // namespace

const FormatEntry kTrackerPacker3 =
    packed_mod_entry(is_tracker_packer3_module, kIsTrackerPacker3, rebuild_tracker_packer3);

}  // namespace zrvn
