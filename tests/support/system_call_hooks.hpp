#pragma once
// Calls of the C library that a test can act on right after they return,
// to hold or interrupt the code under test at an exact moment: the tests'
// executable defines these functions itself, in front of the library's,
// and hands each call on to the library's own. POSIX systems only.

#include <functional>

namespace zrvn::test {

struct SystemCallHooks {
    std::function<void()> after_mkstemp;
    std::function<void()> after_readlink;
    std::function<void()> after_pwrite;
};

// The hooks in force; empty ones do nothing. Tests that set one clear it
// again (HookedSystemCalls does).
SystemCallHooks& system_call_hooks();

class HookedSystemCalls {
public:
    explicit HookedSystemCalls(SystemCallHooks hooks) { system_call_hooks() = std::move(hooks); }
    HookedSystemCalls(const HookedSystemCalls&) = delete;
    HookedSystemCalls& operator=(const HookedSystemCalls&) = delete;
    ~HookedSystemCalls() { system_call_hooks() = SystemCallHooks{}; }
};

}  // namespace zrvn::test
