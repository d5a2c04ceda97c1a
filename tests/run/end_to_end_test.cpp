// The real executable: its console, exit status and the files it leaves.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/conversion_run.hpp"
#include "layout_fixtures.hpp"
#include "process_runner.hpp"
#include "test_support.hpp"
#include "zrvn_version.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <termios.h>

#include <chrono>
#include <csignal>
#endif

namespace zrvn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::kFailureStatus;
using test::names_printed;
using test::read_file;
using test::reason_line;
using test::run_zrvn;
using test::ScratchDirectory;
using test::TestModule;
using test::write_file;

const std::string kUsage =
    std::string("\n\nZorvane ") + kVersion + "\n---------------\n\nUsage: zrvn.exe <filename>\n";

// Creates `levels` directories one inside the other, each name `length`
// letters long, and returns the innermost, relative to the current one.
fs::path nested_directories(int levels, std::size_t length) {
    fs::path directory;
    for (int level = 0; level < levels; ++level) {
        directory /= std::string(length, static_cast<char>('a' + level));
    }
    fs::create_directories(directory);
    return directory;
}

TEST(EndToEndTest, WrongArgumentCountPrintsUsageAndCreatesNothing) {
    const std::vector<std::vector<std::string>> counts = {{}, {"song", "other"}, {"a", "b", "c"}};
    for (const auto& arguments : counts) {
        ScratchDirectory scratch;
        write_file("song.mod", TestModule(1).bytes());
        const test::ProcessResult run = run_zrvn(arguments);
        EXPECT_EQ(run.status, kFailureStatus);
        EXPECT_EQ(run.out, kUsage);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(scratch.entries(), std::vector<std::string>{"song.mod"});
    }
}

// One run each: what it prints, its status, and what the directory holds
// afterwards, every file that was there before byte for byte.
struct RunCase {
    std::string name;
    std::vector<std::pair<std::string, Bytes>> files;  // written before the run
    std::function<void()> prepare;                     // links, directories, pipes
    std::string argument;
    int status;
    std::string out;  // after the two name lines
    std::vector<std::string> entries;
    std::string shell_suffix;
    std::string err;  // standard error, whole
};

void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.name;
}

class RunCaseTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunCaseTest, PrintsAndLeavesWhatItShould) {
    const RunCase& c = GetParam();
    ScratchDirectory scratch;
    for (const auto& [name, bytes] : c.files) {
        write_file(name, bytes);
    }
    if (c.prepare) {
        c.prepare();
    }
    const FileNames names = derive_file_names(c.argument);  // pinned by its own table
    const test::ProcessResult run = run_zrvn({c.argument}, c.shell_suffix);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, names_printed(names.input, names.output) + c.out);
#if defined(_WIN32)
    // The system's texts are Windows' own there: only the name is compared.
    const std::string::size_type named = c.err.find(": ", 6);
    EXPECT_EQ(run.err.substr(0, named), c.err.substr(0, named));
#else
    EXPECT_EQ(run.err, c.err);
#endif
    EXPECT_EQ(scratch.entries(), c.entries);
    for (const auto& [name, bytes] : c.files) {
        if (name != names.output || c.status != 0) {
            EXPECT_EQ(read_file(name), bytes) << name;
        }
    }
    if (c.status == 0) {
        EXPECT_EQ(fs::file_size(fs::u8path(names.output)), 8192U);
    }
}

const Bytes kModule = TestModule(3).order(0, 2).order(1, 1).bytes();

// A ProTracker 3.6 wrapper with a comment chunk of 2.2 GB before its module
// chunk, written sparse: only its head and its module hold bytes.
void write_wrapper_past_2_gib(const std::string& name, const Bytes& module) {
    const Bytes head = test::protracker36_wrapper(Bytes{});
    const std::size_t module_chunk = test::kWrappedModuleOffset - 8;
    const std::uint64_t comment = 2200000000ULL;
    Bytes start(head.begin(), head.begin() + static_cast<long>(module_chunk));
    const Bytes comment_header = {'C',
                                  'M',
                                  'N',
                                  'T',
                                  static_cast<std::uint8_t>(comment >> 24),
                                  static_cast<std::uint8_t>(comment >> 16),
                                  static_cast<std::uint8_t>(comment >> 8),
                                  static_cast<std::uint8_t>(comment)};
    start.insert(start.end(), comment_header.begin(), comment_header.end());
    Bytes tail = {'P', 'T', 'D', 'T', 0, 0, 0, 0};
    tail.insert(tail.end(), module.begin(), module.end());
    std::ofstream out(fs::u8path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(start.data()),
              static_cast<std::streamsize>(start.size()));
    out.seekp(static_cast<std::streamoff>(module_chunk + comment));
    out.write(reinterpret_cast<const char*>(tail.data()),
              static_cast<std::streamsize>(tail.size()));
    ASSERT_TRUE(out.good());
}
const Bytes kXm = [] {
    Bytes xm(4000, 0x20);
    const std::string magic = "Extended Module: a song";
    std::copy(magic.begin(), magic.end(), xm.begin());
    return xm;
}();
const Bytes kPrevious(8192, 0x5A);

// clang-format off
std::vector<RunCase> run_cases() {
    const std::string cannot_open = "Unable to open song.sav for writing.\n";
    const std::string same_file = "Unable to open song.sav for writing: it is the input file.\n";
    std::vector<RunCase> cases = {
        {"CompleteRun", {{"song.mod", kModule}}, nullptr, "song", 0,
         "\nPatterns created: 12\n", {"song.mod", "song.sav"}, "", ""},
        // Never an option: a file name like any other.
        {"ArgumentWithADash", {{"-h.mod", kModule}}, nullptr, "-h", 0,
         "\nPatterns created: 12\n", {"-h.mod", "-h.sav"}, "", ""},
        {"MissingModule", {}, nullptr, "song", kFailureStatus, "Can't open file song.mod\n", {},
         "", reason_line("song.mod", ENOENT)},
        {"DirectoryIsNoModule", {}, [] { fs::create_directory("song.mod"); }, "song.mod",
         kFailureStatus, "Can't open file song.mod\n", {"song.mod"}, "",
         reason_line("song.mod", EISDIR)},
        // Opening a directory for writing fails, even for root.
        {"ImageThatCannotBeCreated", {{"song.mod", kModule}},
         [] { fs::create_directory("song.sav"); }, "song.mod", kFailureStatus, cannot_open,
         {"song.mod", "song.sav"}, "", reason_line("song.sav", EISDIR)},
        // Nothing on standard error: the system did not refuse anything.
        {"ImageNamedLikeTheModule", {{"song.sav", kModule}}, nullptr, "song.sav", kFailureStatus,
         same_file, {"song.sav"}, "", ""},
        {"ForeignFile", {{"song.mod", kXm}}, nullptr, "song", kFailureStatus,
         "song.mod is not a MOD module.\n", {"song.mod"}, "",
         "zrvn: song.mod: an XM module (Extended Module)\n"},
        {"ForeignFileKeepsTheImage", {{"song.mod", kXm}, {"song.sav", kPrevious}}, nullptr, "song",
         kFailureStatus, "song.mod is not a MOD module.\n", {"song.mod", "song.sav"}, "",
         "zrvn: song.mod: an XM module (Extended Module)\n"},
        // An image shorter than the image is replaced as any other.
        {"ShortImageIsReplaced", {{"song.mod", kModule}, {"song.sav", Bytes(100, 0x5A)}}, nullptr,
         "song", 0, "\nPatterns created: 12\n", {"song.mod", "song.sav"}, "", ""},
        // A wrapper whose module lies past 2 GiB, behind a long comment: a
        // sparse file, read only where the module is.
        {"WrappedModulePast2GiB", {}, [] { write_wrapper_past_2_gib("song.mod", kModule); },
         "song", 0, "\nPatterns created: 12\n", {"song.mod", "song.sav"}, "", ""},
        // The naming rule takes the last dot wherever it is, and says so
        // when it is a directory's.
        {"DotInADirectory", {{"song", kModule}}, nullptr, "./song", 0,
         "\nPatterns created: 12\n", {".sav", "song"}, "",
         "zrvn: ./song: the last dot is in a directory's name, so the image is .sav\n"},
        // Amiga modules are named mod.NAME: every one's image is mod.sav.
        {"AmigaModuleName", {{"mod.front", kModule}}, nullptr, "mod.front", 0,
         "\nPatterns created: 12\n", {"mod.front", "mod.sav"}, "",
         "zrvn: mod.front: the image is mod.sav, as for every module named mod.NAME\n"},
        {"ModuleNamedModDotMod", {{"mod.mod", kModule}}, nullptr, "mod.mod", 0,
         "\nPatterns created: 12\n", {"mod.mod", "mod.sav"}, "", ""},
        // A missing module, beside the file the argument may have meant.
        {"MissingWithTheLastDotInADirectory", {{"sp.mod", kModule}}, nullptr, "./sp",
         kFailureStatus, "Can't open file ./sp\n", {"sp.mod"}, "",
         "zrvn: ./sp: the last dot is in a directory's name, so the image is .sav\n"
         "zrvn: ./sp: " + std::string(std::strerror(ENOENT)) + " (there is ./sp.mod)\n"},
        {"MissingWithTheLastDotInADirectoryAlone", {}, nullptr, "./sp", kFailureStatus,
         "Can't open file ./sp\n", {}, "",
         "zrvn: ./sp: the last dot is in a directory's name, so the image is .sav\n" +
             reason_line("./sp", ENOENT)},
        {"MissingBesideTheNameGiven", {{"noext", kModule}}, nullptr, "noext", kFailureStatus,
         "Can't open file noext.mod\n", {"noext"}, "",
         "zrvn: noext.mod: " + std::string(std::strerror(ENOENT)) + " (there is noext)\n"},
        {"MissingBesideADirectoryOfTheNameGiven", {}, [] { fs::create_directory("noext"); },
         "noext", kFailureStatus, "Can't open file noext.mod\n", {"noext"}, "",
         reason_line("noext.mod", ENOENT)},
        // Standard output keeps a name as it is; standard error shows its
        // control characters as '?', so that they cannot drive a terminal.
        {"NameWithControlCharacters", {}, nullptr, "\x1B[31mred\x7F\tsong", kFailureStatus,
         "Can't open file \x1B[31mred\x7F\tsong.mod\n", {}, "",
         "zrvn: ?[31mred??song.mod: " + std::string(std::strerror(ENOENT)) + "\n"},
        // U+009B, CSI: ESC [ in one character, to a terminal that reads C1.
        {"NameWithAC1Control", {}, nullptr, "\xC2\x9B" "31mred", kFailureStatus,
         "Can't open file \xC2\x9B" "31mred.mod\n", {}, "",
         "zrvn: ?31mred.mod: " + std::string(std::strerror(ENOENT)) + "\n"},
        {"DotInAParentDirectory", {}, [] {
             fs::create_directory("sub");
             write_file("sub/../song", kModule);
             fs::current_path("sub");
         }, "../song", 0, "\nPatterns created: 12\n", {"song", "sub"}, "",
         "zrvn: ../song: the last dot is in a directory's name, so the image is ..sav\n"},
    };
    for (const test::ForeignFixture& foreign : test::foreign_fixtures()) {
        cases.push_back({"NotAModule" + foreign.name, {{"song.mod", foreign.file}}, nullptr, "song",
                         kFailureStatus, "song.mod is not a MOD module.\n", {"song.mod"}, "",
                         "zrvn: song.mod: " + foreign.what + "\n"});
    }
#if !defined(_WIN32)
    const std::vector<RunCase> posix = {
        // A missing module, beside one whose extension differs in case:
        // file systems where case matters.
        {"MissingBesideAnUpperCaseExtension", {{"AARD.MOD", kModule}, {"AARD.Mod", kModule}},
         nullptr, "AARD", kFailureStatus, "Can't open file AARD.mod\n",
         {"AARD.MOD", "AARD.Mod"}, "",
         "zrvn: AARD.mod: " + std::string(std::strerror(ENOENT)) + " (there is AARD.MOD)\n"},
        {"MissingInADirectoryBesideAnUpperCaseExtension", {}, [] {
             fs::create_directory("mods");
             write_file("mods/AARD.MOD", kModule);
         }, "mods/AARD", kFailureStatus, "Can't open file mods/AARD.mod\n", {"mods"}, "",
         "zrvn: mods/AARD.mod: " + std::string(std::strerror(ENOENT)) +
             " (there is mods/AARD.MOD)\n"},
        // Both would do: the name in other letters is the nearer.
        {"MissingBesideTheNameGivenAndAnUpperCaseExtension",
         {{"AARD", kModule}, {"AARD.MOD", kModule}}, nullptr, "AARD", kFailureStatus,
         "Can't open file AARD.mod\n", {"AARD", "AARD.MOD"}, "",
         "zrvn: AARD.mod: " + std::string(std::strerror(ENOENT)) + " (there is AARD.MOD)\n"},
        // Named in full, it is not looked for under another name.
        {"MissingNamedWithItsExtension", {{"AARD.MOD", kModule}}, nullptr, "AARD.mod",
         kFailureStatus, "Can't open file AARD.mod\n", {"AARD.MOD"}, "",
         reason_line("AARD.mod", ENOENT)},

        {"SymbolicLinkToTheModule", {{"song.mod", kModule}},
         [] { fs::create_symlink("song.mod", "song.sav"); }, "song.mod", kFailureStatus, same_file,
         {"song.mod", "song.sav"}, "", ""},
        {"HardLinkToTheModule", {{"song.mod", kModule}},
         [] { fs::create_hard_link("song.mod", "song.sav"); }, "song.mod", kFailureStatus,
         same_file, {"song.mod", "song.sav"}, "", ""},
        // The image's name leads into a directory that is not there.
        {"ImageInAMissingDirectory", {{"song.mod", kModule}},
         [] { fs::create_symlink("gone/song.sav", "song.sav"); }, "song", kFailureStatus,
         cannot_open, {"song.mod", "song.sav"}, "", reason_line("song.sav", ENOENT)},
        {"FullDisk", {{"song.mod", kModule}}, [] { fs::create_symlink("/dev/full", "song.sav"); },
         "song", kFailureStatus, "Unable to write song.sav.\n", {"song.mod", "song.sav"}, "",
         reason_line("song.sav", ENOSPC)},
        // The shell holds the pipe open for writing too, so that opening it
        // for reading does not wait; placing a pipe's stream always fails.
        {"ModuleThatCannotBePlaced", {}, [] { ASSERT_EQ(mkfifo("song.mod", 0600), 0); }, "song",
         kFailureStatus, "Couldn't find tuning data in song.mod", {"song.mod"}, " 3<>song.mod",
         reason_line("song.mod", ESPIPE)},
        // Both streams to one file: the reason starts a line of its own.
        {"ModuleThatCannotBePlacedOnOneConsole", {},
         [] { ASSERT_EQ(mkfifo("song.mod", 0600), 0); }, "song", kFailureStatus,
         "Couldn't find tuning data in song.mod\n" + reason_line("song.mod", ESPIPE), {"song.mod"},
         " 3<>song.mod 2>&1", ""},
    };
    cases.insert(cases.end(), posix.begin(), posix.end());
#endif
    return cases;
}
// clang-format on

INSTANTIATE_TEST_SUITE_P(Runs, RunCaseTest, ::testing::ValuesIn(run_cases()),
                         [](const auto& test_case) { return test_case.param.name; });

class LayoutConversionTest : public ::testing::TestWithParam<test::LayoutFixture> {};

TEST_P(LayoutConversionTest, ImageHoldsTheFirstFourChannels) {
    const test::LayoutFixture& fixture = GetParam();
    ScratchDirectory scratch;
    write_file("song.mod", fixture.file());
    const test::ProcessResult run = run_zrvn({"song.mod"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, test::expected_console(fixture));
    EXPECT_EQ(run.err, test::expected_errors(fixture));
    const Bytes image = read_file("song.sav");
    const Bytes expected = test::expected_image(fixture);
    ASSERT_EQ(image.size(), expected.size());
    for (std::size_t offset = 0; offset < expected.size(); ++offset) {
        ASSERT_EQ(image[offset], expected[offset]) << "at offset " << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutConversionTest,
                         ::testing::ValuesIn(test::layout_fixtures()),
                         [](const auto& test_case) { return test_case.param.name; });

// What the image does not hold, told on standard error just before the
// count: each line only when its loss happened, in this order.
struct LossCase {
    std::string name;
    Bytes module;
    std::string out;  // after the two name lines
    std::string err;
};

void PrintTo(const LossCase& c, std::ostream* out) {
    *out << c.name;
}

class LossLineTest : public ::testing::TestWithParam<LossCase> {};

TEST_P(LossLineTest, TellsWhatThePlayerWillNotGet) {
    ScratchDirectory scratch;
    write_file("song.mod", GetParam().module);
    const test::ProcessResult run = run_zrvn({"song"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, names_printed("song.mod", "song.sav") + GetParam().out);
    EXPECT_EQ(run.err, GetParam().err);
}

// A cell with no effect: period and sample only.
TestModule& plain(TestModule& module, int pattern, int row, int channel, int period, int sample) {
    return module.cell(pattern, row, channel,
                       static_cast<std::uint8_t>((sample & 0xF0) | (period >> 8)),
                       static_cast<std::uint8_t>(period & 0xFF),
                       static_cast<std::uint8_t>((sample & 0x0F) << 4), 0);
}

// Two patterns played in turn, notes in the three octaves, no effects; room
// for `patterns` patterns.
TestModule lossless(int patterns = 2) {
    TestModule module(patterns);
    module.order(0, 0).order(1, 1).place(950, std::string(1, '\x02'));
    plain(module, 0, 0, 0, 428, 1);
    plain(module, 1, 63, 3, 113, 2);
    return module;
}

std::vector<LossCase> loss_cases() {
    const std::string two = "\nPatterns created: 8\n";
    const std::string err = "zrvn: song.mod: ";
    TestModule clipped = lossless(13);
    clipped.order(2, 20);
    // Markers after the song are no patterns: entry 20 is the highest.
    TestModule markers = lossless(13);
    markers.order(2, 20).order(3, 0xFF).order(127, 0x80);
    TestModule split = TestModule::with_signature("FLT8", 8, 13, true);
    split.order(0, 0).order(1, 40);
    TestModule split_in_turn = TestModule::with_signature("FLT8", 8, 2, true);
    split_in_turn.order(0, 0).order(1, 2).place(950, std::string(1, '\x02'));
    TestModule reordered = lossless();
    reordered.order(2, 0).place(950, std::string(1, '\x03'));
    // The longest song there is: 128 positions, a length, not a missing one.
    TestModule longest = lossless();
    longest.place(950, std::string(1, '\x80'));
    TestModule fifteen = TestModule::soundtracker(2);
    fifteen.order(0, 1).order(1, 0).place(470, std::string(1, '\x02'));
    TestModule outside = lossless();
    plain(outside, 0, 1, 0, 1712, 1);  // an octave below the image's
    plain(outside, 0, 2, 1, 57, 1);    // an octave above
    plain(outside, 0, 3, 2, 4095, 1);  // no pitch at all
    plain(outside, 1, 4, 0, 534, 1);   // between two notes: the nearest
    plain(outside, 1, 5, 1, 4094, 1);  // the longest period that is a pitch
    TestModule effects = lossless();
    effects
        .cell(0, 5, 0, 0x01, 0xAC, 0x1C, 0x00)   // effect C, parameter 0
        .cell(0, 6, 1, 0x00, 0x00, 0x00, 0x37)   // arpeggio 3 7: effect 0
        .cell(1, 7, 2, 0x01, 0xAC, 0x1F, 0x06)   // effect F
        .cell(1, 8, 3, 0x01, 0xAC, 0x10, 0x00);  // sample 1, no effect
    // Cut inside pattern 1, in row 10's cell on channel 0: its three bytes
    // hold a period no note has and an effect number, its parameter is
    // missing; an effect counts only with all four bytes in the file.
    TestModule cut = lossless();
    cut.cell(1, 10, 0, 0x17, 0xD0, 0x1A, 0x0F);  // period 2000, sample 17, effect A
    cut.truncate(cut.cell_offset(1, 10, 0) + 3);
    TestModule everything = lossless(13);
    everything.order(2, 13).place(950, std::string(1, '\x05'));
    plain(everything, 0, 9, 0, 1000, 1);
    everything.note(0, 10, 1, 428, 1).note(1, 11, 2, 214, 1);
    // Notes in channels 5 and 6, one of them between the table's periods:
    // every note the lookup finds counts, none that it does not.
    TestModule six = TestModule::with_signature("6CHN", 6, 2);
    six.order(1, 1);
    plain(six, 0, 0, 4, 428, 1);
    plain(six, 0, 1, 5, 534, 2);
    plain(six, 1, 63, 5, 113, 3);
    plain(six, 1, 62, 4, 1712, 3);  // no note of the octaves
    plain(six, 1, 61, 3, 428, 3);   // channel 4 is in the image
    // 23 channels: the 19 the image leaves out are counted sixteen at a
    // time two rows together, then four of each row, then the last three
    // one at a time; a note in each stretch, in even and odd rows.
    TestModule many = TestModule::with_signature("23CH", 23, 1);
    for (const int channel : {4, 11, 12, 19, 20, 22}) {
        plain(many, 0, channel % 3, channel, 428, 1);
        plain(many, 0, 63 - channel % 2, channel, 214, 2);
    }
    plain(many, 0, 1, 12, 428, 1);   // beside row 0's, in the same count
    plain(many, 0, 5, 15, 1712, 1);  // no note of the octaves
    plain(many, 0, 6, 3, 428, 1);    // channel 4 is in the image
    TestModule split_others = TestModule::with_signature("FLT8", 8, 1, true);
    plain(split_others, 0, 0, 4, 428, 1);
    plain(split_others, 0, 63, 7, 214, 1);
    // Cut in row 20 of channel 6: its first two bytes hold a period.
    TestModule six_cut = six;
    plain(six_cut, 1, 20, 5, 856, 1);
    six_cut.truncate(six_cut.cell_offset(1, 20, 5) + 2);
    return {
        {"Lossless", lossless().bytes(), two, ""},
        {"PatternsAbove12", clipped.bytes(),
         "Too many patterns, clipping at $34 (52).\n\nPatterns created: 52\n",
         err + "left out, patterns 13 to 20: the image holds 13\n" + err +
             "not kept, the song order (2 positions): the image plays patterns 0 to 12 in turn\n"},
        {"MarkersAreNoPatterns", markers.bytes(),
         "Too many patterns, clipping at $34 (52).\n\nPatterns created: 52\n",
         err + "left out, patterns 13 to 20: the image holds 13\n" + err +
             "not kept, the song order (2 positions): the image plays patterns 0 to 12 in turn\n"},
        {"NotesInOtherChannels", six.bytes(), "Too many channels, converting 4 of 6.\n" + two,
         err + "left out, notes in channels 5 to 6: 3\n"},
        {"NotesInManyChannels", many.bytes(),
         "Too many channels, converting 4 of 23.\n\nPatterns created: 4\n",
         err + "left out, notes in channels 5 to 23: 13\n"},
        {"NotesInSplitBlocks", split_others.bytes(),
         "Too many channels, converting 4 of 8.\n\nPatterns created: 4\n",
         err + "left out, notes in channels 5 to 8: 2\n"},
        {"CutInAnotherChannel", six_cut.bytes(), "Too many channels, converting 4 of 6.\n" + two,
         err + "left out, notes in channels 5 to 6: 3\n" + err + "cut short at byte " +
             std::to_string(six_cut.bytes().size()) + ": no notes after it\n"},
        {"Empty", Bytes{}, "\nPatterns created: 4\n",
         err + "cut short at byte 0: no notes after it\n"},
        {"SplitBlocksAbove25", split.bytes(),
         "Too many channels, converting 4 of 8.\nToo many patterns, clipping at $34 (52).\n"
         "\nPatterns created: 52\n",
         err + "left out, patterns 13 to 20: the image holds 13\n"},
        {"SplitSongInTurn", split_in_turn.bytes(), "Too many channels, converting 4 of 8.\n" + two,
         ""},
        {"SongOrder", reordered.bytes(), two,
         err + "not kept, the song order (3 positions): the image plays patterns 0 to 1 in turn\n"},
        {"LongestSong", longest.bytes(), two,
         err + "not kept, the song order (128 positions): the image plays patterns 0 to 1 in "
               "turn\n"},
        {"FifteenSampleSongOrder", fifteen.bytes(), two,
         err + "not kept, the song order (2 positions): the image plays patterns 0 to 1 in turn\n"},
        {"NotesOutsideTheOctaves", outside.bytes(), two,
         err + "left out, notes outside the image's three octaves: 3\n"},
        {"Effects", effects.bytes(), two, err + "left out, cells with effects: 3\n"},
        {"CutModule", cut.bytes(), two,
         err + "left out, notes outside the image's three octaves: 1\n" + err +
             "cut short at byte 2271: no notes after it\n"},
        {"EveryLoss", everything.bytes(),
         "Too many patterns, clipping at $34 (52).\n\nPatterns created: 52\n",
         err + "left out, pattern 13: the image holds 13\n" + err +
             "not kept, the song order (5 positions): the image plays patterns 0 to 12 in "
             "turn\n" +
             err + "left out, notes outside the image's three octaves: 1\n" + err +
             "left out, cells with effects: 2\n"},
    };
}

INSTANTIATE_TEST_SUITE_P(Modules, LossLineTest, ::testing::ValuesIn(loss_cases()),
                         [](const auto& test_case) { return test_case.param.name; });

// Both streams to one console: every line stands where it was told, since
// standard output is flushed before each line on standard error. The
// clipping warning, on standard output, comes before the loss lines.
TEST(EndToEndTest, OneConsoleKeepsEveryLineInItsPlace) {
    ScratchDirectory scratch;
    write_file("song.mod", TestModule(13).order(0, 20).note(0, 0, 0, 428, 1).bytes());
    write_file("game.mod", kXm);
    fs::create_directory("mods.old");
    write_file("mods.old/tune", kModule);
    const std::string err = "zrvn: song.mod: ";
    EXPECT_EQ(run_zrvn({"song"}, " 2>&1").out,
              names_printed("song.mod", "song.sav") + "Too many patterns, clipping at $34 (52).\n" +
                  err + "left out, patterns 13 to 20: the image holds 13\n" + err +
                  "left out, cells with effects: 1\n\nPatterns created: 52\n");
    EXPECT_EQ(
        run_zrvn({"game"}, " 2>&1").out,
        names_printed("game.mod", "game.sav") +
            "game.mod is not a MOD module.\nzrvn: game.mod: an XM module (Extended Module)\n");
    EXPECT_EQ(run_zrvn({"mods.old/tune"}, " 2>&1").out,
              names_printed("mods.old/tune", "mods.sav") +
                  "zrvn: mods.old/tune: the last dot is in a directory's name, so the image is "
                  "mods.sav\n\nPatterns created: 12\n");
}

TEST(EndToEndTest, EmptyModuleGivesAFullImageOfCutOffCells) {
    ScratchDirectory scratch;
    write_file("empty.mod", Bytes{});
    const test::ProcessResult run = run_zrvn({"empty.mod"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, names_printed("empty.mod", "empty.sav") + "\nPatterns created: 4\n");

    const Bytes image = read_file("empty.sav");
    ASSERT_EQ(image.size(), 8192U);
    Bytes expected = test::expected_finished_head(0);
    expected.resize(8192, 0);
    for (std::size_t row = 0; row < std::size_t{4} * 64; ++row) {
        expected[1152 + 2 * row + 1] = 0xFF;  // channel patterns 1..4: sample 255
    }
    EXPECT_EQ(image, expected);
}

TEST(EndToEndTest, OrderTableAboveTwelveIsClipped) {
    ScratchDirectory scratch;
    write_file("song.mod", TestModule(13).order(3, 40).bytes());
    const test::ProcessResult run = run_zrvn({"song"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, names_printed("song.mod", "song.sav") +
                           "Too many patterns, clipping at $34 (52).\n\nPatterns created: 52\n");
    const Bytes image = read_file("song.sav");
    ASSERT_EQ(image.size(), 8192U);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 1152), test::expected_image_head());
}

TEST(EndToEndTest, LongPathConvertsLikeAShortOne) {
    ScratchDirectory scratch;
    const fs::path directory = nested_directories(4, 90);
    const std::string stem = (directory / "song").generic_string();
    ASSERT_GT(stem.size(), 300U);
    write_file(stem + ".mod", TestModule(1).bytes());

    const test::ProcessResult run = run_zrvn({stem});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, names_printed(stem + ".mod", stem + ".sav") + "\nPatterns created: 4\n");
    EXPECT_EQ(fs::file_size(stem + ".sav"), 8192U);
}

#if !defined(_WIN32)
// Permissions the system enforces: as root nothing is unreadable, so the
// run is made as an unprivileged user.
TEST(EndToEndTest, UnreadableModuleIsRefusedWithTheSystemsReason) {
    const test::UnprivilegedUser user = test::unprivileged_user();
    if (!user.available) {
        GTEST_SKIP() << user.why_not;
    }
    ScratchDirectory scratch;
    write_file("song.mod", kModule);
    ASSERT_EQ(chmod("song.mod", 0), 0);
    const test::ProcessResult run = run_zrvn({"song"}, "", user.shell_prefix);
    EXPECT_EQ(run.status, kFailureStatus);
    EXPECT_EQ(run.out, names_printed("song.mod", "song.sav") + "Can't open file song.mod\n");
    EXPECT_EQ(run.err, reason_line("song.mod", EACCES));
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"song.mod"});
}

// Started with its standard streams closed, zrvn must not let a file take
// their numbers: the console's text, a long name filling the stream's
// buffer, would go into the image.
TEST(EndToEndTest, ClosedStandardStreamsNeverReachTheImage) {
    // valgrind keeps the real descriptor 2 for itself and hands a file the
    // program opens on 2 a number already in use: nothing to learn there.
    if (std::getenv("ZRVN_UNDER_VALGRIND") != nullptr) {
        GTEST_SKIP() << "valgrind virtualises the standard descriptors";
    }
    ScratchDirectory scratch;
    const fs::path directory = nested_directories(19, 212);
    const std::string stem = (directory / "song").string();
    ASSERT_GT(stem.size(), 4050U);
    const Bytes module = TestModule(2).order(0, 1).note(1, 9, 3, 302, 12).bytes();
    write_file(stem + ".mod", module);
    ASSERT_EQ(run_zrvn({stem}).status, 0);
    const Bytes expected = read_file(stem + ".sav");
    fs::remove(stem + ".sav");

    const test::ProcessResult run = run_zrvn({stem}, " <&- >&- 2>&-");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(stem + ".sav"), expected);
    EXPECT_EQ(fs::file_size(stem + ".sav"), 8192U);
}

// Everything zrvn writes to `console`, one descriptor for both standard
// streams, read from `reader`, the console's other end, until zrvn ends.
std::string run_on_one_console(const std::string& argument, int console, int reader) {
    const pid_t child = fork();
    if (child == 0) {
        dup2(console, STDOUT_FILENO);
        dup2(console, STDERR_FILENO);
        close(console);
        close(reader);
        execl(test::zrvn_path().c_str(), "zrvn", argument.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(console);
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{reader, POLLIN, 0};
        if (poll(&ready, 1, 100) != 1) {
            continue;
        }
        char buffer[256];
        const ssize_t got = read(reader, buffer, sizeof buffer);
        if (got <= 0) {
            break;  // end of the pipe; a terminal whose last writer closed says EIO
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(reader);
    return received;
}

// A terminal or a pipe that takes both streams shows each line on a line
// of its own: the reason after a message that ends without a newline too.
TEST(EndToEndTest, OneConsoleGivesEachLineItsOwn) {
    ScratchDirectory scratch;
    ASSERT_EQ(mkfifo("song.mod", 0600), 0);
    // Held open for writing, so that zrvn's opening does not wait.
    const int writer = open("song.mod", O_RDWR);
    ASSERT_GE(writer, 0);
    const std::string expected = names_printed("song.mod", "song.sav") +
                                 "Couldn't find tuning data in song.mod\n" +
                                 reason_line("song.mod", ESPIPE);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_EQ(run_on_one_console("song", ends[1], ends[0]), expected) << "a pipe";

    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
        close(writer);
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    const int side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(side, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(side, &raw), 0);
    cfmakeraw(&raw);  // newlines as they are, not CR LF
    ASSERT_EQ(tcsetattr(side, TCSANOW, &raw), 0);
    EXPECT_EQ(run_on_one_console("song", side, terminal), expected) << "a terminal";
    close(writer);
}

// A module that is a pipe with no writer makes the opening wait. The names
// must be on the console by then, also when the console is a pipe.
TEST(EndToEndTest, NamesReachAPipedConsoleBeforeAnOpeningWaits) {
    ScratchDirectory scratch;
    ASSERT_EQ(mkfifo("song.mod", 0600), 0);
    int console[2];
    ASSERT_EQ(pipe(console), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(console[1], STDOUT_FILENO);
        close(console[0]);
        close(console[1]);
        execl(test::zrvn_path().c_str(), "zrvn", "song", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(console[1]);
    const std::string expected = names_printed("song.mod", "song.sav");
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{console[0], POLLIN, 0};
        if (poll(&ready, 1, 100) == 1) {
            char buffer[256];
            const ssize_t got = read(console[0], buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            received.append(buffer, static_cast<std::size_t>(got));
        }
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(console[0]);
    EXPECT_EQ(received, expected);
}
#endif

}  // namespace
}  // namespace zrvn
