/*
 * Binds the shared NoisePacker probe and rebuild to version 1 as a format entry.
 */
#include "formats/packed/noisepacker1.hpp"

#include "formats/packed/noisepacker.hpp"
#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_noisepacker1_module(ModuleInFile& module) {
    // For kOne, only the notes of the track cells are tested.
    return is_noisepacker_module(module, NoisePackerVersion::kOne);
}

bool rebuild_noisepacker1(const ModuleBytes& file, UnpackedBytes& bytes) {
    // With kOne, loop starts stored in bytes are halved to words: 64 becomes 32.
    return rebuild_noisepacker(file, bytes, NoisePackerVersion::kOne);
}

}  // namespace

const FormatEntry kNoisePacker1 =
    packed_mod_entry(is_noisepacker1_module, kIsNoisePacker1, rebuild_noisepacker1);

}  // namespace zrvn
