// The examples of the README and the manual page are what zrvn prints for
// the fixtures below: every output block is marked with the runs it shows,
// every quoted line on standard error is a line some run prints, so that no
// example can drift from the program.

#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "packers.hpp"
#include "process_runner.hpp"
#include "test_support.hpp"
#include "tracker_writers.hpp"

namespace zrvn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ScratchDirectory;
using test::TestModule;
using test::write_file;

const fs::path kDocuments = ZRVN_DOCUMENTS;

// A cell with a period and a sample and no effect.
void plain(TestModule& module, int pattern, int row, int channel, int period) {
    module.cell(pattern, row, channel, static_cast<std::uint8_t>(period >> 8),
                static_cast<std::uint8_t>(period & 0xFF), 0x10, 0);
}

// Calls `place` with the first `count` cells of channels `first` to `last`
// (0-based), row by row, and each one's number from 0.
void fill_cells(int count, int first, int last,
                const std::function<void(int, int, int, int)>& place) {
    const int width = last - first + 1;
    for (int placed = 0; placed < count; ++placed) {
        const int row = placed / width;
        place(row / 64, row % 64, first + placed % width, placed);
    }
}

TestModule& song_length(TestModule& module, int positions) {
    return module.place(950, std::string(1, static_cast<char>(positions)));
}

// A song of the patterns 0 to `patterns` - 1 in turn.
TestModule& played_in_turn(TestModule& module, int patterns) {
    song_length(module, patterns);
    for (int position = 0; position < patterns; ++position) {
        module.order(position, static_cast<std::uint8_t>(position));
    }
    return module;
}

// Every kind of loss a four-channel module can have: 40 positions over
// patterns 0 to 25, 311 cells with an effect, 72 notes an octave too low.
Bytes module_losing_everything() {
    TestModule module(13);
    song_length(module, 40);
    for (int position = 0; position < 40; ++position) {
        module.order(position, static_cast<std::uint8_t>((position * 7) % 26));
    }
    fill_cells(311 + 72, 0, 3, [&](int pattern, int row, int channel, int placed) {
        if (placed < 311) {
            module.note(pattern, row, channel, 428, 1);
        } else {
            plain(module, pattern, row, channel, 1712);
        }
    });
    return module.bytes();
}

// Eight channels, 318 notes in channels 5 to 8, cut at byte 20000.
Bytes eight_channels_cut_short() {
    TestModule module = TestModule::with_signature("8CHN", 8, 13);
    played_in_turn(module, 13);
    fill_cells(318, 4, 7, [&](int pattern, int row, int channel, int /*placed*/) {
        plain(module, pattern, row, channel, 856);
    });
    return module.truncate(20000).bytes();
}

// Three patterns played in turn, with 87 cells with an effect.
Bytes module_with_effects() {
    TestModule module(3);
    played_in_turn(module, 3);
    fill_cells(87, 0, 3, [&](int pattern, int row, int channel, int placed) {
        module.note(pattern, row, channel, 214 + 2 * (placed % 12), 1 + placed % 4);
    });
    return module.bytes();
}

// Six channels, 109 notes in channels 5 and 6, cut at byte 8000, inside
// pattern 4 of 0 to 5.
Bytes six_channels_cut_short() {
    TestModule module = TestModule::with_signature("6CHN", 6, 6);
    played_in_turn(module, 6);
    fill_cells(109, 4, 5, [&](int pattern, int row, int channel, int /*placed*/) {
        plain(module, pattern, row, channel, 428);
    });
    return module.truncate(8000).bytes();
}

Bytes it_file() {
    Bytes it(4000, 0);
    std::copy_n("IMPM", 4, it.begin());
    return it;
}

// 14 positions of one track, which holds a note and an effect; position 1
// moves the note out of the octaves, and the player keeps it at B-3.
Bytes chiptracker_song() {
    std::vector<test::TrackedPosition> positions(14);
    positions[1].transposes = {20, 0, 0, 0};
    return test::write_chiptracker(positions, 1,
                                   {{0, 0, 0, 0x8E, 1}, {0, 1, 0, 0xA8, 2, 0xF, 0x06}});
}

Bytes xm_file() {
    Bytes xm(4000, 0x20);
    const std::string magic = "Extended Module: a song";
    std::copy(magic.begin(), magic.end(), xm.begin());
    return xm;
}

Bytes text_file() {
    const std::string line = "This is the readme of a module collection, named like a module.\n";
    Bytes text;
    while (text.size() < 3000) {
        text.insert(text.end(), line.begin(), line.end());
    }
    return text;
}

Bytes with_method(Bytes xpk, const std::string& method) {
    std::copy(method.begin(), method.end(), xpk.begin() + 8);
    return xpk;
}

Bytes cut(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

struct Example {
    std::string argument;
    std::function<void()> prepare;  // in a scratch directory of its own
};

const std::map<std::string, Example>& examples() {
    static const std::map<std::string, Example> all = {
        {"losses", {"song", [] { write_file("song.mod", module_losing_everything()); }}},
        {"channels", {"song", [] { write_file("song.mod", eight_channels_cut_short()); }}},
        {"song", {"song", [] { write_file("song.mod", module_with_effects()); }}},
        {"cut", {"cut.mod", [] { write_file("cut.mod", six_channels_cut_short()); }}},
        {"missing", {"missing", [] {}}},
        {"game", {"game.mod", [] { write_file("game.mod", xm_file()); }}},
        {"tune", {"tune.mod", [] { write_file("tune.mod", it_file()); }}},
        {"chip", {"chip.mod", [] { write_file("chip.mod", chiptracker_song()); }}},
        {"readme", {"readme.mod", [] { write_file("readme.mod", text_file()); }}},
        {"packed",
         {"song",
          [] { write_file("song.mod", test::pack_powerpacker(TestModule(2).bytes(), 2)); }}},
        {"damaged",
         {"song",
          [] {
              const Bytes packed = test::pack_powerpacker(test::module_to_pack(), 2);
              write_file("song.mod", cut(packed, packed.size() / 2));
          }}},
        {"nuke",
         {"song",
          [] {
              write_file("song.mod",
                         with_method(test::pack_xpk_sqsh(test::module_to_pack(), 32768), "NUKE"));
          }}},
        {"twice",
         {"song",
          [] {
              write_file("song.mod", test::pack_powerpacker(
                                         test::pack_xpk_sqsh(TestModule(2).bytes(), 32768), 2));
          }}},
        {"song-missing", {"song", [] {}}},
        {"parent",
         {"../song",
          [] {
              fs::create_directory("sub");
              write_file("song", TestModule(1).bytes());
              fs::current_path("sub");
          }}},
        {"other-case", {"AARD", [] { write_file("AARD.MOD", TestModule(1).bytes()); }}},
        {"dot-in-directory", {"./sp", [] { write_file("sp.mod", TestModule(1).bytes()); }}},
        {"amiga-name", {"mod.front", [] { write_file("mod.front", TestModule(1).bytes()); }}},
        {"no-dot", {"noext", [] { write_file("noext", TestModule(1).bytes()); }}},
        {"fourteen", {"song", [] { write_file("song.mod", TestModule(13).order(5, 13).bytes()); }}},
    };
    return all;
}

// How a block shows its runs: as typed at a terminal, each command with
// both streams after it, or standard error alone.
enum class Shown { transcript, errors };

std::string run_example(const std::string& name, Shown shown) {
    const auto found = examples().find(name);
    if (found == examples().end()) {
        ADD_FAILURE() << "no example named " << name;
        return {};
    }
    ScratchDirectory scratch;
    found->second.prepare();
    if (shown == Shown::errors) {
        return test::run_zrvn({found->second.argument}).err;
    }
    return "$ zrvn " + found->second.argument + "\n" +
           test::run_zrvn({found->second.argument}, " 2>&1").out;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A block of output in a document, and the runs its marker names.
struct MarkedBlock {
    std::string where;
    Shown shown;
    std::vector<std::string> runs;
    std::string text;
};

// "example: transcript a b" or "example: errors a": how, and which runs.
bool read_marker(const std::string& line, const std::regex& marker, MarkedBlock& block) {
    std::smatch found;
    if (!std::regex_search(line, found, marker)) {
        return false;
    }
    block.shown = found[1] == "errors" ? Shown::errors : Shown::transcript;
    std::istringstream names(found[2].str());
    block.runs.assign(std::istream_iterator<std::string>(names),
                      std::istream_iterator<std::string>());
    return true;
}

// The manual page's text as it reads: its escapes undone.
std::string unescaped(const std::string& line) {
    std::string plain;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] == '\\' && at + 1 < line.size() &&
            (line[at + 1] == '-' || line[at + 1] == 'e')) {
            plain += line[at + 1] == '-' ? '-' : '\\';
            ++at;
        } else {
            plain += line[at];
        }
    }
    return plain;
}

// Blocks between `open` and `close` lines: those after a marker, and how
// many hold output that no marker names.
std::vector<MarkedBlock> blocks_of(const std::string& document, const std::regex& marker,
                                   const std::regex& open, const std::regex& close,
                                   std::vector<std::string>& unmarked) {
    std::vector<MarkedBlock> blocks;
    const std::vector<std::string> lines = lines_of(read_text(kDocuments / document));
    MarkedBlock pending;
    bool marked = false;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (read_marker(lines[at], marker, pending)) {
            marked = true;
            continue;
        }
        if (!std::regex_match(lines[at], open)) {
            continue;
        }
        std::string text;
        std::size_t end = at + 1;
        for (; end < lines.size() && !std::regex_match(lines[end], close); ++end) {
            text += unescaped(lines[end]) + "\n";
        }
        const std::string where = document + ":" + std::to_string(at + 1);
        if (marked) {
            pending.where = where;
            pending.text = text;
            blocks.push_back(pending);
        } else if (std::regex_search(text, std::regex("(^|\n)(zrvn: |Input file: )"))) {
            unmarked.push_back(where);
        }
        marked = false;
        at = end;
    }
    return blocks;
}

std::vector<MarkedBlock> readme_blocks(std::vector<std::string>& unmarked) {
    return blocks_of("README.md", std::regex("^<!-- example: (transcript|errors) ([^>]*)-->$"),
                     std::regex("^```.*"), std::regex("^```$"), unmarked);
}

std::vector<MarkedBlock> manual_blocks(std::vector<std::string>& unmarked) {
    return blocks_of("doc/zrvn.1.in", std::regex(R"(^\.\\" example: (transcript|errors) (.*)$)"),
                     std::regex("^\\.nf$"), std::regex("^\\.fi$"), unmarked);
}

TEST(DocumentExamplesTest, EveryOutputBlockIsWhatItsRunsPrint) {
    std::vector<std::string> unmarked;
    std::vector<MarkedBlock> blocks = readme_blocks(unmarked);
    const std::vector<MarkedBlock> manual = manual_blocks(unmarked);
    blocks.insert(blocks.end(), manual.begin(), manual.end());
    EXPECT_GE(blocks.size(), 4U) << "the markers are gone";
    for (const MarkedBlock& block : blocks) {
        std::string printed;
        for (const std::string& run : block.runs) {
            printed += run_example(run, block.shown);
        }
        EXPECT_EQ(block.text, printed) << block.where;
    }
    EXPECT_EQ(unmarked, std::vector<std::string>{}) << "output blocks that no run produces";
}

// Lines quoted in the running text: `zrvn: ...` in the README, .BR "zrvn: ..."
// in the manual page.
std::vector<std::string> quoted_lines() {
    std::vector<std::string> quoted;
    std::string readme = read_text(kDocuments / "README.md");
    const std::regex span("`(zrvn: [^`]*)`");
    for (std::sregex_iterator at(readme.begin(), readme.end(), span), end; at != end; ++at) {
        quoted.push_back(std::regex_replace((*at)[1].str(), std::regex("\n"), " "));
    }
    const std::regex manual_line("^\\.BR \"(zrvn: [^\"]*)\"");
    for (const std::string& line : lines_of(read_text(kDocuments / "doc/zrvn.1.in"))) {
        std::smatch found;
        if (std::regex_search(line, found, manual_line)) {
            quoted.push_back(unescaped(found[1].str()));
        }
    }
    return quoted;
}

TEST(DocumentExamplesTest, EveryQuotedLineIsOneThatARunPrints) {
    std::vector<std::string> printed;
    for (const auto& [name, example] : examples()) {
        const std::vector<std::string> lines = lines_of(run_example(name, Shown::errors));
        printed.insert(printed.end(), lines.begin(), lines.end());
    }
    const std::vector<std::string> quoted = quoted_lines();
    EXPECT_GE(quoted.size(), 3U) << "no quoted line found";
    for (const std::string& line : quoted) {
        EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end())
            << "no example prints: " << line;
    }
}

}  // namespace
}  // namespace zrvn

#endif
