// The image's file on Windows, by the same rules as on POSIX systems where
// they apply: a file a plain open for writing would refuse (read-only) is
// refused; reparse points, devices and files of several names are written
// in place; a plain file is replaced by a new file moved over it, or written
// in place when the move is refused.
#if defined(_WIN32)

#include <io.h>
#include <windows.h>

#include "image_file.hpp"
#include "system_names.hpp"

namespace zrvn {

namespace {

// Starts with a dot, as on POSIX systems.
constexpr const char* kNewFileStem = ".zrvn-";
constexpr unsigned kNewFileAttempts = 100;

// The name up to and including its last separator: the new file goes into
// the same directory, so that the move stays on one volume.
std::string directory_prefix(const std::string& name) {
    const std::string::size_type last = name.find_last_of("/\\:");
    return last == std::string::npos ? std::string() : name.substr(0, last + 1);
}

HANDLE as_handle(void* handle) {
    return static_cast<HANDLE>(handle);
}

void close_handle(void*& handle) {
    if (handle != nullptr) {
        CloseHandle(as_handle(handle));
        handle = nullptr;
    }
}

bool write_whole(HANDLE handle, const std::uint8_t* bytes, std::size_t size) {
    DWORD written = 0;
    return WriteFile(handle, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

}  // namespace

ImageFile::~ImageFile() {
    close_files();
    discard_new_file();
    if (!committed_ && !created_name_.empty()) {
        DeleteFileW(to_wide_name(created_name_).c_str());
    }
}

bool ImageFile::open(const std::string& output_name) {
    output_name_ = output_name;
    const DWORD attributes = GetFileAttributesW(to_wide_name(output_name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return create_missing_image();
    }
    // Opened for writing as a plain open would: a read-only file or a
    // directory is refused here.
    if (!open_in_place()) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool keeps_what_it_designates =
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        GetFileType(as_handle(in_place_)) != FILE_TYPE_DISK ||
        (GetFileInformationByHandle(as_handle(in_place_), &info) && info.nNumberOfLinks > 1);
    if (!keeps_what_it_designates) {
        replaces_existing_ = true;
        create_new_file();
    }
    return true;
}

bool ImageFile::open_in_place() {
    // Shared for deleting, so that the new file can still be moved over it.
    const HANDLE handle = CreateFileW(to_wide_name(output_name_).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return record_failure();
    }
    in_place_ = handle;
    return true;
}

bool ImageFile::create_new_file() {
    const std::string prefix =
        directory_prefix(output_name_) + kNewFileStem + std::to_string(GetCurrentProcessId()) + "-";
    for (unsigned attempt = 0; attempt < kNewFileAttempts; ++attempt) {
        const std::string name = prefix + std::to_string(GetTickCount64() + attempt) + ".tmp";
        const HANDLE handle = CreateFileW(to_wide_name(name).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            new_file_ = handle;
            new_name_ = name;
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
    if (create_new_file()) {
        return true;
    }
    const HANDLE handle =
        CreateFileW(to_wide_name(output_name_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return record_failure();
    }
    in_place_ = handle;
    created_name_ = output_name_;
    return true;
}

bool ImageFile::commit(const std::uint8_t* bytes, std::size_t size) {
    if (new_file_ != nullptr && replace(bytes, size)) {
        committed_ = true;
        return true;
    }
    if (in_place_ == nullptr || !write_in_place(bytes, size)) {
        return false;
    }
    committed_ = true;
    return true;
}

bool ImageFile::replace(const std::uint8_t* bytes, std::size_t size) {
    if (!write_whole(as_handle(new_file_), bytes, size)) {
        record_failure();
        discard_new_file();
        close_files();  // a failed write is no reason to write in place
        return false;
    }
    const bool closed = CloseHandle(as_handle(new_file_)) != 0;
    new_file_ = nullptr;
    if (!closed) {
        record_failure();
        discard_new_file();
        return false;
    }
    // The existing image is held open for writing in place: it shares
    // deleting, so the move may replace it. A refused move falls back.
    if (!MoveFileExW(to_wide_name(new_name_).c_str(), to_wide_name(output_name_).c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
        record_failure();
        discard_new_file();
        return false;
    }
    new_name_.clear();
    return true;
}

bool ImageFile::write_in_place(const std::uint8_t* bytes, std::size_t size) {
    const HANDLE handle = as_handle(in_place_);
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    LARGE_INTEGER length{};
    bool clean = true;
    if (disk && GetFileSizeEx(handle, &length) && length.QuadPart < static_cast<LONGLONG>(size)) {
        // Space first, the file's length unchanged, so that a full disk never
        // leaves a cut image.
        FILE_ALLOCATION_INFO allocation{};
        allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
        clean = SetFileInformationByHandle(handle, FileAllocationInfo, &allocation,
                                           sizeof allocation) != 0;
    }
    clean = clean && write_whole(handle, bytes, size) && (!disk || SetEndOfFile(handle) != 0);
    if (!clean) {
        record_failure();
    }
    if (!CloseHandle(handle) && clean) {
        clean = record_failure();
    }
    in_place_ = nullptr;
    return clean;
}

void ImageFile::discard_new_file() {
    close_handle(new_file_);
    if (!new_name_.empty()) {
        DeleteFileW(to_wide_name(new_name_).c_str());
        new_name_.clear();
    }
}

void ImageFile::close_files() {
    close_handle(new_file_);
    close_handle(in_place_);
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
