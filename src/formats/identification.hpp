#pragma once
// What a file is, told as MOD players tell it: a module of one of the
// format table's entries, in a layout, starting at an offset of the file,
// or something else, said in a few words.

#include <cstddef>
#include <memory>
#include <string>

#include "bytes/module_bytes.hpp"
#include "formats/format_entry.hpp"
#include "formats/module_layout.hpp"

namespace zrvn {

struct ModuleIdentity {
    ModuleLayout layout;
    FileOffset module_offset;  // 0, or where a wrapper keeps the module
    // Empty for a module; for a refused file what it is, or which rule
    // refused it ("an XM module (Extended Module)").
    std::string refusal;
    // The entry that reads the module; none for a refused file.
    const FormatEntry* entry;

    [[nodiscard]] bool refused() const { return !refusal.empty(); }
};

enum class Packer;

// A file's module as the conversion reads it. A file that a packer's magic
// starts is read whole and unpacked in memory, and the unpacked bytes are
// the file from then on. The module is then identified, in the order
// players look: a ProTracker 3.6 wrapper, whose module is then identified;
// a known signature, where an "M.K." file may be another format's (the
// table's probes tried after "M.K."); other formats' magics; the table's
// probes tried on files without a signature; sample headers no 31-sample
// module has. Anything else, an empty or short file too, is a four-channel,
// 31-sample module. Only as much of the file is read as the rules need; a
// MOD packed into a format of its own is then rebuilt from the whole file.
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
    void rebuild_packed_module();

    FileSource& file_;
    UnpackedBytes unpacked_;
    std::unique_ptr<MemorySource> unpacked_file_;
    Packer packer_;
    ModuleIdentity identity_;
};

// What a whole file in memory is.
ModuleIdentity identify_file(const ModuleBytes& file);

}  // namespace zrvn
