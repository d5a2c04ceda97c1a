/*
 * Opens files by their UTF-8 names: on Windows the name and mode are widened to UTF-16 for the C
 * runtime's wide call, elsewhere they go to fopen unchanged.
 */
#include "system_names.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zrvn {

#if defined(_WIN32)

std::wstring to_wide_name(const std::string& name) {
    if (name.empty()) {
        return {};
    }
    const int size = static_cast<int>(name.size());
    // The first call measures and the second fills; with an explicit size, neither adds a
    // terminating zero.
    const int length = MultiByteToWideChar(CP_UTF8, 0, name.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.data(), size, wide.data(), length);
    return wide;
}

std::string to_utf8_name(const wchar_t* name) {
    // Length -1 counts the terminating zero too, so 1 is an empty name and 0 a failed conversion.
    const int length = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8.data(), length, nullptr, nullptr);
    utf8.pop_back();  // the terminating zero
    return utf8;
}

std::FILE* open_named_file(const char* name, const char* mode) {
    return _wfopen(to_wide_name(name).c_str(), to_wide_name(mode).c_str());
}

#else

std::FILE* open_named_file(const char* name, const char* mode) {
    return std::fopen(name, mode);
}

#endif

}  // namespace zrvn
