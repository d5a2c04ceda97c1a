// The oracle's own probes of The Player 5.0a, 6.0a and 6.1a formats: none yet.
#include "packed_probes.hpp"

namespace zrvn::test {

bool is_the_player50a(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

bool is_the_player60a(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

bool is_the_player61a(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

}  // namespace zrvn::test
