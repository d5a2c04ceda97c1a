// UNIC Tracker 2's, Heatseeker's, The Dark Demon's, Startrekker Packer's, Game Music Creator's and
// Titanics Player's writers: none yet.
#include "packed_mod_writers.hpp"

namespace zrvn::test {

std::vector<PackedFormat> others_formats() {
    return {};
}

}  // namespace zrvn::test
