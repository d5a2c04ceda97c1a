#pragma once
// The page's player module of a file: the module that plays what the
// file's image holds, as "Save NAME.sav.mod" gives it.

#include "test_support.hpp"

namespace zrvn::test {

struct PagePlayerModule {
    Bytes image;   // the image's 8192 bytes
    Bytes module;  // the player module
};

PagePlayerModule page_player_module(const Bytes& file);

}  // namespace zrvn::test
