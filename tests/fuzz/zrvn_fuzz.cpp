// libFuzzer entry: every input is a module, which must convert to the image
// its bytes give, or be refused as it should. zrvn_fuzz converts in memory;
// zrvn_fuzz_run (ZRVN_FUZZ_WHOLE_RUN) runs the whole conversion on a file.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "conversion_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#if defined(ZRVN_FUZZ_WHOLE_RUN)
    const std::string fault = zrvn::test::check_run(data, size);
#else
    const std::string fault = zrvn::test::check_conversion(data, size);
#endif
    if (!fault.empty()) {
        std::fprintf(stderr, "zrvn_fuzz: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
