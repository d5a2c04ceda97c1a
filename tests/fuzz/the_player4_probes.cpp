// The oracle's own probe of The Player 4.x: libxmp's test asks for 8 bytes
// and looks for one of the three marks.
#include <algorithm>
#include <iterator>

#include "oracle_bytes.hpp"
#include "packed_probes.hpp"

namespace zrvn::test {

bool is_the_player4(const std::uint8_t* d, std::size_t n) {
    const char* const marks[] = {"P40A", "P40B", "P41A"};
    return n >= 8 && std::any_of(std::begin(marks), std::end(marks),
                                 [&](const char* mark) { return starts_with(d, n, 0, mark); });
}

}  // namespace zrvn::test
