// The image's file on POSIX systems. The order of decisions, in open():
// a name that a plain open for writing would refuse is refused; a name that
// must keep designating what it does is written in place; a plain file is
// replaced by a new file moved over it, or written in place when that
// cannot be. Nothing a failed run created is left behind, also when an
// ending signal ends it; nothing a finished run wrote is removed.
#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli/image_file.hpp"
#include "cli/image_file_system.hpp"

namespace zrvn {

using namespace image_system;

namespace {

// Starts with a dot: a directory listing taken while a run is under way
// does not show it.
constexpr const char* kNewFileStem = ".zrvn-XXXXXX";
constexpr unsigned kPermissionBits = 07777;
constexpr unsigned kNewFileMode = 0666;  // less the umask, as fopen creates

// Every signal that another process, the terminal or a limit may send and
// whose default action ends the process, the core-dumping ones (SIGQUIT,
// SIGABRT, SIGXCPU) too; SIGPIPE comes from a closed standard output. The
// faults of the process itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL) are left to
// end it as they do. SIGXFSZ is ignored instead (below). The real-time
// signals are left out: no one sends them to a converter, and setting 33
// more handlers would cost every run more than its conversion of a pattern.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGABRT, SIGPIPE, SIGALRM,
    SIGTERM,   SIGUSR1, SIGUSR2, SIGXCPU, SIGPROF, SIGVTALRM,
#if defined(SIGIO)
    SIGIO,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
};

// The files this run created, removed by a signal that ends it.
extern "C" void remove_created_files_and_end(int signal_number) {
    remove_recorded_files();
    // Ends the process as the signal would have: the handler was set to be
    // reset and the signal not blocked while it runs.
    raise(signal_number);
}

// The ending signals as a set, made once.
const sigset_t& ending_signals() {
    static const sigset_t set = [] {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal_number : kEndingSignals) {
            sigaddset(&ending, signal_number);
        }
        return ending;
    }();
    return set;
}

}  // namespace

namespace image_system {

SystemPath system_path(const std::string& name) {
    return name;
}

void remove_file(const PathChar* path) {
    unlink(path);
}

// Ending signals held: one that arrives meanwhile is handled once the step
// is whole, and finds the file recorded, or nothing to remove.
EndingHeld::EndingHeld() {
    sigprocmask(SIG_BLOCK, &ending_signals(), &previous_);
}

EndingHeld::~EndingHeld() {
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace image_system

namespace {

// Signals that the process ignores (nohup) stay ignored, and so do those
// the caller set to be handled some other way before the run began: only
// a signal left at its default action, which would end the run, is caught.
// One call a signal: the handler is set, and the previous action put back
// where it was not the default, with the signals held meanwhile (one that
// arrives then is discarded if ignored, as it would have been).
void catch_ending_signals() {
    static bool caught = false;
    if (caught) {
        return;
    }
    caught = true;
    const EndingHeld held;
    struct sigaction action {};
    action.sa_handler = remove_created_files_and_end;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    for (const int signal_number : kEndingSignals) {
        struct sigaction previous {};
        if (sigaction(signal_number, &action, &previous) == 0 && previous.sa_handler != SIG_DFL) {
            sigaction(signal_number, &previous, nullptr);
        }
    }
}

// A write beyond the file-size limit then fails (EFBIG) instead of ending
// the process with SIGXFSZ, which would leave the new file behind.
void ignore_file_size_signal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

std::string read_link(const std::string& name) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = readlink(name.c_str(), target.data(), target.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(2 * target.size());
    }
}

// Where a chain of symbolic links ends: the file that creating through the
// first one creates.
std::string final_target(std::string name) {
    constexpr int kMostLinks = 40;  // as the system itself follows
    for (int link = 0; link < kMostLinks; ++link) {
        struct stat status {};
        if (lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return name;
        }
        const std::string target = read_link(name);
        if (target.empty()) {
            return name;
        }
        // A relative target counts from the link's own directory.
        if (target.front() == '/') {
            name = target;
        } else {
            name = directory_prefix(name).append(target);
        }
    }
    return name;
}

bool write_all(int descriptor, const std::uint8_t* bytes, std::size_t size, off_t offset,
               bool positioned) {
    while (size > 0) {
        const ssize_t written =
            positioned ? pwrite(descriptor, bytes, size, offset) : write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            errno = written == 0 ? ENOSPC : errno;
            return false;
        }
        bytes += written;
        offset += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Space for the whole image before any byte changes, so that a full disk or
// a size limit never leaves a cut one. A file system that cannot reserve
// space is written without. The size limit also stops writes below a
// file's end, which reserving does not show.
bool reserve_space(int descriptor, std::size_t size) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < size) {
        errno = EFBIG;
        return false;
    }
    const int error = posix_fallocate(descriptor, 0, static_cast<off_t>(size));
    if (error == 0 || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS) {
        return true;
    }
    errno = error;
    return false;
}

// What the name holds, as the system tells it without following it, and
// where it is a link, following it. For an unreachable name errno says why.
NameFacts name_facts(const std::string& name, struct stat& status) {
    NameFacts facts;
    if (lstat(name.c_str(), &status) != 0) {
        // Nothing there, or a name the system refuses (a file as directory).
        facts.holds = errno == ENOENT ? NameHolds::nothing : NameHolds::unreachable;
        return facts;
    }
    if (S_ISLNK(status.st_mode)) {
        struct stat target {};
        if (stat(name.c_str(), &target) == 0) {
            facts.holds = NameHolds::link_to_file;
        } else {
            facts.holds = errno == ENOENT ? NameHolds::link_to_nothing : NameHolds::unreachable;
        }
        return facts;
    }
    facts.holds = S_ISREG(status.st_mode) ? NameHolds::plain_file : NameHolds::other;
    facts.links = static_cast<unsigned long>(status.st_nlink);
    return facts;
}

unsigned new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return kNewFileMode & ~static_cast<unsigned>(mask);
}

}  // namespace

bool OpenFile::close() {
    if (file_ == kNone) {
        return true;
    }
    const int closed = ::close(file_);
    file_ = kNone;
    return closed == 0;
}

bool ImageFile::open(const std::string& output_name) {
    output_name_ = output_name;
    ignore_file_size_signal();
    // In place before any file is made, so that none is ever unknown to it.
    catch_ending_signals();
    struct stat status {};
    facts_ = name_facts(output_name, status);
    switch (image_way(facts_)) {
        case ImageWay::refuse:
            return record_failure();  // errno still the look-up's
        case ImageWay::create:
            return create_through_link();
        case ImageWay::write_in_place:
            return open_in_place();
        case ImageWay::replace:
            break;
    }
    if (facts_.holds == NameHolds::nothing) {
        return create_missing_image();
    }
    // A plain file is opened as a plain open for writing would open it: a
    // file the user may not write is refused here. The descriptor is kept
    // for writing in place when the new file cannot take the name.
    facts_.opens_for_writing = open_in_place();
    if (image_way(facts_) == ImageWay::refuse) {
        return false;
    }
    owner_ = status.st_uid;
    group_ = status.st_gid;
    mode_ = status.st_mode & kPermissionBits;
    facts_.new_file_made = create_new_file();
    return true;
}

bool ImageFile::open_in_place() {
    // Neither emptied nor created: the bytes change only once the whole
    // image is there to be written.
    in_place_.hold(::open(output_name_.c_str(), O_WRONLY | O_CLOEXEC));
    return in_place_.is_open() || record_failure();
}

bool ImageFile::create_new_file() {
    std::string name = directory_prefix(output_name_) + kNewFileStem;
    const EndingHeld held;
    const int descriptor = mkstemp(name.data());  // created exclusively, mode 0600
    if (descriptor < 0) {
        return record_failure();
    }
    fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    new_file_.hold(descriptor);
    new_name_ = name;
    remove_at_ending(kNewFileSlot, new_name_);
    return true;
}

// No image yet. Should the new file's name fail where the image's would not
// (a path at the system's length limit, a directory that refuses names
// starting with a dot), the image itself is created, exclusively.
bool ImageFile::create_missing_image() {
    mode_ = new_file_mode();
    facts_.new_file_made = create_new_file();
    if (image_way(facts_) != ImageWay::create) {
        return true;
    }
    const EndingHeld held;
    in_place_.hold(
        ::open(output_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode));
    if (!in_place_.is_open()) {
        return record_failure();
    }
    created_name_ = output_name_;
    remove_at_ending(kCreatedImageSlot, created_name_);
    return true;
}

// A link to nothing: creating through it makes the file it names, as a
// plain open would, and this run's own, exclusively: a failed run removes
// that file again. Should another program make it first, it is written in
// place, and never removed.
bool ImageFile::create_through_link() {
    const std::string target = final_target(output_name_);
    int error = 0;
    {
        const EndingHeld held;
        in_place_.hold(
            ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode));
        if (in_place_.is_open()) {
            created_name_ = target;
            remove_at_ending(kCreatedImageSlot, created_name_);
            return true;
        }
        error = errno;
    }
    if (error == EEXIST) {
        facts_.holds = NameHolds::link_to_file;
        return image_way(facts_) == ImageWay::write_in_place && open_in_place();
    }
    errno = error;
    return record_failure();
}

// The new file, written whole and given the replaced image's owner, group
// and permission bits, moved over the name. When it cannot take the name,
// the existing file is written in place instead; a failed write is no
// reason to.
ImageFile::Replacement ImageFile::replace(const std::uint8_t* bytes, std::size_t size) {
    if (!write_all(new_file_.get(), bytes, size, 0, false)) {
        record_failure();
        discard_new_file();
        in_place_.close();
        return Replacement::failed;
    }
    // Owner first: changing it clears the set-id bits, which the mode puts
    // back. Another's file cannot be given away: it is written in place.
    if (facts_.holds == NameHolds::plain_file && fchown(new_file_.get(), owner_, group_) != 0) {
        record_failure();
        discard_new_file();
        facts_.owner_given = false;
        return after_failed_step();
    }
    if (fchmod(new_file_.get(), static_cast<mode_t>(mode_)) != 0 || !new_file_.close()) {
        record_failure();
        discard_new_file();
        in_place_.close();
        return Replacement::failed;
    }
    const EndingHeld held;
    // EPERM (a sticky directory), EBUSY (a mount point), EXDEV or any other
    // refusal: the existing image is written in place instead.
    if (std::rename(new_name_.c_str(), output_name_.c_str()) != 0) {
        record_failure();
        discard_new_file();
        facts_.move_refused = true;
        return after_failed_step();
    }
    new_file_committed();
    return Replacement::committed;
}

bool ImageFile::write_in_place(const std::uint8_t* bytes, std::size_t size) {
    if (!in_place_.is_open()) {
        return false;
    }
    struct stat status {};
    const int descriptor = in_place_.get();
    const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    // A file is overwritten from its start and then cut to the image's
    // length, never emptied first; a device or a pipe is written in turn.
    const bool clean = regular ? reserve_space(descriptor, size) &&
                                     write_all(descriptor, bytes, size, 0, true) &&
                                     ftruncate(descriptor, static_cast<off_t>(size)) == 0
                               : write_all(descriptor, bytes, size, 0, false);
    return close_in_place(clean);
}

bool ImageFile::record_failure() {
    reason_ = std::strerror(errno != 0 ? errno : EIO);
    return false;
}

// Compares what the names lead to, so links and case-folding file systems
// are caught as well as a plain "song.sav"; the device as well as the inode,
// since two file systems number their files alike.
bool designates_same_file(std::FILE* open_file, const std::string& name) {
    struct stat open_status {};
    struct stat named_status {};
    return fstat(fileno(open_file), &open_status) == 0 && stat(name.c_str(), &named_status) == 0 &&
           open_status.st_dev == named_status.st_dev && open_status.st_ino == named_status.st_ino;
}

}  // namespace zrvn

#endif  // !_WIN32
