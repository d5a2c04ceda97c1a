#pragma once
// The Player 5.0a's, 6.0a's and 6.1a's writers with the packer's options,
// for the tests of what only these formats have.

#include "packed_mod_writers.hpp"

namespace zrvn::test {

enum class ThePlayerRelease { k50a, k60a, k61a };

struct ThePlayerOptions {
    // The sample data stored as differences, bit 7 of the sample count set.
    bool delta = true;
    // Rows counted (empty rows skipped, a row repeated), runs of events
    // referred back to, tracks and samples stored once.
    bool compress = true;
};

// `mod` (four channels, 31 samples, no break, jump or command 8, slides
// of one speed, loops to the sample's end) packed as that release's packer
// writes it.
Bytes pack_the_player(const Bytes& mod, ThePlayerRelease release, ThePlayerOptions options = {});

}  // namespace zrvn::test
