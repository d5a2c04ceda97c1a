// The image's file on Windows, by the same rules as on POSIX systems where
// they apply: a file a plain open for writing would refuse (read-only) is
// refused; reparse points, devices and files of several names are written
// in place; a plain file is replaced by a new file put in its place with
// its attributes, ACL and owner, or written in place when that is refused.
// Ctrl-C, Ctrl-Break and closing the console remove what the run created,
// until the image is committed.
#if defined(_WIN32)

#include <io.h>
#include <windows.h>

#include "cli/image_file.hpp"
#include "cli/image_file_system.hpp"
#include "cli/system_names.hpp"

namespace zrvn {

using namespace image_system;

namespace {

// Starts with a dot, as on POSIX systems.
constexpr const char* kNewFileStem = ".zrvn-";
constexpr unsigned kNewFileAttempts = 100;

HANDLE as_handle(void* handle) {
    return static_cast<HANDLE>(handle);
}

bool write_whole(HANDLE handle, const std::uint8_t* bytes, std::size_t size) {
    DWORD written = 0;
    return WriteFile(handle, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

// Files this run created, removed when the console ends the run: Ctrl-C,
// Ctrl-Break, the console closed. The handler runs on a thread of its own;
// the lock keeps it from a file being made and recorded, or the image being
// committed.
CRITICAL_SECTION g_cleanup_lock;

// A console whose Ctrl-C the process ignores (started so) keeps ignoring it.
void catch_console_ends() {
    static bool caught = false;
    if (caught) {
        return;
    }
    caught = true;
    InitializeCriticalSection(&g_cleanup_lock);
    SetConsoleCtrlHandler(end_on_console_event, TRUE);
}

// Shared for deleting: the console's handler may remove a file the run
// still holds, which then goes when the process does.
HANDLE create_exclusively(const std::string& name) {
    return CreateFileW(to_wide_name(name).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A volume that cannot reserve space (some network and emulated ones) is
// written without, as on POSIX systems; a full one is a failure.
bool reserve_space(HANDLE handle, std::size_t size) {
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(handle, &length) || length.QuadPart >= static_cast<LONGLONG>(size)) {
        return true;
    }
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation)) {
        return true;
    }
    const DWORD error = GetLastError();
    return error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL;
}

}  // namespace

namespace image_system {

SystemPath system_path(const std::string& name) {
    return to_wide_name(name);
}

void remove_file(const PathChar* path) {
    DeleteFileW(path);
}

int __stdcall end_on_console_event(unsigned long event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    EnterCriticalSection(&g_cleanup_lock);
    remove_recorded_files();
    return FALSE;
}

// The console's ending held back: its handler waits for the lock.
EndingHeld::EndingHeld() {
    EnterCriticalSection(&g_cleanup_lock);
}

EndingHeld::~EndingHeld() {
    LeaveCriticalSection(&g_cleanup_lock);
}

}  // namespace image_system

bool OpenFile::close() {
    if (file_ == kNone) {
        return true;
    }
    const BOOL closed = CloseHandle(as_handle(file_));
    file_ = kNone;
    return closed != 0;
}

bool ImageFile::open(const std::string& output_name) {
    output_name_ = output_name;
    catch_console_ends();
    const DWORD attributes = GetFileAttributesW(to_wide_name(output_name).c_str());
    facts_ = {};
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return create_missing_image();
    }
    facts_.holds = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? NameHolds::link_to_file
                                                                    : NameHolds::plain_file;
    // Opened for writing as a plain open would: a read-only file or a
    // directory is refused here.
    facts_.opens_for_writing = open_in_place();
    if (image_way(facts_) == ImageWay::refuse) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const HANDLE handle = as_handle(in_place_.get());
    if (facts_.holds == NameHolds::plain_file && GetFileType(handle) != FILE_TYPE_DISK) {
        facts_.holds = NameHolds::other;  // a device or a pipe
    }
    if (GetFileInformationByHandle(handle, &info)) {
        facts_.links = info.nNumberOfLinks;
    }
    if (image_way(facts_) == ImageWay::replace) {
        facts_.new_file_made = create_new_file();
    }
    return true;
}

bool ImageFile::open_in_place() {
    const HANDLE handle = CreateFileW(to_wide_name(output_name_).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return record_failure();
    }
    in_place_.hold(handle);
    return true;
}

bool ImageFile::create_new_file() {
    const std::string prefix =
        directory_prefix(output_name_) + kNewFileStem + std::to_string(GetCurrentProcessId()) + "-";
    for (unsigned attempt = 0; attempt < kNewFileAttempts; ++attempt) {
        const std::string name = prefix + std::to_string(GetTickCount64() + attempt) + ".tmp";
        const EndingHeld held;
        const HANDLE handle = create_exclusively(name);
        if (handle != INVALID_HANDLE_VALUE) {
            new_file_.hold(handle);
            new_name_ = name;
            remove_at_ending(kNewFileSlot, new_name_);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return record_failure();
        }
    }
    return record_failure();
}

// No image yet: the new file, or should its name fail, the image itself,
// created exclusively.
bool ImageFile::create_missing_image() {
    facts_.new_file_made = create_new_file();
    if (image_way(facts_) != ImageWay::create) {
        return true;
    }
    const EndingHeld held;
    const HANDLE handle = create_exclusively(output_name_);
    if (handle == INVALID_HANDLE_VALUE) {
        return record_failure();
    }
    in_place_.hold(handle);
    created_name_ = output_name_;
    remove_at_ending(kCreatedImageSlot, created_name_);
    return true;
}

// The new file, written whole, put in the image's place: ReplaceFileW
// gives it the replaced image's attributes, ACL and owner where the system
// allows. The run's own handle of the image is closed first, so that it is
// never what refuses the move; when the move is refused all the same, the
// image is opened again and written in place.
ImageFile::Replacement ImageFile::replace(const std::uint8_t* bytes, std::size_t size) {
    if (!write_whole(as_handle(new_file_.get()), bytes, size)) {
        record_failure();
        discard_new_file();
        in_place_.close();
        return Replacement::failed;
    }
    if (!new_file_.close()) {
        record_failure();
        discard_new_file();
        in_place_.close();
        return Replacement::failed;
    }
    in_place_.close();
    const EndingHeld held;
    const std::wstring image = to_wide_name(output_name_);
    const std::wstring made = to_wide_name(new_name_);
    bool moved = false;
    if (facts_.holds == NameHolds::plain_file) {
        moved = ReplaceFileW(image.c_str(), made.c_str(), nullptr,
                             REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                             nullptr, nullptr) != 0;
        // The image was moved aside and the new file not yet put there.
        if (!moved && GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            moved = MoveFileExW(made.c_str(), image.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        }
    } else {
        moved = MoveFileExW(made.c_str(), image.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }
    if (moved) {
        new_file_committed();
        return Replacement::committed;
    }
    record_failure();
    discard_new_file();
    facts_.move_refused = true;
    const Replacement fallback = after_failed_step();
    return fallback == Replacement::write_in_place && open_in_place() ? fallback
                                                                      : Replacement::failed;
}

bool ImageFile::write_in_place(const std::uint8_t* bytes, std::size_t size) {
    if (!in_place_.is_open()) {
        return false;
    }
    const HANDLE handle = as_handle(in_place_.get());
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    // Space first, the file's length unchanged, so that a full disk never
    // leaves a cut image; then overwritten from its start and cut.
    const bool clean = (!disk || reserve_space(handle, size)) && write_whole(handle, bytes, size) &&
                       (!disk || SetEndOfFile(handle) != 0);
    return close_in_place(clean);
}

// The system's own text for the last error, as UTF-8.
bool ImageFile::record_failure() {
    const DWORD error = GetLastError();
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide =
        length != 0 ? std::wstring(text, length) : L"error " + std::to_wstring(error);
    LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.')) {
        wide.pop_back();
    }
    reason_ = to_utf8_name(wide.c_str());
    return false;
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
    const bool same = GetFileInformationByHandle(open_handle, &open_info) &&
                      GetFileInformationByHandle(named_handle, &named_info) &&
                      open_info.dwVolumeSerialNumber == named_info.dwVolumeSerialNumber &&
                      open_info.nFileIndexHigh == named_info.nFileIndexHigh &&
                      open_info.nFileIndexLow == named_info.nFileIndexLow;
    CloseHandle(named_handle);
    return same;
}

}  // namespace zrvn

#endif  // _WIN32
