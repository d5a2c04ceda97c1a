#pragma once
// The naming rule: the module's name and the image's, from the argument.

#include <string>

namespace zrvn {

// Appended to an argument that has no dot.
inline constexpr char kModuleExtension[] = ".mod";

struct FileNames {
    std::string input;      // the module
    std::string output;     // the save image
    bool extension_added;   // the argument has no dot: ".mod" was appended
    bool dot_in_directory;  // the last dot is in a directory's name ("../song")
};

// The last dot anywhere in the argument decides: "sav" replaces whatever
// follows it; without a dot, ".mod" and ".sav" are appended.
FileNames derive_file_names(const std::string& argument);

// The module's file name is mod.NAME in any letter case, as Amiga modules
// are named ("mod.front"), so that the last dot gives its image the name
// every such module's image has, mod.sav. "mod.mod" and "mod." are not.
bool is_amiga_module_name(const std::string& module);

}  // namespace zrvn
