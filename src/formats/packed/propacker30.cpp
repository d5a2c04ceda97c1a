#include "formats/packed/propacker30.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_propacker30_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_propacker30(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kProPacker30 =
    packed_mod_entry(is_propacker30_module, kIsProPacker30, rebuild_propacker30);

}  // namespace zrvn
