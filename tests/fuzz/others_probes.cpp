// The oracle's own probes of UNIC Tracker 2, Heatseeker, The Dark Demon, Startrekker Packer, Game
// Music Creator and Titanics Player formats: none yet.
#include "packed_probes.hpp"

namespace zrvn::test {

bool is_unic_tracker2(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

bool is_heatseeker(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

bool is_the_dark_demon(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

bool is_startrekker_packer(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

bool is_game_music_creator(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

bool is_titanics(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

}  // namespace zrvn::test
