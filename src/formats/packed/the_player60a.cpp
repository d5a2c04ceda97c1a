#include "formats/packed/the_player60a.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_the_player60a_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_the_player60a(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kThePlayer60a =
    packed_mod_entry(is_the_player60a_module, kIsThePlayer60a, rebuild_the_player60a);

}  // namespace zrvn
