#pragma once
// The page's player module of a file: the module that plays what the
// file's image holds, as "Save NAME.sav.mod" gives it.

#include <string>

#include "test_support.hpp"

namespace zrvn::test {

struct PagePlayerModule {
    Bytes image;      // the image's 8192 bytes
    Bytes module;     // the player module
    std::string out;  // the page's lines of standard output
    std::string err;  // and of standard error
};

PagePlayerModule page_player_module(const Bytes& file);

}  // namespace zrvn::test
