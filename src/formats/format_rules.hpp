#pragma once
// The rules that tell, from a file's own bytes, what signatures cannot: the
// files of other trackers that carry "M.K." or no signature at all (UNIC
// Tracker, NoiseRunner, ChipTracker, Images Music System), Mod's Grave's
// eight-channel "M.K." modules, the 15-sample Soundtracker layout, and
// sample headers no MOD module has. Each is a pure test of the module's
// bytes and size, as players apply them; identification orders them.

#include <cstddef>
#include <cstdint>

#include "bytes/module_bytes.hpp"
#include "formats/module_layout.hpp"

namespace zrvn {

// The module inside a file, read only as far as a rule asks.
class ModuleInFile {
public:
    ModuleInFile(FileSource& file, FileOffset start) : file_(file), start_(start) {}

    // The module's first `end` bytes, fewer where it ends. Valid until the
    // next call.
    ModuleBytes reach(std::size_t end) { return file_.read(start_, end); }

    // The module's size in bytes, -1 when unknown.
    [[nodiscard]] FileOffset size() const {
        const FileOffset file = file_.size();
        return file < 0 ? -1 : file > start_ ? file - start_ : 0;
    }

    // True when the module holds at least `bytes` bytes: by its size, or,
    // where that is unknown, by reading that far. Views reached before are
    // no longer valid.
    bool holds(std::size_t bytes) {
        const FileOffset known = size();
        if (known >= 0) {
            return static_cast<std::uint64_t>(known) >= bytes;
        }
        return reach(bytes).size >= bytes;
    }

private:
    FileSource& file_;
    FileOffset start_;
};

// The sample headers' score of broken values: 1 for each volume above 64,
// finetune byte above 15 and loop start beyond twice the length.
int sample_header_score(const ModuleBytes& head);

// "M.K.", and Mod's Grave's eight channels: no finetune, every sample with a
// length at volume 64, restart 0, a size that only eight channels explain,
// and pattern data where a four-channel module would hold its next pattern.
bool is_mods_grave_module(ModuleInFile& module);

// "M.K.", "UNIC" or four zero bytes at 1080, and 3-byte cells of UNIC
// Tracker's own.
bool is_unic_module(ModuleInFile& module);

// "M.K." and NoiseRunner's 16-byte sample headers and cells.
bool is_noiserunner_module(ModuleInFile& module);

// Soundtracker 2.6's or Ice Tracker's magic at 1464.
bool has_ice_tracker_magic(ModuleInFile& module);

// "KRIS" at 952 and ChipTracker's tracks.
bool is_chiptracker_module(ModuleInFile& module);

// The original 15-sample format: plausible headers, song and order table,
// and pattern data where they say.
bool is_soundtracker_module(ModuleInFile& module);

// Images Music System: no signature, the pattern data's end at 1080, and
// 3-byte cells.
bool is_images_music_system_module(ModuleInFile& module);

// A header the file holds with a finetune byte above 15 or a volume above
// 64, which no 31-sample module has.
bool lacks_module_sample_headers(ModuleInFile& module);

}  // namespace zrvn
