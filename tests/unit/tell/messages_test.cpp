// What a console is shown of a line on standard error: a name's bytes that
// could drive a terminal become '?', as `ls` shows them in a UTF-8 locale,
// and every other character stays as it is.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tell/messages.hpp"

namespace zrvn {
namespace {

struct ConsoleCase {
    const char* name;
    std::string line;
    std::string shown;
};

void PrintTo(const ConsoleCase& c, std::ostream* out) {
    *out << c.name;
}

class ConsoleLineTest : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleLineTest, ShowsWhatCannotDriveATerminal) {
    const ConsoleCase& c = GetParam();
    EXPECT_EQ(shown_on_console(c.line), c.shown);
    EXPECT_EQ(holds_control_characters(c.line), c.shown != c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConsoleLineTest,
    ::testing::Values(ConsoleCase{"Ascii", "zrvn: song.mod: read as a UNIC Tracker module\n",
                                  "zrvn: song.mod: read as a UNIC Tracker module\n"},
                      ConsoleCase{"C0AndDelete", "\x1B[2J\x7F\tsong\n", "?[2J??song\n"},
                      ConsoleCase{"ControlAtTheEndKeepsTheLinesEnd", "song\x01\n", "song?\n"},
                      // U+009B is CSI, ESC [ in one character; U+0080 and U+009F end C1.
                      ConsoleCase{"C1Controls",
                                  "\xC2\x9B"
                                  "2J \xC2\x80\xC2\x9F\n",
                                  "?2J ??\n"},
                      ConsoleCase{"OtherUtf8",
                                  "\xC2\xA0 \xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5\n",
                                  "\xC2\xA0 \xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5\n"},
                      // Each byte that is no part of valid UTF-8 is one '?'.
                      ConsoleCase{"LoneBytes",
                                  "\x9B"
                                  "2J \x80\xBF\xFE\xFF\n",
                                  "?2J ????\n"},
                      ConsoleCase{"CutSequences", "\xE6\x97x \xF0\x9F\x8E", "??x ???"},
                      ConsoleCase{"OverlongForms",
                                  "\xC0\xAF \xC1\xBF \xE0\x80\xAF \xF0\x8F\xBF\xBF\n",
                                  "?? ?? ??? ????\n"},
                      ConsoleCase{"SurrogatesAndBeyondU10FFFF",
                                  "\xED\xA0\x80 \xF4\x90\x80\x80 \xF5\x80\n", "??? ???? ??\n"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace zrvn
