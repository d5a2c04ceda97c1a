#include "formats/packed/eureka.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_eureka_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_eureka(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kEurekaPacker =
    packed_mod_entry(is_eureka_module, kIsEurekaPacker, rebuild_eureka);

}  // namespace zrvn
