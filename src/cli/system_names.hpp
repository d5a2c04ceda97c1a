#pragma once
// File names at the edge of the run. Inside it a name is UTF-8 text; on
// Windows it becomes UTF-16 only where a file is opened, tested or moved, so
// that the name given is the name opened. The ANSI calls would pass it
// through the code page, whose best-fit mapping turns look-alike letters into
// other names ("ｓｏｎｇ" into "song") and others into '?'.

#include <cstddef>
#include <cstdio>
#include <string>

namespace zrvn {

// Opens a file as std::fopen does, the name taken as UTF-8.
std::FILE* open_named_file(const char* name, const char* mode);

// A file beside `name` whose name differs from it only in the case of its
// last `extension_size` letters ("AARD.MOD" beside "AARD.mod"), named as
// `name` is, with its directory; the first in byte order of several, empty
// when there is none.
std::string name_differing_in_extension_case(const std::string& name, std::size_t extension_size);

// `name` leads to something that is not a directory: a file the argument
// may have meant.
bool names_a_file(const std::string& name);

#if defined(_WIN32)
// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring to_wide_name(const std::string& name);
std::string to_utf8_name(const wchar_t* name);
#endif

}  // namespace zrvn
