#include "formats/packed/game_music_creator.hpp"

#include "formats/packed_mod.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

bool is_game_music_creator_module(ModuleInFile& /*module*/) {
    return false;
}

bool rebuild_game_music_creator(const ModuleBytes& /*file*/, UnpackedBytes& /*bytes*/) {
    return false;
}

}  // namespace

const FormatEntry kGameMusicCreator =
    packed_mod_entry(is_game_music_creator_module, kIsGameMusicCreator, rebuild_game_music_creator);

}  // namespace zrvn
