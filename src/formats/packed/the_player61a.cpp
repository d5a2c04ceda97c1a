#include "formats/packed/the_player61a.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_the_player61a_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_the_player61a(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kThePlayer61a =
    packed_mod_entry(is_the_player61a_module, kIsThePlayer61a, rebuild_the_player61a);

}  // namespace zrvn
