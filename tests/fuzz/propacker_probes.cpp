// The oracle's own probes of XANN Packer, ProPacker and Module Protector (no ID) formats: none yet.
#include "packed_probes.hpp"

namespace zrvn::test {

bool is_xann(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

bool is_propacker21(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

bool is_propacker30(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

bool is_propacker10(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

bool is_module_protector_no_id(const std::uint8_t* /*d*/, std::size_t /*n*/) {
    return false;
}

}  // namespace zrvn::test
