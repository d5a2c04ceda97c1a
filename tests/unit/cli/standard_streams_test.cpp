// The standard streams as the run finds them: closed descriptors made open
// before the run, and whether the two streams are one file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/standard_streams.hpp"
#include "test_support.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zrvn {
namespace {

// How standard output and standard error are set up for a case.
enum class Streams {
    one_file,         // one open file for both ("2>&1")
    one_file_twice,   // the same file, opened once for each
    two_files,        // a file each
    one_pipe,         // one pipe for both
    one_pipe_as_two,  // one pipe, through two handles of it
    two_pipes,        // a pipe each
};

struct ShareCase {
    std::string name;
    Streams streams;
    bool shared;
};

void PrintTo(const ShareCase& c, std::ostream* out) {
    *out << c.name;
}

class StreamsShareAFileTest : public ::testing::TestWithParam<ShareCase> {};

#if defined(_WIN32)

using Handle = HANDLE;

Handle open_for_writing(const char* name) {
    return CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

Handle write_end_of_a_pipe() {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    CreatePipe(&read_end, &write_end, nullptr, 0);
    return write_end;
}

Handle another_handle(Handle handle) {
    HANDLE other = INVALID_HANDLE_VALUE;
    DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &other, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    return other;
}

#else

using Handle = int;

Handle open_for_writing(const char* name) {
    return open(name, O_WRONLY | O_CREAT, 0600);
}

Handle write_end_of_a_pipe() {
    int ends[2] = {-1, -1};
    return pipe(ends) == 0 ? ends[1] : -1;
}

Handle another_handle(Handle handle) {
    return dup(handle);
}

#endif

struct StreamHandles {
    Handle output;
    Handle error;
};

StreamHandles handles_for(Streams streams) {
    switch (streams) {
        case Streams::one_file: {
            const Handle file = open_for_writing("a.txt");
            return {file, file};
        }
        case Streams::one_file_twice:
            return {open_for_writing("a.txt"), open_for_writing("a.txt")};
        case Streams::two_files:
            return {open_for_writing("a.txt"), open_for_writing("b.txt")};
        case Streams::one_pipe: {
            const Handle pipe = write_end_of_a_pipe();
            return {pipe, pipe};
        }
        case Streams::one_pipe_as_two: {
            const Handle pipe = write_end_of_a_pipe();
            return {pipe, another_handle(pipe)};
        }
        case Streams::two_pipes:
            return {write_end_of_a_pipe(), write_end_of_a_pipe()};
    }
    return {};
}

#if defined(_WIN32)

// The standard handles are put back afterwards; the C runtime's own, which
// the test's output goes through, never change.
bool shared_with(Streams streams) {
    const StreamHandles handles = handles_for(streams);
    const HANDLE previous_output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE previous_error = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, handles.output);
    SetStdHandle(STD_ERROR_HANDLE, handles.error);
    const bool shared = standard_streams_share_a_file();
    SetStdHandle(STD_OUTPUT_HANDLE, previous_output);
    SetStdHandle(STD_ERROR_HANDLE, previous_error);
    // Closed, so that the scratch directory can go.
    CloseHandle(handles.output);
    if (handles.error != handles.output) {
        CloseHandle(handles.error);
    }
    return shared;
}

#else

// In a child process, so that this one keeps its own streams: its status
// says whether the streams were found shared (1) or not (0).
bool shared_with(Streams streams) {
    const pid_t child = fork();
    if (child == 0) {
        const StreamHandles handles = handles_for(streams);
        if (handles.output < 0 || handles.error < 0 || dup2(handles.output, STDOUT_FILENO) < 0 ||
            dup2(handles.error, STDERR_FILENO) < 0) {
            _exit(2);
        }
        _exit(standard_streams_share_a_file() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "the streams were not set up";
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

#endif

TEST_P(StreamsShareAFileTest, TellsWhetherBothStreamsAreOneFile) {
    const test::ScratchDirectory scratch;
    EXPECT_EQ(shared_with(GetParam().streams), GetParam().shared);
}

INSTANTIATE_TEST_SUITE_P(Consoles, StreamsShareAFileTest,
                         ::testing::Values(ShareCase{"OneFile", Streams::one_file, true},
                                           ShareCase{"OneFileTwice", Streams::one_file_twice, true},
                                           ShareCase{"TwoFiles", Streams::two_files, false},
                                           ShareCase{"OnePipe", Streams::one_pipe, true},
                                           ShareCase{"OnePipeAsTwo", Streams::one_pipe_as_two,
                                                     true},
                                           ShareCase{"TwoPipes", Streams::two_pipes, false}),
                         [](const auto& test_case) { return test_case.param.name; });

#if !defined(_WIN32)

bool is_dev_null(int descriptor) {
    struct stat open_status {};
    struct stat null_status {};
    return fstat(descriptor, &open_status) == 0 && stat("/dev/null", &null_status) == 0 &&
           open_status.st_rdev == null_status.st_rdev && S_ISCHR(open_status.st_mode);
}

// In a child process, so that this one keeps its own streams. The child's
// exit status is a bit for each descriptor found wrong.
int streams_after_closing(bool close_in, bool close_out, bool close_err) {
    const pid_t child = fork();
    if (child == 0) {
        const bool closed[] = {close_in, close_out, close_err};
        for (int descriptor = 0; descriptor < 3; ++descriptor) {
            if (closed[descriptor]) {
                close(descriptor);
            }
        }
        const StandardStreams streams;
        // The next file opened must not get a standard stream's number.
        const int next = open("/dev/zero", O_RDONLY);
        int wrong = next > 2 ? 0 : 8;
        for (int descriptor = 0; descriptor < 3; ++descriptor) {
            if (closed[descriptor] && !is_dev_null(descriptor)) {
                wrong |= 1 << descriptor;
            }
        }
        _exit(wrong);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardStreamsTest, ClosedOnesAreOpenedOnDevNull) {
    EXPECT_EQ(streams_after_closing(true, true, true), 0);
    EXPECT_EQ(streams_after_closing(false, true, false), 0);
    EXPECT_EQ(streams_after_closing(true, false, true), 0);
    EXPECT_EQ(streams_after_closing(false, false, false), 0);
}

#endif  // !_WIN32

}  // namespace
}  // namespace zrvn
