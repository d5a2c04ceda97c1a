#include "formats/format_table.hpp"

#include "formats/chiptracker.hpp"
#include "formats/ice_tracker.hpp"
#include "formats/images_music_system.hpp"
#include "formats/mods_grave.hpp"
#include "formats/noiserunner.hpp"
#include "formats/packed/ac1d.hpp"
#include "formats/packed/digital_illusions.hpp"
#include "formats/packed/eureka.hpp"
#include "formats/packed/fc_m.hpp"
#include "formats/packed/fuchs.hpp"
#include "formats/packed/fuzzac.hpp"
#include "formats/packed/game_music_creator.hpp"
#include "formats/packed/heatseeker.hpp"
#include "formats/packed/hornet.hpp"
#include "formats/packed/kefrens.hpp"
#include "formats/packed/module_protector.hpp"
#include "formats/packed/module_protector_no_id.hpp"
#include "formats/packed/noisepacker1.hpp"
#include "formats/packed/noisepacker2.hpp"
#include "formats/packed/noisepacker3.hpp"
#include "formats/packed/novotrade.hpp"
#include "formats/packed/pha_packer.hpp"
#include "formats/packed/promizer10c.hpp"
#include "formats/packed/promizer18a.hpp"
#include "formats/packed/propacker10.hpp"
#include "formats/packed/propacker21.hpp"
#include "formats/packed/propacker30.hpp"
#include "formats/packed/prorunner1.hpp"
#include "formats/packed/prorunner2.hpp"
#include "formats/packed/skyt_packer.hpp"
#include "formats/packed/startrekker_packer.hpp"
#include "formats/packed/the_dark_demon.hpp"
#include "formats/packed/the_player4.hpp"
#include "formats/packed/the_player50a.hpp"
#include "formats/packed/the_player60a.hpp"
#include "formats/packed/the_player61a.hpp"
#include "formats/packed/titanics.hpp"
#include "formats/packed/tracker_packer1.hpp"
#include "formats/packed/tracker_packer2.hpp"
#include "formats/packed/tracker_packer3.hpp"
#include "formats/packed/unic_tracker2.hpp"
#include "formats/packed/wanton_packer.hpp"
#include "formats/packed/xann.hpp"
#include "formats/packed/zen.hpp"
#include "formats/soundtracker.hpp"
#include "formats/unic_tracker.hpp"

namespace zrvn {

namespace {

// An "M.K." file may be UNIC Tracker's or NoiseRunner's, or hold eight
// channels. A file with no signature may be UNIC Tracker's, Soundtracker
// 2.6's or ChipTracker's; then a MOD packed into a format that has a
// signature of its own, in the order of ProWizard's table; then the
// 15-sample format's or Images Music System's, which have none. The MOD
// layouts the signatures name are no row: they are told first.
const FormatEntry* const kFormatTable[] = {
    &kUnicTracker,
    &kNoiseRunner,
    &kModsGrave,
    &kIceTracker,
    &kChipTracker,
    // Packed MODs with a signature.
    &kAc1dPacker,
    &kFuchsTracker,
    &kFcmPacker,
    &kFuzzacPacker,
    &kHornetPacker,
    &kKefrensSoundMachine,
    &kModuleProtector,
    &kNovotradePacker,
    &kPromizer18a,
    &kPromizer10c,
    &kProRunner1,
    &kProRunner2,
    &kPhaPacker,
    &kWantonPacker,
    &kTrackerPacker3,
    &kTrackerPacker2,
    &kTrackerPacker1,
    &kSkytPacker,
    // Packed MODs without a signature.
    &kXannPacker,
    &kDigitalIllusions,
    &kEurekaPacker,
    &kThePlayer4,
    &kProPacker21,
    &kProPacker30,
    &kProPacker10,
    &kThePlayer50a,
    &kThePlayer60a,
    &kThePlayer61a,
    &kModuleProtectorNoId,
    &kNoisePacker2,
    &kNoisePacker1,
    &kNoisePacker3,
    &kZenPacker,
    &kUnicTracker2,
    &kHeatseeker,
    &kTheDarkDemon,
    &kStartrekkerPacker,
    &kGameMusicCreator,
    &kTitanicsPlayer,
    // No signature.
    &kSoundtracker,
    &kImagesMusicSystem,
};

}  // namespace

const FormatEntry* first_format_that_matches(ModuleInFile& module, unsigned tried_on) {
    for (const FormatEntry* entry : kFormatTable) {
        if ((entry->tried_on & tried_on) != 0 && entry->probe(module)) {
            return entry;
        }
    }
    return nullptr;
}

}  // namespace zrvn
