// The Player 4.x's writers: none yet.
#include "packed_mod_writers.hpp"

namespace zrvn::test {

std::vector<PackedFormat> the_player4_formats() {
    return {};
}

}  // namespace zrvn::test
