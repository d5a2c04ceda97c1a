#include "process_runner.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "test_support.hpp"

#if defined(_WIN32)
#include "cli/system_names.hpp"
#else
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zrvn::test {

namespace fs = std::filesystem;

namespace {

const fs::path kExecutable = build_path(ZRVN_EXECUTABLE);

#if !defined(_WIN32)
// A copy of the executable that every user may run, for the runs as
// another user: the build tree may lie where that user cannot enter (a
// clone under /root, a mktemp -d folder). Removed when the tests end.
class RunnableCopy {
public:
    RunnableCopy() {
        std::error_code error;
        directory_ = fs::temp_directory_path(error) / ("zrvn-runnable-" + std::to_string(getpid()));
        fs::create_directories(directory_, error);
        fs::permissions(directory_,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        error);
        const fs::path copy = directory_ / kExecutable.filename();
        if (!error &&
            fs::copy_file(kExecutable, copy, fs::copy_options::overwrite_existing, error)) {
            path_ = copy;
        }
    }
    RunnableCopy(const RunnableCopy&) = delete;
    RunnableCopy& operator=(const RunnableCopy&) = delete;
    ~RunnableCopy() {
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    // Empty when no copy could be made.
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path directory_;
    fs::path path_;
};

const RunnableCopy& runnable_copy() {
    static const RunnableCopy copy;
    return copy;
}

// Set once a run as another user is asked for: from then on the copy runs.
bool g_use_runnable_copy = false;
#endif

fs::path executable() {
#if !defined(_WIN32)
    if (g_use_runnable_copy) {
        return runnable_copy().path();
    }
#endif
    return kExecutable;
}

std::string quoted(const std::string& text) {
#if defined(_WIN32)
    return "\"" + text + "\"";
#else
    std::string result = "'";
    for (const char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
#endif
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
#if defined(_WIN32)
    // The console stream is in text mode there: every newline became CR LF.
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            plain += text[i];
        }
    }
    return plain;
#else
    return text;
#endif
}

int exit_status_of(int system_result) {
#if defined(_WIN32)
    return system_result;
#else
    return WIFEXITED(system_result) ? WEXITSTATUS(system_result) : -1000;
#endif
}

}  // namespace

std::string zrvn_path() {
    return executable().string();
}

#if !defined(_WIN32)
UnprivilegedUser unprivileged_user() {
    if (geteuid() != 0) {
        return UnprivilegedUser{true, "", "", static_cast<unsigned>(geteuid()),
                                static_cast<unsigned>(getegid())};
    }
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) {
        return UnprivilegedUser{false, "running as root, and there is no user nobody", "", 0, 0};
    }
    if (std::system("setpriv --version >/dev/null 2>&1") != 0) {
        return UnprivilegedUser{false, "running as root, and setpriv is missing", "", 0, 0};
    }
    if (runnable_copy().path().empty()) {
        return UnprivilegedUser{false, "no copy of zrvn that user nobody may run could be made", "",
                                0, 0};
    }
    g_use_runnable_copy = true;
    const std::string prefix = "setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                               " --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups ";
    return UnprivilegedUser{true, "", prefix, nobody->pw_uid, nobody->pw_gid};
}
#endif

ProcessResult run_zrvn(const std::vector<std::string>& arguments, const std::string& shell_suffix,
                       const std::string& shell_prefix) {
    // Beside the current directory, so that the run's own directory holds
    // only what the run made.
    const std::string capture = fs::current_path().string();
    const fs::path out_file = capture + ".out";
    const fs::path err_file = capture + ".err";

    std::string command = shell_prefix + quoted(executable().string());
    for (const std::string& argument : arguments) {
        command += " " + quoted(argument);
    }
    command += " >" + quoted(out_file.string()) + " 2>" + quoted(err_file.string());
    command += shell_suffix;
#if defined(_WIN32)
    // cmd /c drops the outermost quotes of a line that begins with one.
    command = "\"" + command + "\"";
#endif
#if defined(_WIN32)
    // Through the wide call: the ANSI one would pass the names through the
    // code page and change them. Wine's cmd now and then fails to start a
    // program it finds the next time ("Can't recognize ... as an internal or
    // external command", status 9009): zrvn never ran, so the run is tried
    // again, a few times at most.
    constexpr int kCommandNotStarted = 9009;
    int status = kCommandNotStarted;
    for (int attempt = 0; attempt < 3 && status == kCommandNotStarted; ++attempt) {
        status = exit_status_of(_wsystem(to_wide_name(command).c_str()));
    }
#else
    const int status = exit_status_of(std::system(command.c_str()));
#endif
    ProcessResult result{status, slurp(out_file), slurp(err_file)};
    std::error_code ignored;
    fs::remove(out_file, ignored);
    fs::remove(err_file, ignored);
    return result;
}

}  // namespace zrvn::test
