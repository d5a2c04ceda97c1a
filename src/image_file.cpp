/*
 * Puts a finished image on disk, with one set of methods for Windows and one for POSIX systems.
 * open looks at what the output name designates, then either creates a new file beside it or opens
 * the name itself; commit writes the bytes, closes the file and moves a new file over the output
 * name. new_name_ carries that choice between the calls: while it is set, a new file exists that
 * must still be moved or deleted, and while it is empty the output is written in place. commit
 * needs an open that returned true, and it closes the file whether or not the writing succeeds.
 */
#include "image_file.hpp"

#include "system_names.hpp"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace zrvn {

namespace {

// The name up to and including its last directory separator: the new file
// goes into the same directory, so that the move stays on one file system.
std::string directory_prefix(const std::string& name) {
#if defined(_WIN32)
    // The colon counts as a separator, so "C:song.sav" gives "C:" and the new file stays on that
    // drive.
    const std::string::size_type last = name.find_last_of("/\\:");
#else
    const std::string::size_type last = name.rfind('/');
#endif
    // The separator is kept so that the stem can be appended directly: "out/song.sav" gives
    // "out/". A bare name gives an empty prefix, which means the current directory.
    return last == std::string::npos ? std::string() : name.substr(0, last + 1);
}

// Starts with a dot: a directory listing taken while a run is under way
// does not show it.
constexpr const char* kNewFileStem = ".zrvn-";

}  // namespace

// Closing comes first because Windows opens the new file without sharing, so it could not be
// deleted while the handle is open. A successful commit has emptied new_name_, and a file written
// in place is never deleted here.
ImageFile::~ImageFile() {
    close_file();
    if (!new_name_.empty()) {
#if defined(_WIN32)
        DeleteFileW(to_wide_name(new_name_).c_str());
#else
        unlink(new_name_.c_str());
#endif
    }
}

bool ImageFile::open(const std::string& output_name) {
    output_name_ = output_name;
#if defined(_WIN32)
    const std::wstring wide = to_wide_name(output_name);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    bool keeps_what_it_designates = false;
    if (exists) {
        // A directory is no image to replace: opening it in place fails.
        keeps_what_it_designates =
            (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0;
        // Access 0 asks for the file's attributes only, and the backup flag is what lets a
        // directory be opened at all.
        const HANDLE existing =
            CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (existing != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION info{};
            keeps_what_it_designates =
                keeps_what_it_designates || GetFileType(existing) != FILE_TYPE_DISK ||
                (GetFileInformationByHandle(existing, &info) && info.nNumberOfLinks > 1);
            CloseHandle(existing);
        }
    }
#else
    // lstat looks at a symbolic link itself rather than its target, so a link counts as not
    // regular and is written through instead of being replaced.
    struct stat status {};
    const bool exists = lstat(output_name.c_str(), &status) == 0;
    const bool keeps_what_it_designates =
        exists && (!S_ISREG(status.st_mode) || status.st_nlink > 1);
    if (exists) {
        // The new file takes over the permissions of the one it replaces; the mask drops the file
        // type and set-id bits, so 0100644 becomes 0644.
        mode_ = status.st_mode & 0777U;
    } else {
        // What creating the file with std::fopen would have given.
        const mode_t mask = umask(0);
        // The mask can be read only by setting it, so it is put back at once. With a mask of 022,
        // mode_ becomes 0644.
        umask(mask);
        mode_ = 0666U & ~static_cast<unsigned>(mask);
    }
#endif
    if (keeps_what_it_designates) {
        return open_in_place();
    }
    // A directory may refuse new files while the existing one is still writable. A missing name
    // gets no such fallback: opening in place would create an empty file that the destructor does
    // not remove.
    return create_new_file() || (exists && open_in_place());
}

// Resetting the member makes a second call harmless; commit resets it too, so the destructor does
// not close a handle twice.
void ImageFile::close_file() {
#if defined(_WIN32)
    if (handle_ != nullptr) {
        CloseHandle(handle_);
        handle_ = nullptr;
    }
#else
    if (descriptor_ >= 0) {
        close(descriptor_);
        descriptor_ = -1;
    }
#endif
}

#if defined(_WIN32)

bool ImageFile::open_in_place() {
    // OPEN_ALWAYS does not truncate, so the old content stands until commit writes.
    const HANDLE handle =
        CreateFileW(to_wide_name(output_name_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    handle_ = handle;
    return true;
}

bool ImageFile::create_new_file() {
    const std::string prefix =
        directory_prefix(output_name_) + kNewFileStem + std::to_string(GetCurrentProcessId()) + "-";
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        // CREATE_NEW refuses a name already taken, and adding the attempt number makes the next
        // try differ even within one clock tick.
        const std::string name = prefix + std::to_string(GetTickCount64() + attempt) + ".tmp";
        const HANDLE handle = CreateFileW(to_wide_name(name).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            handle_ = handle;
            new_name_ = name;
            return true;
        }
        // Only a taken name is worth another try; other errors end the loop and leave open to
        // choose the fallback.
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return false;
        }
    }
    return false;
}

bool ImageFile::commit(const std::uint8_t* bytes, std::size_t size) {
    DWORD written = 0;
    bool clean =
        WriteFile(handle_, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
    // In place, an older file longer than the image would keep its tail: 10000 bytes are cut to
    // 8192 at the position the write reached. Devices and pipes have no end to set.
    if (clean && new_name_.empty() && GetFileType(handle_) == FILE_TYPE_DISK) {
        clean = SetEndOfFile(handle_) != 0;
    }
    // The close stands first in the condition so that it runs even after a failed write.
    clean = CloseHandle(handle_) && clean;
    handle_ = nullptr;
    if (!clean || new_name_.empty()) {
        return clean;
    }
    if (!MoveFileExW(to_wide_name(new_name_).c_str(), to_wide_name(output_name_).c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
        return false;
    }
    // From here the name belongs to the finished image, and the destructor must find nothing to
    // delete.
    new_name_.clear();
    return true;
}

bool designates_same_file(std::FILE* open_file, const std::string& name) {
    const auto open_handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(open_file)));
    const HANDLE named_handle = CreateFileW(
        to_wide_name(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (open_handle == INVALID_HANDLE_VALUE || named_handle == INVALID_HANDLE_VALUE) {
        if (named_handle != INVALID_HANDLE_VALUE) {
            CloseHandle(named_handle);
        }
        return false;
    }
    BY_HANDLE_FILE_INFORMATION open_info{};
    BY_HANDLE_FILE_INFORMATION named_info{};
    // Volume serial number and file index together identify a file, whatever name led to it.
    const bool same = GetFileInformationByHandle(open_handle, &open_info) &&
                      GetFileInformationByHandle(named_handle, &named_info) &&
                      open_info.dwVolumeSerialNumber == named_info.dwVolumeSerialNumber &&
                      open_info.nFileIndexHigh == named_info.nFileIndexHigh &&
                      open_info.nFileIndexLow == named_info.nFileIndexLow;
    CloseHandle(named_handle);
    return same;
}

#else

bool ImageFile::open_in_place() {
    // Neither emptied nor created exclusively: what the name designates
    // receives the finished image, as opening it with "wb" would, but only
    // once the image is complete.
    const int descriptor = ::open(output_name_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return false;
    }
    descriptor_ = descriptor;
    return true;
}

bool ImageFile::create_new_file() {
    std::string name = directory_prefix(output_name_) + kNewFileStem + "XXXXXX";
    // mkstemp overwrites the six X characters inside name, which afterwards holds the real file
    // name.
    const int descriptor = mkstemp(name.data());  // created exclusively, mode 0600
    if (descriptor < 0) {
        return false;
    }
    descriptor_ = descriptor;
    new_name_ = name;
    return true;
}

namespace {

// A single write may take only part of the bytes, so the pointer and the remaining size advance
// until nothing is left. An interrupted call is repeated; a result of zero counts as failure,
// which keeps the loop from spinning.
bool write_all(int descriptor, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

bool ImageFile::commit(const std::uint8_t* bytes, std::size_t size) {
    bool clean = write_all(descriptor_, bytes, size);
    struct stat status {};
    if (clean && new_name_.empty() && fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode)) {
        clean = ftruncate(descriptor_, static_cast<off_t>(size)) == 0;
    }
    // mkstemp gave mode 0600, so the intended mode is set before the move and the output name
    // never shows the narrower one.
    if (clean && !new_name_.empty()) {
        clean = fchmod(descriptor_, static_cast<mode_t>(mode_)) == 0;
    }
    // Some write errors surface only at close, so its result counts as well; it runs first so that
    // the descriptor is released after a failure too.
    clean = close(descriptor_) == 0 && clean;
    descriptor_ = -1;
    if (!clean || new_name_.empty()) {
        return clean;
    }
    // rename replaces the old file in one step. If it fails, new_name_ stays set and the
    // destructor removes the new file.
    if (std::rename(new_name_.c_str(), output_name_.c_str()) != 0) {
        return false;
    }
    new_name_.clear();
    return true;
}

// Compares what the names lead to, so links and case-folding file systems
// are caught as well as a plain "song.sav".
bool designates_same_file(std::FILE* open_file, const std::string& name) {
    struct stat open_status {};
    struct stat named_status {};
    return fstat(fileno(open_file), &open_status) == 0 && stat(name.c_str(), &named_status) == 0 &&
           open_status.st_dev == named_status.st_dev && open_status.st_ino == named_status.st_ino;
}

#endif

}  // namespace zrvn
