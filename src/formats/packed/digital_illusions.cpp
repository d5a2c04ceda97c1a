#include "formats/packed/digital_illusions.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_digital_illusions_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_digital_illusions(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kDigitalIllusions =
    packed_mod_entry(is_digital_illusions_module, kIsDigitalIllusions, rebuild_digital_illusions);

}  // namespace zrvn
