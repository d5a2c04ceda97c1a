// libFuzzer entry: every input is converted as a module file and must give a
// complete, well-formed image.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "conversion_check.hpp"

namespace {

char g_directory[] = "/tmp/zrvn-fuzz-XXXXXX";

void remove_directory() {
    std::error_code ignored;
    std::filesystem::remove_all(g_directory, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // Files of our own in a directory of our own, so parallel jobs never meet.
    if (mkdtemp(g_directory) == nullptr || chdir(g_directory) != 0) {
        std::perror("zrvn_fuzz: scratch directory");
        std::abort();
    }
    std::atexit(remove_directory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string fault = zrvn::test::check_conversion(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "zrvn_fuzz: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
