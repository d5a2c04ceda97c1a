/*
 * Ties the NoisePacker probe and rebuild shared through noisepacker.hpp to version three and joins
 * them in one format entry.
 */
#include "formats/packed/noisepacker3.hpp"

#include "formats/packed/noisepacker.hpp"
#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_noisepacker3_module(ModuleInFile& module) {
    return is_noisepacker_module(module, NoisePackerVersion::kThree);
}

// Must name the probe's version, or a file would be recognised as one layout and unpacked as
// another.
bool rebuild_noisepacker3(const ModuleBytes& file, UnpackedBytes& bytes) {
    return rebuild_noisepacker(file, bytes, NoisePackerVersion::kThree);
}

}  // namespace

const FormatEntry kNoisePacker3 =
    packed_mod_entry(is_noisepacker3_module, kIsNoisePacker3, rebuild_noisepacker3);

}  // namespace zrvn
