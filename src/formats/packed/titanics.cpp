#include "formats/packed/titanics.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_titanics_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_titanics(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kTitanicsPlayer =
    packed_mod_entry(is_titanics_module, kIsTitanicsPlayer, rebuild_titanics);

}  // namespace zrvn
