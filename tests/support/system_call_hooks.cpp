#include "system_call_hooks.hpp"

#if !defined(_WIN32)

#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zrvn::test {

SystemCallHooks& system_call_hooks() {
    static SystemCallHooks hooks;
    return hooks;
}

namespace {

// The library's own function of that name.
template <typename Function>
Function library_function(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

// The hook leaves errno as the call set it.
void run(const std::function<void()>& hook) {
    if (hook) {
        const int error = errno;
        hook();
        errno = error;
    }
}

}  // namespace

}  // namespace zrvn::test

// The C library's own declarations name the parameters with reserved names.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

int mkstemp(char* name_template) {
    static const auto library = zrvn::test::library_function<int (*)(char*)>("mkstemp");
    const int descriptor = library(name_template);
    zrvn::test::run(zrvn::test::system_call_hooks().after_mkstemp);
    return descriptor;
}

ssize_t readlink(const char* path, char* into, size_t size) noexcept {
    static const auto library =
        zrvn::test::library_function<ssize_t (*)(const char*, char*, size_t)>("readlink");
    const ssize_t length = library(path, into, size);
    zrvn::test::run(zrvn::test::system_call_hooks().after_readlink);
    return length;
}

ssize_t pwrite(int descriptor, const void* bytes, size_t size, off_t offset) {
    static const auto library =
        zrvn::test::library_function<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const ssize_t written = library(descriptor, bytes, size, offset);
    zrvn::test::run(zrvn::test::system_call_hooks().after_pwrite);
    return written;
}

}  // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

#endif  // !_WIN32
