#pragma once
// The format table: the formats whose files signatures and magics do not
// tell, in the order players try their probes.

#include "formats/format_entry.hpp"
#include "formats/probe_helpers.hpp"

namespace zrvn {

// The first entry tried on such files (kTriedAfterMk, or
// kTriedWithoutSignature) whose probe matches the module; none for none.
const FormatEntry* first_format_that_matches(ModuleInFile& module, unsigned tried_on);

}  // namespace zrvn
