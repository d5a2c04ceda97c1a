#pragma once
// The image's file on disk. A finished image replaces what the output name
// held in one step: it is written to a new file beside it and moved over the
// name, so a failed or concurrent run never leaves a cut or mixed image.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zrvn {

class ImageFile {
public:
    ImageFile() = default;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    // Removes the new file of a run that did not commit.
    ~ImageFile();

    // Makes ready to write the image under `output_name`, touching nothing
    // that name holds: creates a new file of a unique name in its directory.
    // A name that must keep designating what it does (a symbolic link, a
    // file of several hard links, a device or pipe), or whose directory
    // refuses a new file, is opened to be written in place instead. False
    // when neither can be done.
    bool open(const std::string& output_name);

    // Puts the whole image on disk: written, closed and moved over the
    // output name, or written in place. False when any of it failed; the
    // output name then holds what it held before, unless written in place.
    bool commit(const std::uint8_t* bytes, std::size_t size);

private:
    bool open_in_place();
    bool create_new_file();
    void close_file();

    std::string output_name_;
    std::string new_name_;  // empty when writing in place
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int descriptor_ = -1;
    unsigned mode_ = 0;  // permission bits the image will have
#endif
};

// True when `name` leads to the file open as `open_file`: writing the image
// there would destroy the module. Links and case-folding file systems count.
bool designates_same_file(std::FILE* open_file, const std::string& name);

}  // namespace zrvn
