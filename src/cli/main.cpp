#include "cli/conversion_run.hpp"
#include "cli/standard_streams.hpp"

#if defined(_WIN32)
#include <string>
#include <vector>

#include "cli/system_names.hpp"

// The arguments as UTF-16, never through the ANSI code page, whose best-fit
// mapping would turn a name into another one; UTF-8 inside the run.
int wmain(int argc, wchar_t** argv) {
    const zrvn::StandardStreams streams;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(zrvn::to_utf8_name(argv[i]));
    }
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    return zrvn::run_conversion(argc - 1, pointers.data());
}
#else
int main(int argc, char** argv) {
    const zrvn::StandardStreams streams;
    return zrvn::run_conversion(argc - 1, argv + 1);
}
#endif
