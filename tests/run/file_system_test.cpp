// Every way the file system can say no, run end to end: the status, the
// last message, the system's reason, the image's bytes, owner, group and
// mode, and what the directory holds afterwards. Cases that need another
// user or a mount skip with their reason where those cannot be had; CI runs
// as root, where all of them run.
#if !defined(_WIN32)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/image_file.hpp"
#include "process_runner.hpp"
#include "system_call_hooks.hpp"
#include "test_support.hpp"

namespace zrvn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::previous_image;
using test::read_file;
using test::reason_line;
using test::ScratchDirectory;
using test::TestModule;
using test::write_file;

// A note without an effect: a complete run prints nothing on standard error.
const Bytes kModule = TestModule(2).order(0, 1).cell(1, 3, 2, 0x01, 0xAC, 0x50, 0x00).bytes();

Bytes converted_image() {
    ScratchDirectory scratch;
    write_file("song.mod", kModule);
    EXPECT_EQ(test::run_zrvn({"song"}).status, 0);
    return read_file("song.sav");
}

struct Metadata {
    unsigned owner, group, mode;
};

bool operator==(const Metadata& a, const Metadata& b) {
    return a.owner == b.owner && a.group == b.group && a.mode == b.mode;
}

std::ostream& operator<<(std::ostream& out, const Metadata& m) {
    return out << "owner " << m.owner << ", group " << m.group << ", mode 0" << std::oct << m.mode
               << std::dec;
}

Metadata metadata_of(const std::string& name) {
    struct stat status {};
    EXPECT_EQ(stat(name.c_str(), &status), 0) << name;
    return Metadata{status.st_uid, status.st_gid, status.st_mode & 07777U};
}

bool run_shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// What a case sets up in the scratch directory before the run.
struct Preparation {
    std::string skip;  // why the case cannot run here; empty when it can
    std::string shell_prefix;
    std::string shell_suffix;
};

// What the image's path holds after the run.
enum class ImageAfter {
    previous,        // what it held before, byte for byte
    short_previous,  // the 100 bytes it held before
    converted,       // the module's image
    nothing,         // no file at all
};

struct FileSystemCase {
    std::string name;
    std::function<Preparation()> prepare;
    std::string argument;
    std::string image;  // where the image is read afterwards
    int status;
    std::string last_message;
    std::string err;
    ImageAfter image_after;
    std::string directory;  // whose listing is checked
    std::vector<std::string> entries;
    std::function<void()> cleanup;  // after the checks: mounts
};

void PrintTo(const FileSystemCase& c, std::ostream* out) {
    *out << c.name;
}

class FileSystemTest : public ::testing::TestWithParam<FileSystemCase> {};

TEST_P(FileSystemTest, WritesWhatAPlainOpenWouldOrNothing) {
    const FileSystemCase& c = GetParam();
    const Bytes expected = c.image_after == ImageAfter::converted        ? converted_image()
                           : c.image_after == ImageAfter::short_previous ? Bytes(100, 0x5A)
                                                                         : previous_image();
    ScratchDirectory scratch;
    const Preparation setup = c.prepare();
    if (!setup.skip.empty()) {
        if (c.cleanup) {
            c.cleanup();
        }
        GTEST_SKIP() << setup.skip;
    }
    const bool existed = fs::exists(c.image);
    const Metadata before = existed ? metadata_of(c.image) : Metadata{0, 0, 0};
    const test::ProcessResult run =
        test::run_zrvn({c.argument}, setup.shell_suffix, setup.shell_prefix);
    EXPECT_EQ(run.status, c.status);
    EXPECT_GE(run.out.size(), c.last_message.size());
    EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), c.last_message.size())),
              c.last_message);
    EXPECT_EQ(run.err, c.err);
    if (c.image_after == ImageAfter::nothing) {
        EXPECT_FALSE(fs::exists(c.image)) << c.image;
    } else {
        EXPECT_EQ(read_file(c.image), expected);
    }
    if (existed) {
        // Replaced or written in place, the image keeps what it had.
        EXPECT_EQ(metadata_of(c.image), before);
    }
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(c.directory)) {
        entries.push_back(entry.path().filename().string());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, c.entries);
    if (c.cleanup) {
        c.cleanup();
    }
}

const std::string kNames = test::names_printed("song.mod", "song.sav");
const std::string kConverted = "\nPatterns created: 8\n";
const std::string kCannotOpen = "Unable to open song.sav for writing.\n";
const std::string kCannotWrite = "Unable to write song.sav.\n";

Preparation plain() {
    write_file("song.mod", kModule);
    write_file("song.sav", previous_image());
    return Preparation{};
}

// The module and the image, each readable and writable by the unprivileged
// user, in a directory it may write; the image of `mode`.
Preparation as_unprivileged_user(mode_t image_mode) {
    const test::UnprivilegedUser user = test::unprivileged_user();
    if (!user.available) {
        return Preparation{user.why_not, "", ""};
    }
    plain();
    chmod("song.sav", image_mode);
    if (chown("song.sav", user.uid, user.gid) != 0 ||
        chmod(fs::current_path().c_str(), 0777) != 0) {
        return Preparation{"cannot give the files to the unprivileged user", "", ""};
    }
    return Preparation{"", user.shell_prefix, ""};
}

bool is_root() {
    return geteuid() == 0;
}

// A relative directory path of 4084 characters: its "s.sav" fits the
// system's limit of 4095 characters a path, its new file's name does not.
std::string long_directory() {
    std::string path;
    while (path.size() < 4084) {
        const std::size_t room = 4084 - path.size() - (path.empty() ? 0 : 1);
        path += (path.empty() ? "" : "/") + std::string(std::min<std::size_t>(room, 250), 'd');
    }
    return path;
}

Preparation plain_as_root(mode_t image_mode, bool give_away) {
    Preparation setup = plain();
    const test::UnprivilegedUser user = test::unprivileged_user();
    if (!is_root()) {
        setup.skip = "only root may write a read-only file or give a file away";
        return setup;
    }
    if (give_away) {
        if (!user.available) {
            setup.skip = user.why_not;
            return setup;
        }
        chown("song.sav", user.uid, user.gid);
    }
    chmod("song.sav", image_mode);
    return setup;
}

Preparation under_a_file_size_limit(bool two_names) {
    Preparation setup = plain();
    if (two_names) {
        fs::create_hard_link("song.sav", "other.sav");
    }
    setup.shell_prefix = "ulimit -f 4; ";
    return setup;
}

// A sticky directory such as /tmp, root's image in it: the user may write
// the image but not replace it, nor give a new file root's ownership.
Preparation sticky_directory() {
    const test::UnprivilegedUser user = test::unprivileged_user();
    if (!is_root() || !user.available) {
        return Preparation{"needs root's image and an unprivileged user", "", ""};
    }
    fs::create_directory("shared");
    write_file("shared/song.mod", kModule);
    write_file("shared/song.sav", previous_image());
    chmod("shared/song.sav", 0666);
    chmod("shared", 01777);
    chmod(".", 0755);
    return Preparation{"", user.shell_prefix, ""};
}

// A bind-mounted image cannot be renamed over (EBUSY).
Preparation bind_mounted_image() {
    Preparation setup = plain();
    write_file("mounted.sav", previous_image());
    if (!run_shell("unshare --mount --propagation private true")) {
        setup.skip = "mount namespaces cannot be made here";
        return setup;
    }
    setup.shell_prefix =
        "unshare --mount --propagation private sh -c "
        "'mount --bind mounted.sav song.sav && exec \"$@\"' sh ";
    return setup;
}

Preparation longest_path() {
    fs::create_directories(long_directory());
    write_file(long_directory() + "/s.mod", kModule);
    return Preparation{};
}

// The shell holds the pipe open for writing too, so that opening it does
// not wait; placing a pipe's stream fails, after the link was created
// through.
Preparation dangling_link_with_a_failing_module() {
    mkfifo("song.mod", 0600);
    fs::create_symlink("target.sav", "song.sav");
    return Preparation{"", "", " 3<>song.mod"};
}

// A tmpfs of 64 KB, filled: the image there is short and has two names.
Preparation full_file_system() {
    fs::create_directory("small");
    if (!is_root() || !run_shell("mount -t tmpfs -o size=64k tmpfs small")) {
        return Preparation{"a small file system cannot be mounted here", "", ""};
    }
    write_file("small/song.mod", kModule);
    write_file("small/song.sav", Bytes(100, 0x5A));
    fs::create_hard_link("small/song.sav", "small/other.sav");
    run_shell("dd if=/dev/zero of=small/filler bs=1k");
    return Preparation{};
}

// An image of 20,000 bytes with a second name: written in place, and cut
// to the image's length.
Preparation longer_image_of_two_names() {
    write_file("song.mod", kModule);
    write_file("song.sav", Bytes(20000, 0x5A));
    fs::create_hard_link("song.sav", "other.sav");
    return Preparation{};
}

// A full file system, the image a plain file of 8192 bytes there: the new
// file cannot be written, and the image, which writing in place would fit,
// is not written in place for that.
Preparation full_file_system_plain_image() {
    fs::create_directory("small");
    if (!is_root() || !run_shell("mount -t tmpfs -o size=64k tmpfs small")) {
        return Preparation{"a small file system cannot be mounted here", "", ""};
    }
    write_file("small/song.mod", kModule);
    write_file("small/song.sav", previous_image());
    run_shell("dd if=/dev/zero of=small/filler bs=1k");
    return Preparation{};
}

// The module as an unprivileged user, with no image yet: the new image is
// that user's, given no other owner.
Preparation new_image_as_unprivileged_user() {
    const test::UnprivilegedUser user = test::unprivileged_user();
    if (!user.available) {
        return Preparation{user.why_not, "", ""};
    }
    write_file("song.mod", kModule);
    if (chmod(fs::current_path().c_str(), 0777) != 0) {
        return Preparation{"cannot open the directory to the unprivileged user", "", ""};
    }
    return Preparation{"", user.shell_prefix, ""};
}

// Two file systems number their first files alike: the module on one, and
// behind the image's name, through a link, a file of the same number on the
// other. They are not the same file.
Preparation same_number_on_two_file_systems() {
    fs::create_directory("one");
    fs::create_directory("two");
    if (!is_root() || !run_shell("mount -t tmpfs tmpfs one") ||
        !run_shell("mount -t tmpfs tmpfs two")) {
        return Preparation{"two file systems cannot be mounted here", "", ""};
    }
    write_file("one/song.mod", kModule);
    write_file("two/image.sav", previous_image());
    fs::create_symlink("../two/image.sav", "one/song.sav");
    struct stat module {};
    struct stat image {};
    if (stat("one/song.mod", &module) != 0 || stat("two/image.sav", &image) != 0 ||
        module.st_ino != image.st_ino) {
        return Preparation{"the two file systems number their files apart", "", ""};
    }
    return Preparation{};
}

// A link to nothing in another directory, its target relative to that
// directory; a file of the target's name in the current one must stay.
Preparation relative_dangling_link_with_a_failing_module() {
    fs::create_directory("sub");
    mkfifo("sub/song.mod", 0600);
    fs::create_symlink("target.sav", "sub/song.sav");
    write_file("target.sav", previous_image());
    return Preparation{"", "", " 3<>sub/song.mod"};
}

const std::vector<std::string> kBoth = {"song.mod", "song.sav"};

// clang-format off
std::vector<FileSystemCase> file_system_cases() {
    const int failed = test::kFailureStatus;
    const auto previous = ImageAfter::previous;
    const auto converted = ImageAfter::converted;
    return {
        // Killed by SIGXFSZ, zrvn would leave its new file behind; written
        // in place, a file of two names is never cut by the limit.
        {"FileSizeLimitWithTheDefaultSignal", [] { return under_a_file_size_limit(false); },
         "song", "song.sav", failed, kCannotWrite, reason_line("song.sav", EFBIG), previous, ".",
         kBoth, nullptr},
        {"FileSizeLimitInPlace", [] { return under_a_file_size_limit(true); },
         "song", "other.sav", failed, kCannotWrite, reason_line("song.sav", EFBIG), previous, ".",
         {"other.sav", "song.mod", "song.sav"}, nullptr},
        // A plain open for writing refuses a read-only image; root may write
        // it, and does.
        {"ReadOnlyImage", [] { return as_unprivileged_user(0444); },
         "song", "song.sav", failed, kCannotOpen, reason_line("song.sav", EACCES), previous, ".",
         kBoth, nullptr},
        {"ReadOnlyImageAsRoot", [] { return plain_as_root(0444, false); },
         "song", "song.sav", 0, kConverted, "", converted, ".", kBoth, nullptr},
        // Root converts another user's image, set-id bits and all: the new
        // file takes its owner, group and mode.
        {"RootKeepsOwnerGroupAndSetIdBits", [] { return plain_as_root(06751, true); },
         "song", "song.sav", 0, kConverted, "", converted, ".", kBoth, nullptr},
        {"StickyDirectoryImageOfAnotherOwner", sticky_directory,
         "shared/song", "shared/song.sav", 0, kConverted, "", converted, "shared", kBoth, nullptr},
        // The file the mount shows receives the image in place.
        {"BindMountedImage", bind_mounted_image,
         "song", "mounted.sav", 0, kConverted, "", converted, ".",
         {"mounted.sav", "song.mod", "song.sav"}, nullptr},
        // The new file's name is longer than the image's, and past the
        // system's limit for a path: the image is created itself.
        {"LongestPath", longest_path,
         long_directory() + "/s", long_directory() + "/s.sav", 0, kConverted, "", converted,
         long_directory(), {"s.mod", "s.sav"}, nullptr},
        // A failed run through a link to nothing leaves the nothing.
        {"DanglingLinkWithAFailingModule", dangling_link_with_a_failing_module,
         "song", "target.sav", failed, "Couldn't find tuning data in song.mod",
         reason_line("song.mod", ESPIPE), ImageAfter::nothing, ".", kBoth, nullptr},
        {"InPlaceCutsALongerFile", longer_image_of_two_names,
         "song", "song.sav", 0, kConverted, "", converted, ".",
         {"other.sav", "song.mod", "song.sav"}, nullptr},
        {"NewFileOnAFullFileSystemIsNoReasonToWriteInPlace", full_file_system_plain_image,
         "small/song", "small/song.sav", failed, "Unable to write small/song.sav.\n",
         reason_line("small/song.sav", ENOSPC), previous, "small",
         {"filler", "song.mod", "song.sav"}, [] { run_shell("umount small"); }},
        {"NewImageAsAnUnprivilegedUser", new_image_as_unprivileged_user,
         "song", "song.sav", 0, kConverted, "", converted, ".", kBoth, nullptr},
        {"SameFileNumberOnAnotherFileSystem", same_number_on_two_file_systems,
         "one/song", "two/image.sav", 0, kConverted, "", converted, "one", kBoth,
         [] { run_shell("umount one; umount two"); }},
        {"RelativeLinkTargetFromTheLinksDirectory", relative_dangling_link_with_a_failing_module,
         "sub/song", "sub/target.sav", failed, "Couldn't find tuning data in sub/song.mod",
         reason_line("sub/song.mod", ESPIPE), ImageAfter::nothing, ".",
         {"sub", "target.sav"}, nullptr},
        // Written in place on a full file system: the space is reserved
        // first, so the short image keeps every byte.
        {"InPlaceOnAFullFileSystem", full_file_system,
         "small/song", "small/other.sav", failed, "Unable to write small/song.sav.\n",
         reason_line("small/song.sav", ENOSPC), ImageAfter::short_previous, "small",
         {"filler", "other.sav", "song.mod", "song.sav"}, [] { run_shell("umount small"); }},
    };
}
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, FileSystemTest, ::testing::ValuesIn(file_system_cases()),
                         [](const auto& test_case) { return test_case.param.name; });

// Standard output a pipe whose reader has gone, as in "zrvn song | head -n
// 2": the console's writes fail, the run goes on and writes its image.
TEST(ClosedPipeTest, ConsoleWithoutReaderStillGivesTheImage) {
    const Bytes expected = converted_image();
    ScratchDirectory scratch;
    write_file("song.mod", kModule);
    int console[2];
    ASSERT_EQ(pipe(console), 0);
    close(console[0]);
    const pid_t child = fork();
    if (child == 0) {
        dup2(console[1], STDOUT_FILENO);
        close(console[1]);
        execl(test::zrvn_path().c_str(), "zrvn", "song", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(console[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file("song.sav"), expected);
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"song.mod", "song.sav"}));
}

// Every signal that ends a process by default, sent while the run's files
// exist: the run removes the new file beside the image and an image it
// created through a link, and then ends as the signal ends it, a
// core-dumping signal with its core (none written here). A signal the
// caller ignores stays ignored.
TEST(EndingSignalTest, RemovesWhatTheRunCreated) {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGABRT, SIGPIPE,   SIGALRM,
                                SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
#if defined(__linux__)
    signals.insert(signals.end(), {SIGIO, SIGPWR});
    // Valgrind keeps SIGSTKFLT for itself: a raised one never arrives.
    if (std::getenv("ZRVN_UNDER_VALGRIND") == nullptr) {
        signals.push_back(SIGSTKFLT);
    }
#endif
    for (const int signal_number : signals) {
        for (const bool ignored : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(signal_number)) + (ignored ? ", ignored" : ""));
            ScratchDirectory scratch;
            write_file("song.sav", previous_image());
            fs::create_symlink("nowhere.sav", "link.sav");
            const pid_t child = fork();
            if (child == 0) {
                const rlimit no_core{0, 0};
                setrlimit(RLIMIT_CORE, &no_core);
                if (ignored) {
                    std::signal(signal_number, SIG_IGN);
                }
                ImageFile replaced;
                ImageFile through_link;
                if (!replaced.open("song.sav") || !through_link.open("link.sav")) {
                    _exit(1);
                }
                // The new file and the link's target exist now.
                const auto made =
                    std::distance(fs::directory_iterator("."), fs::directory_iterator());
                if (made != 4) {
                    _exit(2);
                }
                raise(signal_number);
                _exit(3);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (ignored) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
                continue;
            }
            ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), signal_number);
            EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"link.sav", "song.sav"}));
            EXPECT_EQ(read_file("song.sav"), previous_image());
        }
    }
}

// The signal cases -------------------------------------------------------------

// A module whose converted cells carry effects: the run tells a loss line.
const Bytes kLossyModule = TestModule(2).order(0, 1).note(1, 3, 2, 428, 1).bytes();

// The image an undisturbed run makes of kLossyModule.
Bytes lossy_image() {
    ScratchDirectory scratch;
    write_file("song.mod", kLossyModule);
    EXPECT_EQ(test::run_zrvn({"song"}).status, 0);
    return read_file("song.sav");
}

// Waits for `ready`, at most 20 seconds; false if it never held.
bool wait_for(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool holds_image(const std::string& name, const Bytes& image) {
    std::error_code error;
    return fs::file_size(name, error) == image.size() && read_file(name) == image;
}

// zrvn in a child whose standard error is a pipe already full: the run
// holds at its first line there, the image committed. The caller may have
// it ignore Ctrl-C, as nohup does.
class HeldRun {
public:
    HeldRun(const std::string& argument, bool ignoring_interrupts) {
        int ends[2];
        if (pipe(ends) != 0) {
            return;
        }
        fcntl(ends[1], F_SETFL, O_NONBLOCK);
        const std::string filler(4096, 'x');
        while (write(ends[1], filler.data(), filler.size()) > 0) {
        }
        fcntl(ends[1], F_SETFL, 0);
        child_ = fork();
        if (child_ == 0) {
            dup2(ends[1], STDERR_FILENO);
            close(ends[0]);
            close(ends[1]);
            std::signal(SIGINT, ignoring_interrupts ? SIG_IGN : SIG_DFL);
            execl(test::zrvn_path().c_str(), "zrvn", argument.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        error_pipe_ = ends[0];
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;
    ~HeldRun() {
        if (error_pipe_ >= 0) {
            close(error_pipe_);
        }
    }

    // Sends the signal, lets the run go on and gives how it ended.
    [[nodiscard]] int end_with(int signal_number) const {
        kill(child_, signal_number);
        char buffer[4096];
        while (read(error_pipe_, buffer, sizeof buffer) > 0) {
        }
        int status = 0;
        waitpid(child_, &status, 0);
        return status;
    }

private:
    pid_t child_ = -1;
    int error_pipe_ = -1;
};

// A finished image is the run's result: no signal after it removes it,
// also where the run created it through a link to nothing.
TEST(EndingSignalTest, AFinishedImageStaysWhateverSignalFollows) {
    const Bytes expected = lossy_image();
    ScratchDirectory scratch;
    write_file("song.mod", kLossyModule);
    fs::create_symlink("target.sav", "song.sav");
    HeldRun run("song", false);
    ASSERT_TRUE(wait_for([&] { return holds_image("target.sav", expected); }));
    const int status = run.end_with(SIGINT);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(read_file("target.sav"), expected);
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"song.mod", "song.sav", "target.sav"}));
}

// Under nohup, Ctrl-C stays ignored: the run goes on to its end.
TEST(EndingSignalTest, AnIgnoredSignalStaysIgnored) {
    const Bytes expected = lossy_image();
    ScratchDirectory scratch;
    write_file("song.mod", kLossyModule);
    write_file("song.sav", previous_image());
    HeldRun run("song", true);
    ASSERT_TRUE(wait_for([&] { return holds_image("song.sav", expected); }));
    const int status = run.end_with(SIGINT);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file("song.sav"), expected);
    EXPECT_EQ(scratch.entries(), kBoth);
}

// Runs `step` in a child and gives how the child ended.
int in_a_child(const std::function<void()>& step) {
    const pid_t child = fork();
    if (child == 0) {
        step();
        _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// A signal the moment the new file exists, before the run could note it:
// the file is known all the same, and removed.
TEST(EndingSignalTest, ASignalTheMomentAFileIsMadeRemovesIt) {
    for (const bool existing : {false, true}) {
        ScratchDirectory scratch;
        if (existing) {
            write_file("song.sav", previous_image());
        }
        const int status = in_a_child([] {
            test::SystemCallHooks hooks;
            hooks.after_mkstemp = [] { raise(SIGINT); };
            const test::HookedSystemCalls hooked(hooks);
            ImageFile image;
            image.open("song.sav");
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        EXPECT_EQ(scratch.entries(),
                  existing ? std::vector<std::string>{"song.sav"} : std::vector<std::string>{});
    }
}

// An in-place write is finished and cut before a signal ends the run: never
// the new bytes followed by the old file's tail.
TEST(EndingSignalTest, AnInPlaceWriteIsNeverLeftHalfDone) {
    ScratchDirectory scratch;
    write_file("song.sav", Bytes(20000, 0x5A));
    fs::create_hard_link("song.sav", "other.sav");
    const Bytes image = previous_image();
    const int status = in_a_child([&] {
        test::SystemCallHooks hooks;
        hooks.after_pwrite = [] { raise(SIGINT); };
        const test::HookedSystemCalls hooked(hooks);
        ImageFile file;
        if (file.open("song.sav")) {
            file.commit(image.data(), image.size());
        }
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(read_file("other.sav"), image);
}

// The target of a link to nothing counts as the run's only when the run
// made it: a file that another program makes there meanwhile stays, also
// when the run then fails.
TEST(ImageFileLinkTest, AFileAnotherProgramMakesMeanwhileStays) {
    ScratchDirectory scratch;
    fs::create_symlink("target.sav", "song.sav");
    {
        test::SystemCallHooks hooks;
        hooks.after_readlink = [] {
            if (!fs::exists("target.sav")) {
                write_file("target.sav", previous_image());
            }
        };
        const test::HookedSystemCalls hooked(hooks);
        ImageFile image;
        ASSERT_TRUE(image.open("song.sav"));
    }  // not committed: a failed run
    EXPECT_EQ(read_file("target.sav"), previous_image());
}

}  // namespace
}  // namespace zrvn

#endif  // !_WIN32
