#pragma once
// One conversion run: the command line, both files, every message and the
// exit status.

#include <cstdio>
#include <string>

#include "system_names.hpp"

namespace zrvn {

struct FileNames {
    std::string input;      // the module
    std::string output;     // the save image
    bool extension_added;   // the argument has no dot: ".mod" was appended
    bool dot_in_directory;  // the last dot is in a directory's name ("../song")
};

// The last dot anywhere in the argument decides: "sav" replaces whatever
// follows it; without a dot, ".mod" and ".sav" are appended.
FileNames derive_file_names(const std::string& argument);

// Opens a file as std::fopen does, the name taken as UTF-8.
using FileOpener = std::FILE* (*)(const char* name, const char* mode);

// The whole run for the arguments after the program's name; returns the exit
// status, 0 for a complete image and -1 for every failure. Tests pass a
// module opener of their own to reach failures a real file cannot show.
int run_conversion(int argument_count, const char* const* arguments,
                   FileOpener open_module = open_named_file);

}  // namespace zrvn
