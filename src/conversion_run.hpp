#pragma once
// One conversion run: the command line, both files, every message and the
// exit status.

#include <cstdio>
#include <string>

#include "save_image.hpp"
#include "system_names.hpp"

namespace zrvn {

struct FileNames {
    std::string input;   // the module
    std::string output;  // the save image
};

// The last dot anywhere in the argument decides: "sav" replaces whatever
// follows it; without a dot, ".mod" and ".sav" are appended.
FileNames derive_file_names(const std::string& argument);

// Opens a file as std::fopen does, the name taken as UTF-8.
using FileOpener = std::FILE* (*)(const char* name, const char* mode);

// Where a run takes its module from and puts its image. Tests and the fuzzer
// pass streams of their own to reach failures a real file cannot show, and
// take the image from memory instead of from a file.
struct RunSeams {
    FileOpener open_module = open_named_file;
    // When set, the finished image is stored here and no image file is
    // opened or written.
    SaveImage* finished_image = nullptr;
};

// The whole run for the arguments after the program's name; returns the exit
// status, 0 for a complete image and -1 for every failure.
int run_conversion(int argument_count, const char* const* arguments, const RunSeams& seams = {});

}  // namespace zrvn
