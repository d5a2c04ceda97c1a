// Names outside ASCII: the name given is the name opened, on every platform,
// and the console shows it as UTF-8. On Windows this is what the wide
// arguments and calls are for; a look-alike name must never open another file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "layout_fixtures.hpp"
#include "process_runner.hpp"
#include "test_support.hpp"

namespace zrvn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::names_printed;

struct UnicodeCase {
    std::string name;
    std::string directory;  // UTF-8; empty for the current directory
    std::string stem;       // UTF-8
};

void PrintTo(const UnicodeCase& c, std::ostream* out) {
    *out << c.name;
}

class UnicodeNameTest : public ::testing::TestWithParam<UnicodeCase> {};

TEST_P(UnicodeNameTest, ConvertsUnderTheNameGiven) {
    const UnicodeCase& c = GetParam();
    const test::LayoutFixture fixture = test::layout_fixtures().front();
    test::ScratchDirectory scratch;
    const std::string stem = c.directory.empty() ? c.stem : c.directory + "/" + c.stem;
    if (!c.directory.empty()) {
        fs::create_directory(fs::u8path(c.directory));
    }
    test::write_file(fs::u8path(stem + ".mod"), fixture.module.bytes());

    const test::ProcessResult run = test::run_zrvn({stem});
    EXPECT_EQ(run.status, 0);
    // UTF-8 bytes, as given, when the console is a file.
    EXPECT_EQ(run.out, names_printed(stem + ".mod", stem + ".sav") +
                           "\nPatterns created: " + std::to_string(4 * fixture.highest + 4) + "\n");
    EXPECT_EQ(test::read_file(fs::u8path(stem + ".sav")), test::expected_image(fixture));
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnicodeNameTest,
    ::testing::Values(UnicodeCase{"Cyrillic", "", "\xD0\xBF\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F"},
                      UnicodeCase{"Chinese", "", "\xE6\xAD\x8C\xE6\x9B\xB2"},
                      UnicodeCase{"Emoji", "", "\xF0\x9F\x8E\xB5song"},
                      UnicodeCase{"AccentedLatin", "", "chanson-\xC3\xA9t\xC3\xA9"},
                      UnicodeCase{"CyrillicDirectory", "\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0",
                                  "\xE6\xAD\x8C\xE6\x9B\xB2"}),
    [](const auto& test_case) { return test_case.param.name; });

// Fullwidth "ｓｏｎｇ" and "Ālpha" look like "song" and "Alpha" to a code
// page's best-fit mapping; opening the look-alike must fail, not convert the
// other file over its image.
TEST(LookAlikeNameTest, NeverOpensAnotherFile) {
    const std::string fullwidth = "\xEF\xBD\x93\xEF\xBD\x8F\xEF\xBD\x8E\xEF\xBD\x87";
    const std::string macron = "\xC4\x80lpha";
    const Bytes previous(8192, 0x5A);
    for (const auto& [look_alike, plain] :
         {std::pair{fullwidth, std::string("song")}, std::pair{macron, std::string("Alpha")}}) {
        test::ScratchDirectory scratch;
        test::write_file(plain + ".mod", test::TestModule(1).bytes());
        test::write_file(plain + ".sav", previous);
        const test::ProcessResult run = test::run_zrvn({look_alike + ".mod"});
        EXPECT_EQ(run.status, test::kFailureStatus) << plain;
        std::string expected = names_printed(look_alike + ".mod", look_alike + ".sav");
        expected += "Can't open file " + look_alike + ".mod\n";
        EXPECT_EQ(run.out, expected) << plain;
        EXPECT_EQ(test::read_file(plain + ".sav"), previous) << plain;
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{plain + ".mod", plain + ".sav"}));
    }
}

}  // namespace
}  // namespace zrvn
