// Digital Illusions', Eureka Packer's, NoisePacker's and Zen Packer's writers: none yet.
#include "packed_mod_writers.hpp"

namespace zrvn::test {

std::vector<PackedFormat> noisepacker_formats() {
    return {};
}

}  // namespace zrvn::test
