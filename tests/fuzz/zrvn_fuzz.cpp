// libFuzzer entry: every input is converted as a module, read from memory,
// and must give a complete, well-formed image or be refused as it should.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "conversion_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string fault = zrvn::test::check_conversion(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "zrvn_fuzz: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
