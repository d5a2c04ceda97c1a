// The oracle's own probe of The Player 4.x: libxmp's test asks for 8 bytes
// and looks for one of the three marks.
#include "oracle_bytes.hpp"
#include "packed_probes.hpp"

namespace zrvn::test {

bool is_the_player4(const std::uint8_t* d, std::size_t n) {
    if (n < 8) {
        return false;
    }
    for (const char* mark : {"P40A", "P40B", "P41A"}) {
        if (starts_with(d, n, 0, mark)) {
            return true;
        }
    }
    return false;
}

}  // namespace zrvn::test
