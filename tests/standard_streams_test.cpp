// The standard descriptors are made open before the run: a closed one would
// be taken by the next file the run opens, whose bytes would then mix with
// the console's text.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "standard_streams.hpp"

namespace zrvn {
namespace {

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

}  // namespace
}  // namespace zrvn

#endif  // !_WIN32
