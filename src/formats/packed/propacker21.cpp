#include "formats/packed/propacker21.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_propacker21_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_propacker21(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kProPacker21 =
    packed_mod_entry(is_propacker21_module, kIsProPacker21, rebuild_propacker21);

}  // namespace zrvn
