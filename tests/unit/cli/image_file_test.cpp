// What a run leaves under the image's name: the finished image, or on any
// failure exactly what was there before, and never a stray file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/image_file.hpp"
#include "cli/image_file_system.hpp"
#include "process_runner.hpp"
#include "test_support.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "cli/conversion_run.hpp"
#else
#include <windows.h>

#include <cstdlib>
#endif

namespace zrvn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::previous_image;
using test::read_file;
using test::run_zrvn;
using test::ScratchDirectory;
using test::TestModule;
using test::write_file;

const std::string kNames = test::names_printed("song.mod", "song.sav");

Bytes converted(const Bytes& module) {
    ScratchDirectory scratch;
    write_file("song.mod", module);
    EXPECT_EQ(run_zrvn({"song.mod"}).status, 0);
    return read_file("song.sav");
}

TEST(ImageFileTest, ReplacesAnExistingImageAndLeavesNothingElse) {
    const Bytes module = TestModule(2).order(0, 1).note(1, 3, 2, 428, 5).bytes();
    const Bytes expected = converted(module);
    ASSERT_EQ(expected.size(), 8192U);

    ScratchDirectory scratch;
    write_file("song.mod", module);
    write_file("song.sav", previous_image());
    const test::ProcessResult run = run_zrvn({"song"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kNames + "\nPatterns created: 8\n");
    EXPECT_EQ(read_file("song.sav"), expected);
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"song.mod", "song.sav"}));
}

// The move over the name can fail too: here the name has become a
// directory with a file in it since the image file was opened. The commit
// reports it, and the new file goes.
TEST(ImageFileTest, FailedMoveIsReportedAndLeavesNoNewFile) {
    ScratchDirectory scratch;
    const Bytes image = previous_image();
    {
        ImageFile file;
        ASSERT_TRUE(file.open("song.sav"));
        fs::create_directory("song.sav");
        write_file("song.sav/keep", Bytes{1});
        EXPECT_FALSE(file.commit(image.data(), image.size()));
    }
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"song.sav"});
    EXPECT_EQ(read_file("song.sav/keep"), Bytes{1});
}

#if defined(_WIN32)

// A read-only file is no image to replace: a plain open for writing
// refuses it, and so does zrvn. Where the system lets this user write it
// all the same, the case cannot be shown.
TEST(ImageFileTest, ReadOnlyImageIsRefused) {
    ScratchDirectory scratch;
    write_file("song.mod", TestModule(1).bytes());
    write_file("song.sav", previous_image());
    ASSERT_NE(SetFileAttributesW(L"song.sav", FILE_ATTRIBUTE_READONLY), 0);
    const HANDLE probe = CreateFileW(L"song.sav", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool writable = probe != INVALID_HANDLE_VALUE;
    if (writable) {
        CloseHandle(probe);
    }
    test::ProcessResult run{};
    if (!writable) {
        run = run_zrvn({"song"});
    }
    SetFileAttributesW(L"song.sav", FILE_ATTRIBUTE_NORMAL);
    if (writable) {
        GTEST_SKIP() << "this user may write read-only files here";
    }
    EXPECT_EQ(run.status, test::kFailureStatus);
    EXPECT_EQ(run.out, kNames + "Unable to open song.sav for writing.\n");
    EXPECT_EQ(read_file("song.sav"), previous_image());
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"song.mod", "song.sav"}));
}

// Ctrl-C, Ctrl-Break and the console's closing remove the new file of a
// run not yet committed, and never the image it was to replace; other
// console events leave it. Wine sends no Ctrl-C, so a child run of this
// test calls the handler as the console calls it, then ends as the system
// ends the process: the file the run held goes only then.
constexpr char kConsoleEventVariable[] = "ZRVN_TEST_CONSOLE_EVENT";

TEST(ImageFileTest, ConsoleEndingRemovesTheNewFileOnly) {
    if (const char* child_event = std::getenv(kConsoleEventVariable)) {
        ImageFile image;
        if (image.open("song.sav")) {
            image_system::end_on_console_event(std::strtoul(child_event, nullptr, 10));
        }
        ExitProcess(0);
    }
    wchar_t self[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0U);
    const struct {
        unsigned long event;
        bool removes;
    } events[] = {{CTRL_C_EVENT, true}, {CTRL_CLOSE_EVENT, true}, {CTRL_LOGOFF_EVENT, false}};
    for (const auto& [event, removes] : events) {
        ScratchDirectory scratch;
        write_file("song.sav", previous_image());
        std::wstring command =
            L"\"" + std::wstring(self) +
            L"\" --gtest_filter=ImageFileTest.ConsoleEndingRemovesTheNewFileOnly";
        SetEnvironmentVariableA(kConsoleEventVariable, std::to_string(event).c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        const bool started = CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0,
                                            nullptr, nullptr, &startup, &child) != 0;
        SetEnvironmentVariableA(kConsoleEventVariable, nullptr);
        ASSERT_TRUE(started);
        EXPECT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        EXPECT_EQ(scratch.entries().size(), removes ? 1U : 2U) << "event " << event;
        EXPECT_EQ(read_file("song.sav"), previous_image());
    }
}

// The replaced image's attributes stay with the name: the new file is put
// in its place as the image, not as a file of its own.
TEST(ImageFileTest, ReplacedImageKeepsItsAttributes) {
    ScratchDirectory scratch;
    write_file("song.mod", TestModule(1).bytes());
    write_file("song.sav", previous_image());
    ASSERT_NE(SetFileAttributesW(L"song.sav", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), 0);
    const test::ProcessResult run = run_zrvn({"song"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(test::read_file("song.sav").size(), 8192U);
    EXPECT_NE(GetFileAttributesW(L"song.sav") & FILE_ATTRIBUTE_HIDDEN, 0U);
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"song.mod", "song.sav"}));
}

#else

// A run that fails after the image was made ready leaves the previous image
// byte for byte, and no new file beside it.
TEST(ImageFileTest, PipeModuleKeepsThePreviousImage) {
    ScratchDirectory scratch;
    ASSERT_EQ(mkfifo("song.mod", 0600), 0);
    write_file("song.sav", previous_image());
    // Both ends of the pipe held by the shell: opening does not wait, and
    // placing the stream fails.
    const test::ProcessResult run = run_zrvn({"song"}, " 3<>song.mod");
    EXPECT_EQ(run.status, test::kFailureStatus);
    EXPECT_EQ(run.out, kNames + "Couldn't find tuning data in song.mod");
    EXPECT_EQ(read_file("song.sav"), previous_image());
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"song.mod", "song.sav"}));
}

// Runs zrvn with a file-size limit below the image's size; SIGXFSZ ignored,
// so that the write fails instead of killing the process.
int run_with_file_size_limit(const std::string& argument, rlim_t limit,
                             const std::string& console_file) {
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size_limit{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size_limit);
        const int console = ::open(console_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(console, STDOUT_FILENO);
        execl(test::zrvn_path().c_str(), "zrvn", argument.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

TEST(ImageFileTest, WriteBeyondTheFileSizeLimitKeepsThePreviousImage) {
    ScratchDirectory scratch;
    write_file("song.mod", TestModule(1).bytes());
    write_file("song.sav", previous_image());
    const std::string console_file = scratch.path().string() + ".console";
    EXPECT_EQ(run_with_file_size_limit("song", 4096, console_file), test::kFailureStatus);
    const Bytes console = read_file(console_file);
    fs::remove(console_file);
    EXPECT_EQ(std::string(console.begin(), console.end()), kNames + "Unable to write song.sav.\n");
    EXPECT_EQ(read_file("song.sav"), previous_image());
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"song.mod", "song.sav"}));
}

// A module whose every read fails, as /proc/self/mem does where it is not
// mapped: the run reports it and the image on disk is not touched.
TEST(ImageFileTest, ReadErrorKeepsThePreviousImage) {
    ScratchDirectory scratch;
    write_file("song.sav", previous_image());
    test::fake_module() = test::FakeModule{};
    test::fake_module().failing_reads = true;
    const char* const arguments[] = {"song"};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = run_conversion(1, arguments, test::fake_module_opener);
    const std::string told = ::testing::internal::GetCapturedStderr();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, -1);
    EXPECT_EQ(printed, kNames + "Couldn't read song.mod\n");
    EXPECT_EQ(told, "zrvn: song.mod: Input/output error\n");
    EXPECT_EQ(read_file("song.sav"), previous_image());
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"song.sav"});
}

TEST(ImageFileTest, ConcurrentRunsLeaveOneWholeImage) {
    ScratchDirectory scratch;
    // Both arguments name the image song.sav.
    write_file("song.mod", TestModule(13).order(0, 12).note(12, 63, 3, 113, 9).bytes());
    write_file("song.m", TestModule(1).finetune(0x03).note(0, 0, 0, 856, 1).bytes());
    const Bytes first = converted(read_file("song.mod"));
    const Bytes second = converted(read_file("song.m"));
    ASSERT_NE(first, second);
    const std::string zrvn = test::zrvn_path();
    for (int round = 0; round < 40; ++round) {
        std::string command = "for i in 1 2 3; do '";
        command += zrvn + "' song.mod >/dev/null & '";
        command += zrvn + "' song.m >/dev/null & done; wait";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const Bytes image = read_file("song.sav");
        ASSERT_TRUE(image == first || image == second) << "round " << round;
    }
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"song.m", "song.mod", "song.sav"}));
}

mode_t mode_of(const std::string& name) {
    struct stat status {};
    EXPECT_EQ(stat(name.c_str(), &status), 0);
    return status.st_mode & 0777;
}

TEST(ImageFileTest, PermissionBitsAreKeptOrTakenFromTheUmask) {
    ScratchDirectory scratch;
    write_file("song.mod", TestModule(1).bytes());
    write_file("song.sav", previous_image());
    ASSERT_EQ(chmod("song.sav", 0600), 0);
    ASSERT_EQ(run_zrvn({"song"}).status, 0);
    EXPECT_EQ(mode_of("song.sav"), 0600U);
    EXPECT_NE(read_file("song.sav"), previous_image());

    write_file("new.mod", TestModule(1).bytes());
    const mode_t saved = umask(027);
    const int status = run_zrvn({"new"}).status;
    umask(saved);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(mode_of("new.sav"), 0640U);
}

// Names that must keep designating what they do receive the image in place.
TEST(ImageFileTest, LinksAndPipesAreWrittenInPlace) {
    ScratchDirectory scratch;
    const Bytes module = TestModule(1).note(0, 1, 1, 214, 4).bytes();
    const Bytes expected = converted(module);
    write_file("song.mod", module);
    fs::create_directory("elsewhere");
    write_file("elsewhere/target.sav", previous_image());

    fs::create_symlink("elsewhere/target.sav", "song.sav");
    ASSERT_EQ(run_zrvn({"song"}).status, 0);
    EXPECT_TRUE(fs::is_symlink("song.sav"));
    EXPECT_EQ(read_file("elsewhere/target.sav"), expected);
    fs::remove("song.sav");

    write_file("elsewhere/target.sav", previous_image());
    fs::create_hard_link("elsewhere/target.sav", "song.sav");
    ASSERT_EQ(run_zrvn({"song"}).status, 0);
    EXPECT_EQ(read_file("song.sav"), expected);
    EXPECT_EQ(read_file("elsewhere/target.sav"), expected);
    fs::remove("song.sav");

    ASSERT_EQ(mkfifo("song.sav", 0600), 0);
    const test::ProcessResult run = run_zrvn({"song"}, "; status=$?; wait; exit $status",
                                             "cat song.sav >elsewhere/received & ");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kNames + "\nPatterns created: 4\n");
    EXPECT_EQ(read_file("elsewhere/received"), expected);
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"elsewhere", "song.mod", "song.sav"}));
}

// A directory that refuses new files: the existing image is written in place.
// Root may create files whatever the permission bits say, so the run is
// made as an unprivileged user.
TEST(ImageFileTest, ReadOnlyDirectoryStillTakesTheImageInPlace) {
    const test::UnprivilegedUser user = test::unprivileged_user();
    if (!user.available) {
        GTEST_SKIP() << user.why_not;
    }
    ScratchDirectory scratch;
    const Bytes module = TestModule(1).note(0, 2, 3, 856, 7).bytes();
    const Bytes expected = converted(module);
    fs::create_directory("locked");
    write_file("locked/song.mod", module);
    write_file("locked/song.sav", previous_image());
    ASSERT_EQ(chown("locked/song.sav", user.uid, user.gid), 0);
    ASSERT_EQ(chmod("locked", 0555), 0);
    const test::ProcessResult run = run_zrvn({"locked/song"}, "", user.shell_prefix);
    chmod("locked", 0755);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file("locked/song.sav"), expected);
    EXPECT_EQ(fs::file_size("locked/song.sav"), 8192U);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator("locked")) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"song.mod", "song.sav"}));
}

#endif

}  // namespace
}  // namespace zrvn
