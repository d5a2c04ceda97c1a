// The oracle's own probes of Digital Illusions', Eureka Packer, NoisePacker and Zen Packer formats:
// none yet.
#include "packed_probes.hpp"

namespace zrvn::test {

bool is_digital_illusions(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

bool is_eureka(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

bool is_noisepacker2(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

bool is_noisepacker1(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

bool is_noisepacker3(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

bool is_zen(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

}  // namespace zrvn::test
