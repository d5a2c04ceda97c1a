#pragma once
// The processor's vector instructions, for the passes that test or count
// many cells a step. On x86 they are chosen as the program runs, so that one
// build runs on every processor; other machines take one cell at a time, as
// does a build with ZRVN_PLAIN_CODE, which tests that code natively.

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(ZRVN_PLAIN_CODE)
#define ZRVN_X86_VECTORS 1
#include <immintrin.h>
// A function compiled for the instructions its name says, called only
// where the processor has them.
#define ZRVN_SSSE3 __attribute__((target("ssse3")))
#define ZRVN_AVX2 __attribute__((target("avx2")))
#else
#define ZRVN_X86_VECTORS 0
#endif

#if ZRVN_X86_VECTORS

namespace zrvn {

// Asked once a run.
inline bool has_ssse3() {
    static const bool has = [] {
        __builtin_cpu_init();
        return static_cast<bool>(__builtin_cpu_supports("ssse3"));
    }();
    return has;
}

inline bool has_avx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return static_cast<bool>(__builtin_cpu_supports("avx2"));
    }();
    return has;
}

}  // namespace zrvn

#endif
