#include "formats/packed/module_protector_no_id.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_module_protector_no_id_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_module_protector_no_id(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kModuleProtectorNoId = packed_mod_entry(
    is_module_protector_no_id_module, kIsModuleProtector, rebuild_module_protector_no_id);

}  // namespace zrvn
