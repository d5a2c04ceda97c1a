// The image's file, the half that is the same on every system: the commit's
// order, the cleanup's records, the new file's directory.

#include <algorithm>
#include <array>
#include <csignal>

#include "cli/image_file.hpp"
#include "cli/image_file_system.hpp"
#include "cli/image_file_way.hpp"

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

// Where a plain open for writing would write into the existing file, the
// image goes there: a link keeps designating its target, a device or a pipe
// stays one, a file of several names keeps them all. A plain file is
// replaced, unless the new file cannot be made, given the owner, or moved;
// a missing image whose new file cannot be made is created itself, and one
// whose new file cannot be moved has nothing to be written into.
ImageWay image_way(const NameFacts& facts) {
    switch (facts.holds) {
        case NameHolds::unreachable:
            return ImageWay::refuse;
        case NameHolds::link_to_nothing:
            return ImageWay::create;
        case NameHolds::nothing:
            if (!facts.new_file_made) {
                return ImageWay::create;
            }
            return facts.move_refused ? ImageWay::refuse : ImageWay::replace;
        case NameHolds::link_to_file:
        case NameHolds::other:
        case NameHolds::plain_file:
            break;
    }
    if (!facts.opens_for_writing) {
        return ImageWay::refuse;
    }
    if (facts.holds != NameHolds::plain_file || facts.links > 1 || !facts.new_file_made ||
        !facts.owner_given || facts.move_refused) {
        return ImageWay::write_in_place;
    }
    return ImageWay::replace;
}

// A step of the replacement failed: the existing file is written in place
// where the rule allows, and the run fails where it does not.
ImageFile::Replacement ImageFile::after_failed_step() const {
    return image_way(facts_) == ImageWay::write_in_place ? Replacement::write_in_place
                                                         : Replacement::failed;
}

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

bool ImageFile::close_in_place(bool clean) {
    if (!clean) {
        record_failure();
    }
    if (!in_place_.close() && clean) {
        clean = record_failure();
    }
    return clean;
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
