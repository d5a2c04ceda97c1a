/*
 * Opens and tests files by UTF-8 name, and looks for a neighbour whose name differs only in the
 * case of its ending. The search splits a name into directory and base, then hands list_directory
 * a lambda that keeps the best match so far. On Windows, names are converted to UTF-16 for each
 * system call and listed entries back to UTF-8; elsewhere the bytes go through unchanged.
 */
#include "cli/system_names.hpp"

#include <algorithm>
#include <cctype>
#include <functional>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace zrvn {

namespace {

bool equal_ignoring_case(char a, char b) {
    // tolower is defined only for EOF and unsigned char values, so a negative char must be cast
    // first.
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

// Calls `each` with the name of every entry of `directory`.
void list_directory(const std::string& directory, const std::function<void(std::string)>& each);

}  // namespace

std::string name_differing_in_extension_case(const std::string& name, std::size_t extension_size) {
#if defined(_WIN32)
    const std::string::size_type slash = name.find_last_of("/\\");
#else
    const std::string::size_type slash = name.rfind('/');
#endif
    // The prefix keeps its slash, so prefix + found is a complete name; it stays empty for a bare
    // name.
    const std::string prefix =
        slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    const std::string base = name.substr(prefix.size());
    // Without this test the unsigned subtraction below would wrap.
    if (base.size() < extension_size) {
        return {};
    }
    // For "AARD.mod" and 3 the stem is 8 - 3 = 5: "AARD." must match exactly, "mod" in any case.
    const std::size_t stem = base.size() - extension_size;
    std::string found;
    list_directory(prefix.empty() ? std::string(".") : prefix, [&](const std::string& entry) {
        // Equal sizes come first, since std::equal reads as many characters of base as the entry
        // has left. Keeping the smallest match makes the result independent of the listing order.
        if (entry.size() == base.size() && entry != base &&
            entry.compare(0, stem, base, 0, stem) == 0 &&
            std::equal(entry.begin() + static_cast<long>(stem), entry.end(),
                       base.begin() + static_cast<long>(stem), equal_ignoring_case) &&
            (found.empty() || entry < found)) {
            found = entry;
        }
    });
    return found.empty() ? found : prefix + found;
}

#if defined(_WIN32)

std::wstring to_wide_name(const std::string& name) {
    // MultiByteToWideChar fails on a length of 0.
    if (name.empty()) {
        return {};
    }
    const int size = static_cast<int>(name.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, name.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.data(), size, wide.data(), length);
    return wide;
}

std::string to_utf8_name(const wchar_t* name) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    // With -1 the length counts the terminating zero: "song" gives 5, an empty name 1, a failure
    // 0.
    if (length <= 1) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8.data(), length, nullptr, nullptr);
    utf8.pop_back();  // the terminating zero
    return utf8;
}

bool names_a_file(const std::string& name) {
    const DWORD attributes = GetFileAttributesW(to_wide_name(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::FILE* open_named_file(const char* name, const char* mode) {
    return _wfopen(to_wide_name(name).c_str(), to_wide_name(mode).c_str());
}

namespace {

void list_directory(const std::string& directory, const std::function<void(std::string)>& each) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(to_wide_name(directory + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    // FindFirstFileW has already filled in the first entry, so it is passed on before asking for
    // the next.
    do {
        each(to_utf8_name(entry.cFileName));
    } while (FindNextFileW(search, &entry) != 0);
    FindClose(search);
}

}  // namespace

#else

std::FILE* open_named_file(const char* name, const char* mode) {
    return std::fopen(name, mode);
}

bool names_a_file(const std::string& name) {
    struct stat status {};
    // stat follows symbolic links, so a link to a directory is refused too.
    return stat(name.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

namespace {

void list_directory(const std::string& directory, const std::function<void(std::string)>& each) {
    DIR* listing = opendir(directory.c_str());
    // A directory that cannot be opened yields no entries, so the search ends as if nothing
    // matched.
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        each(entry->d_name);
    }
    closedir(listing);
}

}  // namespace

#endif

}  // namespace zrvn
