#pragma once
// What must hold for every module, whatever its bytes: shared by the fuzzer
// and the tests that replay its inputs.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zrvn::test {

// Runs the whole conversion on `data` as the module "fuzz.mod", read from
// memory, and checks the console, the status and every region of the image
// it finishes. Returns what is wrong, or an empty string.
std::string check_conversion(const std::uint8_t* data, std::size_t size);

}  // namespace zrvn::test
