#include "cli/standard_streams.hpp"

#if defined(_WIN32)
#include <windows.h>

#include <cstdio>
#else
#include <fcntl.h>
#include <sys/stat.h>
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

namespace {

// Windows 10's test of two handles for one kernel object, which also tells
// a pipe shared by "2>&1"; looked up as the program runs, since older
// systems lack it.
bool same_object(HANDLE first, HANDLE second) {
    using Compare = BOOL(WINAPI*)(HANDLE, HANDLE);
    const HMODULE kernel = GetModuleHandleW(L"kernelbase.dll");
    const FARPROC found =
        kernel != nullptr ? GetProcAddress(kernel, "CompareObjectHandles") : nullptr;
    if (found == nullptr) {
        return false;
    }
    // The cast through void* between function pointer types is the one
    // GetProcAddress's callers make.
    const auto compare = reinterpret_cast<Compare>(reinterpret_cast<void*>(found));
    return compare(first, second) != 0;
}

bool same_disk_file(HANDLE first, HANDLE second) {
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    return GetFileInformationByHandle(first, &a) != 0 &&
           GetFileInformationByHandle(second, &b) != 0 &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

bool standard_streams_share_a_file() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE || error == nullptr ||
        error == INVALID_HANDLE_VALUE) {
        return false;
    }
    // A process has one console: two console handles show on it both.
    DWORD mode = 0;
    if (GetConsoleMode(output, &mode) != 0 && GetConsoleMode(error, &mode) != 0) {
        return true;
    }
    return output == error || same_object(output, error) || same_disk_file(output, error);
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

bool standard_streams_share_a_file() {
    struct stat output {};
    struct stat error {};
    return fstat(STDOUT_FILENO, &output) == 0 && fstat(STDERR_FILENO, &error) == 0 &&
           output.st_dev == error.st_dev && output.st_ino == error.st_ino;
}

#endif

}  // namespace zrvn
