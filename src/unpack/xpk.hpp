#pragma once
// XPK files ("XPKF") of the method SQSH, the one made for sampled sound: a
// 36-byte header with the unpacked size, its first 16 bytes and a check
// byte, then chunks of at most 64 KiB, each stored or packed, each with a
// checksum, and an end chunk. A packed chunk is a delta coding of literal
// runs of 2 to 8 bits a byte, and copies from earlier in the chunk.

#include <cstdint>
#include <vector>

#include "bytes/module_bytes.hpp"

namespace zrvn {

// Where the method's four bytes stand, as the refusal of another method
// shows them.
constexpr std::size_t kXpkMethodOffset = 8;
constexpr std::size_t kXpkMethodSize = 4;

// Unpacks an XPK file into `module`: other_method for another method than
// SQSH.
Unpacking unpack_xpk(const ModuleBytes& file, UnpackedBytes& module);

}  // namespace zrvn
