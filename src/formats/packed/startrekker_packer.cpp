#include "formats/packed/startrekker_packer.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_startrekker_packer_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_startrekker_packer(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kStartrekkerPacker = packed_mod_entry(
    is_startrekker_packer_module, kIsStartrekkerPacker, rebuild_startrekker_packer);

}  // namespace zrvn
