#pragma once
// libxmp's loading of a module in memory, for the cross-checks. Its
// ProWizard loaders depack through a temporary file, for which libxmp sets
// the process's umask to 0177 and leaves it so: every file a later test
// writes would be its owner's alone (the unprivileged user's tests then
// fail in a run of the whole suite in one process). The umask is restored.
#if defined(ZRVN_HAVE_XMP)
#include <sys/stat.h>
#include <xmp.h>

namespace zrvn::test {

inline int load_with_libxmp(xmp_context context, const void* bytes, long size) {
    const mode_t saved = umask(0);
    umask(saved);
    const int loaded = xmp_load_module_from_memory(context, bytes, size);
    umask(saved);
    return loaded;
}

}  // namespace zrvn::test
#endif
