#include "standard_streams.hpp"

#if defined(_WIN32)
#include <windows.h>

#include <cstdio>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace zrvn {

#if defined(_WIN32)

StandardStreams::StandardStreams() {
    // The C runtime buffers what fwrite gives a stderr that is a pipe or a
    // file: unbuffered, each line stands where it was told, before the
    // standard output that follows it.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // Only a console has a code page to set: text redirected to a file or a
    // pipe stays UTF-8 bytes.
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0) {
        previous_code_page_ = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);
    }
}

StandardStreams::~StandardStreams() {
    if (previous_code_page_ != 0) {
        SetConsoleOutputCP(previous_code_page_);
    }
}

#else

StandardStreams::StandardStreams() {
    // A console that is a pipe whose reader has gone (zrvn song | head -n 2)
    // fails its writes, as any console write may fail; the image is written
    // all the same.
    std::signal(SIGPIPE, SIG_IGN);
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free number is this one: the others below are open.
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0 && null != descriptor) {
                close(null);
            }
        }
    }
}

#endif

}  // namespace zrvn
