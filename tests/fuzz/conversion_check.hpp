#pragma once
// What must hold for every module, whatever its bytes: shared by the fuzzers
// and the tests that replay their inputs.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zrvn::test {

// Identifies and converts `data` as a module in memory and checks the
// layout, the highest pattern and every byte of the image against what the
// format's rules give for these bytes. Returns what is wrong, or an empty
// string.
std::string check_conversion(const std::uint8_t* data, std::size_t size);

// The same module as the file "fuzz.mod" in a scratch directory, converted
// by the whole run: checks the console, the status and the image file, or
// that none was written for a refused file. Slower: it writes files.
std::string check_run(const std::uint8_t* data, std::size_t size);

}  // namespace zrvn::test
