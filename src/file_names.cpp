/*
 * Derives both names from the argument's last dot, wherever it stands in the path; an argument
 * without one gets both extensions appended.
 */
#include "file_names.hpp"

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

}  // namespace

FileNames derive_file_names(const std::string& argument) {
    const std::string::size_type last_dot = argument.rfind('.');
    if (last_dot == std::string::npos) {
        return FileNames{argument + kModuleExtension, argument + "." + kImageExtension, true,
                         false};
    }
    const bool in_directory =
        std::any_of(argument.begin() + static_cast<long>(last_dot), argument.end(), is_separator);
    // The image's name is cut at the dot even when a separator follows it: "songs.v1/tune" gives
    // "songs.sav", and the flag lets the caller tell the user.
    return FileNames{argument, argument.substr(0, last_dot + 1) + kImageExtension, false,
                     in_directory};
}

}  // namespace zrvn
