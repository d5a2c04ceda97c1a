#pragma once
// XPK files ("XPKF") of the method SQSH, the one made for sampled sound: a
// 36-byte header with the unpacked size, its first 16 bytes and a check
// byte, then chunks of at most 64 KiB, each stored or packed, each with a
// checksum, and an end chunk. A packed chunk is a delta coding of literal
// runs of 2 to 8 bits a byte, and copies from earlier in the chunk.

#include <array>
#include <cstdint>
#include <vector>

#include "module_format.hpp"

namespace zrvn {

enum class XpkVerdict {
    unpacked,
    damaged,      // not a stream as XPK writes it
    other_method  // an XPK method other than SQSH
};

constexpr std::size_t kXpkMethodSize = 4;

// Unpacks an XPK file into `module`; for another method than SQSH, its
// four bytes in `method`.
XpkVerdict unpack_xpk(const ModuleBytes& file, UnpackedBytes& module,
                      std::array<char, kXpkMethodSize>& method);

}  // namespace zrvn
