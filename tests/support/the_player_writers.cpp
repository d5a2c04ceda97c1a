// The Player 5.0a's, 6.0a's and 6.1a's writers: none yet.
#include "packed_mod_writers.hpp"

namespace zrvn::test {

std::vector<PackedFormat> the_player_formats() {
    return {};
}

}  // namespace zrvn::test
