#pragma once
// One conversion run: the command line, both files, every message and the
// exit status.

#include <cstdio>
#include <string>

#include "cli/system_names.hpp"
#include "image/file_names.hpp"

namespace zrvn {

// Opens a file as std::fopen does, the name taken as UTF-8.
using FileOpener = std::FILE* (*)(const char* name, const char* mode);

// The whole run for the arguments after the program's name; returns the exit
// status, 0 for a complete image and -1 for every failure. Tests pass a
// module opener of their own to reach failures a real file cannot show.
int run_conversion(int argument_count, const char* const* arguments,
                   FileOpener open_module = open_named_file);

}  // namespace zrvn
