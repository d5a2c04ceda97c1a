#pragma once
// Runs the real zrvn executable in the current directory and collects what
// it printed and its exit status.

#include <string>
#include <vector>

namespace zrvn::test {

struct ProcessResult {
    int status;
    std::string out;
    std::string err;
};

// The exit status of a run that ended with -1, as the platform reports it.
#if defined(_WIN32)
constexpr int kFailureStatus = -1;
#else
constexpr int kFailureStatus = 255;
#endif

// `shell_suffix` is appended to the command line as it stands, for
// redirections the test needs, and `shell_prefix` put before it, for
// commands that run beside zrvn (POSIX shell syntax).
ProcessResult run_zrvn(const std::vector<std::string>& arguments,
                       const std::string& shell_suffix = "", const std::string& shell_prefix = "");

// The path of the zrvn executable the tests run.
std::string zrvn_path();

#if !defined(_WIN32)
// A user the system's permission checks apply to: the current one, or when
// the tests run as root, "nobody" through setpriv.
struct UnprivilegedUser {
    bool available;
    std::string why_not;       // when not available
    std::string shell_prefix;  // runs the command that follows as that user
    unsigned uid;
    unsigned gid;
};

UnprivilegedUser unprivileged_user();
#endif

}  // namespace zrvn::test
