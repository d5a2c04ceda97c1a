#include "image/file_names.hpp"

#include <algorithm>

namespace zrvn {

namespace {

constexpr const char* kImageExtension = "sav";

// Characters that end a directory's name in a path.
bool is_separator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The letters m, o, d in any case, and nothing else.
bool is_mod(const std::string& name, std::string::size_type from, std::string::size_type to) {
    static constexpr char kMod[] = "mod";
    if (to - from != sizeof kMod - 1) {
        return false;
    }
    // With bit 5 set an upper-case letter is its lower-case one, and no
    // other character becomes m, o or d.
    for (std::size_t i = 0; i < sizeof kMod - 1; ++i) {
        if ((name[from + i] | 0x20) != kMod[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_amiga_module_name(const std::string& module) {
    const auto separator = std::find_if(module.rbegin(), module.rend(), is_separator);
    const auto start = static_cast<std::string::size_type>(separator.base() - module.begin());
    const std::string::size_type last_dot = module.rfind('.');
    return last_dot != std::string::npos && last_dot >= start && is_mod(module, start, last_dot) &&
           last_dot + 1 < module.size() && !is_mod(module, last_dot + 1, module.size());
}

FileNames derive_file_names(const std::string& argument) {
    const std::string::size_type last_dot = argument.rfind('.');
    if (last_dot == std::string::npos) {
        return FileNames{argument + kModuleExtension, argument + "." + kImageExtension, true,
                         false};
    }
    const bool in_directory =
        std::any_of(argument.begin() + static_cast<long>(last_dot), argument.end(), is_separator);
    return FileNames{argument, argument.substr(0, last_dot + 1) + kImageExtension, false,
                     in_directory};
}

}  // namespace zrvn
