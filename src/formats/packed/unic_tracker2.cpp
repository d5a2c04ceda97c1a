#include "formats/packed/unic_tracker2.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_unic_tracker2_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_unic_tracker2(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kUnicTracker2 =
    packed_mod_entry(is_unic_tracker2_module, kIsUnicTracker2, rebuild_unic_tracker2);

}  // namespace zrvn
