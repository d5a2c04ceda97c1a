#pragma once
// Module Protector, with its ID: "TRK1", the MOD's sample headers without
// names, its song, and its patterns and sample data as they are.

#include <cstddef>

#include "bytes/module_bytes.hpp"
#include "formats/format_entry.hpp"

namespace zrvn {

extern const FormatEntry kModuleProtector;

// The rebuild of either kind, the ID's or the one without it: the 31
// sample headers at `headers`, the song after them.
bool rebuild_module_protector_from(const ModuleBytes& file, UnpackedBytes& bytes,
                                   std::size_t headers);

}  // namespace zrvn
