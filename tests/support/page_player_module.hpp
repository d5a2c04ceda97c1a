#pragma once
// The page's player module of a file: the module that plays what the
// file's image holds, as "Save NAME.sav.mod" gives it.

#include <string>
#include <vector>

#include "test_support.hpp"

namespace zrvn::test {

struct PagePlayerModule {
    Bytes image;      // the image's 8192 bytes
    Bytes module;     // the player module
    std::string out;  // the page's lines of standard output
    std::string err;  // and of standard error
};

PagePlayerModule page_player_module(const Bytes& file);

// A file the tests make a player module of, and the names a player must read
// of its 31 samples; none given: those the player module's headers hold.
struct PlayerModuleSource {
    std::string name;
    Bytes file;
    std::vector<std::string> sample_names;
};

// The names of a MOD's first `samples` samples (up to each one's first 0),
// then empty ones, 31 in all.
std::vector<std::string> sample_names_in(const Bytes& module, int samples);

// Every file the tests make a player module of: the sampled and layout
// fixtures, the other trackers' samples and the trackers' conversions.
std::vector<PlayerModuleSource> player_module_sources();

// The trackers' conversions (tracker_reading_test.cpp).
std::vector<PlayerModuleSource> tracker_conversion_sources();

}  // namespace zrvn::test
