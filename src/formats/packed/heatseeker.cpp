#include "formats/packed/heatseeker.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_heatseeker_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_heatseeker(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kHeatseeker =
    packed_mod_entry(is_heatseeker_module, kIsHeatseeker, rebuild_heatseeker);

}  // namespace zrvn
