#include "formats/packed/the_player50a.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_the_player50a_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_the_player50a(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kThePlayer50a =
    packed_mod_entry(is_the_player50a_module, kIsThePlayer50a, rebuild_the_player50a);

}  // namespace zrvn
