#include "formats/packed/xann.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_xann_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_xann(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kXannPacker = packed_mod_entry(is_xann_module, kIsXannPacker, rebuild_xann);

}  // namespace zrvn
