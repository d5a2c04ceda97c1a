#include "formats/packed/the_player50a.hpp"

#include "formats/packed/the_player.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// 6.0a's layout and rows; the song stores twice each pattern's number, and
// bit 6 of the sample count is not read.
bool is_the_player50a_module(ModuleInFile& module) {
    return is_the_player_module(module, ThePlayerVersion::k50a);
}

bool rebuild_the_player50a(const ModuleBytes& file, UnpackedBytes& bytes) {
    return rebuild_the_player(file, bytes, ThePlayerVersion::k50a);
}

}  // namespace

const FormatEntry kThePlayer50a =
    packed_mod_entry(is_the_player50a_module, kIsThePlayer50a, rebuild_the_player50a);

}  // namespace zrvn
