#include "formats/packed/zen.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_zen_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_zen(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kZenPacker = packed_mod_entry(is_zen_module, kIsZenPacker, rebuild_zen);

}  // namespace zrvn
