// The image's file, the half that is the same on every system: the commit's
// order, the cleanup's records, the new file's directory.

#include <algorithm>
#include <array>
#include <csignal>

#include "cli/image_file.hpp"
#include "cli/image_file_system.hpp"

namespace zrvn {

using namespace image_system;

namespace {

std::array<std::array<PathChar, kMostPath + 1>, kCleanupSlots> g_cleanup_paths{};
volatile std::sig_atomic_t g_cleanup_set[kCleanupSlots] = {};

// The image is committed: the run's ending removes nothing any more.
void keep_created_files() {
    keep_at_ending(kNewFileSlot);
    keep_at_ending(kCreatedImageSlot);
}

}  // namespace

namespace image_system {

void remove_at_ending(CleanupSlot slot, const std::string& name) {
    g_cleanup_set[slot] = 0;
    const SystemPath path = system_path(name);
    if (path.size() > kMostPath) {
        return;
    }
    auto& stored = g_cleanup_paths[static_cast<std::size_t>(slot)];
    std::copy(path.begin(), path.end(), stored.begin());
    stored[path.size()] = PathChar{};
    g_cleanup_set[slot] = 1;
}

void keep_at_ending(CleanupSlot slot) {
    g_cleanup_set[slot] = 0;
}

// The name up to and including its last separator: the new file goes into
// the same directory, so that the move stays on one file system.
std::string directory_prefix(const std::string& name) {
    const std::string::size_type last = name.find_last_of(kPathSeparators);
    return last == std::string::npos ? std::string() : name.substr(0, last + 1);
}

void remove_recorded_files() {
    for (int slot = 0; slot < kCleanupSlots; ++slot) {
        if (g_cleanup_set[slot] != 0) {
            remove_file(g_cleanup_paths[static_cast<std::size_t>(slot)].data());
        }
    }
}

}  // namespace image_system

ImageFile::~ImageFile() {
    new_file_.close();
    in_place_.close();
    if (new_name_.empty() && (committed_ || created_name_.empty())) {
        return;
    }
    const EndingHeld held;
    discard_new_file();
    if (!committed_ && !created_name_.empty()) {
        keep_at_ending(kCreatedImageSlot);
        remove_file(system_path(created_name_).c_str());
    }
}

bool ImageFile::commit(const std::uint8_t* bytes, std::size_t size) {
    const Replacement replacement =
        new_file_.is_open() ? replace(bytes, size) : Replacement::write_in_place;
    if (replacement == Replacement::failed) {
        return false;
    }
    if (replacement == Replacement::write_in_place) {
        // Written and cut whole, or not at all, however the run is ended.
        const EndingHeld held;
        if (!write_in_place(bytes, size)) {
            return false;
        }
        keep_created_files();
    }
    committed_ = true;
    return true;
}

// Called once the new file took the image's name.
void ImageFile::new_file_committed() {
    new_name_.clear();
    keep_created_files();
}

void ImageFile::discard_new_file() {
    new_file_.close();
    if (!new_name_.empty()) {
        keep_at_ending(kNewFileSlot);
        remove_file(system_path(new_name_).c_str());
        new_name_.clear();
    }
}

}  // namespace zrvn
