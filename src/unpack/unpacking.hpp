#pragma once
// Modules packed as players find them in old collections and game rips:
// PowerPacker, XPK (the method SQSH) and MMCMP. A packed file is unpacked
// in memory whole, into at most its own stated size and never more than
// 16 MiB, and the bytes unpacked are then the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes/module_bytes.hpp"

namespace zrvn {

enum class Packer { none, powerpacker, xpk, mmcmp };

// The packer whose magic stands at the start of `head`; none for any
// other file.
Packer packer_of(const ModuleBytes& head);

// What "packed with" and "unpacked from" call the packer: "PowerPacker",
// "XPK" or "XPK SQSH", "MMCMP".
const char* packer_name(Packer packer);
const char* unpacked_from(Packer packer);

struct UnpackedFile {
    Packer packer = Packer::none;
    Unpacking verdict = Unpacking::unpacked;  // what gave a damaged stream away
    UnpackedBytes bytes;                      // the module, when unpacked
    std::string refusal;                      // why it is not, empty when it is
};

// Unpacks the whole file `file`: its packer, and the module or why there is
// none ("packed with PowerPacker, and the packed data is damaged"). A file
// no packer's magic starts is returned as not packed, with no bytes.
UnpackedFile unpack_file(const ModuleBytes& file);

// Why a file of `packer` yields no module when its stream is not one the
// packer writes, or too large to be one of a module.
std::string damaged_refusal(Packer packer);

}  // namespace zrvn
