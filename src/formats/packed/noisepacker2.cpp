#include "formats/packed/noisepacker2.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_noisepacker2_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_noisepacker2(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kNoisePacker2 =
    packed_mod_entry(is_noisepacker2_module, kIsNoisePacker2, rebuild_noisepacker2);

}  // namespace zrvn
