// The oracle's own probes of The Player 4.x formats: none yet.
#include "packed_probes.hpp"

namespace zrvn::test {

bool is_the_player4(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

}  // namespace zrvn::test
