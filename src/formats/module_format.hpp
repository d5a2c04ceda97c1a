#pragma once
// The MOD format's layouts, every offset and field named once, and which of
// them a file holds, told as MOD players tell it: the signature at 1080, the
// magics of other formats, the rules that tell other trackers' files from a
// MOD, and the old 15-sample Soundtracker layout, which has no signature.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bytes/module_bytes.hpp"
#include "formats/module_layout.hpp"

namespace zrvn {

// The trackers whose modules are read besides the MOD layouts: Amiga
// four-channel formats that MOD players read too, each laid out its own way.
enum class Tracker : std::uint8_t {
    mod,  // a MOD layout: `layout` says which
    unic,
    noiserunner,
    chiptracker,
    images_music_system,
    ice_tracker,  // Soundtracker 2.6 or Ice Tracker
};

// Song positions, not patterns, are the image's patterns: ChipTracker and
// Ice Tracker build each position from four tracks.
constexpr bool plays_positions(Tracker tracker) {
    return tracker == Tracker::chiptracker || tracker == Tracker::ice_tracker;
}

// What a file is: a module of a layout, starting at an offset of the file,
// or something else, said in a few words.
struct ModuleIdentity {
    ModuleLayout layout;
    FileOffset module_offset;  // 0, or where a wrapper keeps the module
    // Empty for a module; for a refused file what it is, or which rule
    // refused it ("an XM module (Extended Module)").
    std::string refusal;
    Tracker tracker = Tracker::mod;

    [[nodiscard]] bool refused() const { return !refusal.empty(); }
};

// What a module of another tracker is, as its reading is told ("a UNIC
// Tracker module"); nothing for a MOD.
const char* tracker_name(Tracker tracker);

enum class Packer;

// A file's module as the conversion reads it. A file that a packer's magic
// starts is read whole and unpacked in memory, and the unpacked bytes are
// the file from then on. The module is then identified, in the order
// players look: a ProTracker 3.6 wrapper, whose module is then identified;
// a known signature, where an "M.K." file may be a UNIC Tracker or
// NoiseRunner file, or Mod's Grave's eight channels; other formats' magics
// and rules, the 15-sample layout among them; sample headers no 31-sample
// module has. Anything else, an empty or short file too, is a four-channel,
// 31-sample module. Only as much of the file is read as the rules need.
class ModuleFile {
public:
    explicit ModuleFile(FileSource& file);
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;
    ~ModuleFile();

    [[nodiscard]] const ModuleIdentity& identity() const { return identity_; }
    // How the file was packed; none for a file that was not.
    [[nodiscard]] Packer packer() const { return packer_; }
    // The module's first `count` bytes, fewer where it ends. Valid until
    // the next call.
    ModuleBytes module_bytes(std::size_t count);

private:
    FileSource& file_;
    UnpackedBytes unpacked_;
    std::unique_ptr<MemorySource> unpacked_file_;
    Packer packer_;
    ModuleIdentity identity_;
};

// What a whole file in memory is.
ModuleIdentity identify_file(const ModuleBytes& file);

}  // namespace zrvn
