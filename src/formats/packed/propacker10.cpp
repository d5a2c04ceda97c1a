#include "formats/packed/propacker10.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_propacker10_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_propacker10(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kProPacker10 =
    packed_mod_entry(is_propacker10_module, kIsProPacker10, rebuild_propacker10);

}  // namespace zrvn
