#include "formats/packed/the_player4.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_the_player4_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_the_player4(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kThePlayer4 =
    packed_mod_entry(is_the_player4_module, kIsThePlayer4, rebuild_the_player4);

}  // namespace zrvn
