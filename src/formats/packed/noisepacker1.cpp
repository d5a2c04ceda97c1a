#include "formats/packed/noisepacker1.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_noisepacker1_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_noisepacker1(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kNoisePacker1 =
    packed_mod_entry(is_noisepacker1_module, kIsNoisePacker1, rebuild_noisepacker1);

}  // namespace zrvn
