#include "formats/packed/the_dark_demon.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_the_dark_demon_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_the_dark_demon(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kTheDarkDemon =
    packed_mod_entry(is_the_dark_demon_module, kIsTheDarkDemon, rebuild_the_dark_demon);

}  // namespace zrvn
