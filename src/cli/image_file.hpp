#pragma once
// The image's file on disk. A finished image replaces what the output name
// held in one step: it is written to a new file beside it and moved over the
// name, so a failed or concurrent run never leaves a cut or mixed image.
// Where a plain open for writing would write into the existing file (a
// link, a device, a pipe, a file of several names, a name that may not be
// replaced), the image goes there instead, never cut. image_file.cpp holds
// what every system shares; image_file_posix.cpp and image_file_windows.cpp
// the system calls.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/image_file_way.hpp"

namespace zrvn {

// A file held open, closed when its holder goes: a descriptor on POSIX
// systems, a handle on Windows.
class OpenFile {
public:
#if defined(_WIN32)
    using Native = void*;
#else
    using Native = int;
#endif

    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        close();
    }

    void hold(Native file) {
        close();
        file_ = file;
    }
    [[nodiscard]] Native get() const {
        return file_;
    }
    [[nodiscard]] bool is_open() const {
        return file_ != kNone;
    }
    // Closes it; false when closing reports an error (a write that failed
    // late).
    bool close();

private:
#if defined(_WIN32)
    static constexpr Native kNone = nullptr;
#else
    static constexpr Native kNone = -1;
#endif
    Native file_ = kNone;
};

class ImageFile {
public:
    ImageFile() = default;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    // Removes every file of a run that did not commit: the new file beside
    // the image, or an image this run created.
    ~ImageFile();

    // Makes ready to write the image under `output_name`, changing nothing
    // that name holds. False, with nothing changed, where a plain open for
    // writing would be refused: an existing image the user may not write, a
    // directory, a missing directory. From here on an ending signal (Ctrl-C)
    // removes every file this run created, until the image is committed.
    bool open(const std::string& output_name);

    // Puts the whole image on disk: moved over the output name, or written
    // in place into what the name designates. False when any of it failed;
    // the output name then holds exactly what it held before.
    bool commit(const std::uint8_t* bytes, std::size_t size);

    // The system's text for why open() or commit() last failed.
    [[nodiscard]] const std::string& reason() const { return reason_; }

private:
    enum class Replacement {
        committed,       // the new file has the name
        write_in_place,  // the name may not be replaced: the file it holds is written
        failed,
    };

    // Keeps the system's text for the error just met; false.
    bool record_failure();
    // Closes the file written in place: whether the write was `clean` and
    // the close too, the first failure's text kept.
    bool close_in_place(bool clean);
    bool open_in_place();
    bool create_new_file();
    bool create_missing_image();
    bool create_through_link();  // POSIX: Windows opens links, reparse points, in place
    Replacement replace(const std::uint8_t* bytes, std::size_t size);
    [[nodiscard]] Replacement after_failed_step() const;
    bool write_in_place(const std::uint8_t* bytes, std::size_t size);
    void discard_new_file();
    void new_file_committed();

    std::string output_name_;
    std::string new_name_;      // the new file beside the image, while it exists
    std::string created_name_;  // an image this run created to write in place
    std::string reason_;
    NameFacts facts_;  // what the system said of the output name so far
    bool committed_ = false;
    OpenFile new_file_;
    OpenFile in_place_;
#if !defined(_WIN32)
    unsigned owner_ = 0;  // of the image replaced
    unsigned group_ = 0;
    unsigned mode_ = 0;  // permission bits the image will have, 07777
#endif
};

// True when `name` leads to the file open as `open_file`: writing the image
// there would destroy the module. Links and case-folding file systems count.
bool designates_same_file(std::FILE* open_file, const std::string& name);

}  // namespace zrvn
