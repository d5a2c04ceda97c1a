#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "cli/conversion_run.hpp"
#include "image/file_names.hpp"

namespace zrvn {
namespace {

struct NamingCase {
    std::string argument;
    std::string input;
    std::string output;
    bool amiga_name = false;  // mod.NAME: the image is mod.sav, as every such module's
};

void PrintTo(const NamingCase& c, std::ostream* out) {
    *out << '"' << c.argument << '"';
}

class FileNamesTest : public ::testing::TestWithParam<NamingCase> {};

TEST_P(FileNamesTest, FollowsTheLastDot) {
    const NamingCase& c = GetParam();
    const FileNames names = derive_file_names(c.argument);
    EXPECT_EQ(names.input, c.input);
    EXPECT_EQ(names.output, c.output);
    EXPECT_EQ(is_amiga_module_name(names.input), c.amiga_name);
}

INSTANTIATE_TEST_SUITE_P(Arguments, FileNamesTest,
                         ::testing::Values(NamingCase{"song", "song.mod", "song.sav"},
                                           NamingCase{"song.mod", "song.mod", "song.sav"},
                                           NamingCase{"SONG.MOD", "SONG.MOD", "SONG.sav"},
                                           NamingCase{"song.m", "song.m", "song.sav"},
                                           NamingCase{"song.module", "song.module", "song.sav"},
                                           NamingCase{"my.song.mod", "my.song.mod", "my.song.sav"},
                                           NamingCase{"song.", "song.", "song.sav"},
                                           // A dot in a directory counts like any other.
                                           NamingCase{"mods.old/song", "mods.old/song", "mods.sav"},
                                           NamingCase{"./song", "./song", ".sav"},
                                           NamingCase{"", ".mod", ".sav"},
                                           // Never an option, always a name.
                                           NamingCase{"-h", "-h.mod", "-h.sav"},
                                           NamingCase{"--help.mod", "--help.mod", "--help.sav"}));

// Amiga modules' names, mod.NAME in any letter case, and the names that are
// not one.
INSTANTIATE_TEST_SUITE_P(
    AmigaNames, FileNamesTest,
    ::testing::Values(
        NamingCase{"mod.front", "mod.front", "mod.sav", true},
        NamingCase{"MOD.Magic", "MOD.Magic", "MOD.sav", true},
        NamingCase{"mods/mOd.x", "mods/mOd.x", "mods/mOd.sav", true},
        NamingCase{"mod.sav", "mod.sav", "mod.sav", true},
        NamingCase{"mod.mod", "mod.mod", "mod.sav"}, NamingCase{"mod.MOD", "mod.MOD", "mod.sav"},
        NamingCase{"mod", "mod.mod", "mod.sav"}, NamingCase{"mod.", "mod.", "mod.sav"},
        NamingCase{"mod.front.mod", "mod.front.mod", "mod.front.sav"},
        NamingCase{"amod.front", "amod.front", "amod.sav"},
        NamingCase{"mods.front", "mods.front", "mods.sav"},
        NamingCase{"mo.front", "mo.front", "mo.sav"}, NamingCase{"a/mod", "a/mod.mod", "a/mod.sav"},
        // The last dot in a directory: the other line.
        NamingCase{"mod.d/song", "mod.d/song", "mod.sav"}));

// Names are not held in fixed storage: a long path is served whole.
TEST(FileNamesLengthTest, LongNamesAreKeptWhole) {
    const std::string stem(600, 'x');
    const FileNames without_dot = derive_file_names(stem);
    EXPECT_EQ(without_dot.input, stem + ".mod");
    EXPECT_EQ(without_dot.output, stem + ".sav");

    const FileNames late_dot = derive_file_names(stem + ".mod");
    EXPECT_EQ(late_dot.input, stem + ".mod");
    EXPECT_EQ(late_dot.output, stem + ".sav");
}

}  // namespace
}  // namespace zrvn
