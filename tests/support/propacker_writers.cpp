// XANN Packer's, ProPacker's and Module Protector's (no ID) writers: none yet.
#include "packed_mod_writers.hpp"

namespace zrvn::test {

std::vector<PackedFormat> propacker_formats() {
    return {};
}

}  // namespace zrvn::test
