#pragma once
// Helpers shared by the tests: byte files, scratch directories and modules
// built to order.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/identification.hpp"
#include "formats/mod.hpp"
#include "image/period_table.hpp"

namespace zrvn::test {

// The note a cell of `period` (0..4095, or -1 for one cut off before its
// second byte) gets under a finetune row, by the conversion's own account.
inline int note_for_cell(int finetune_row, int period) {
    const CellNoteRow& notes = cell_notes(finetune_row);
    if (period < 0) {
        return account_cell(decode_cell(0, -1, -1, -1), notes).note;
    }
    return account_cell(decode_cell(static_cast<std::uint8_t>(period >> 8),
                                    static_cast<std::uint8_t>(period & 0xFF), std::uint8_t{0},
                                    std::uint8_t{0}),
                        notes)
        .note;
}

using Bytes = std::vector<std::uint8_t>;

// A file of the build or the source tree, whatever the current directory:
// `path` as CMake gave it, absolute; on Windows, where the build machine's
// paths do not apply, relative to the directory of the test executable.
std::filesystem::path build_path(const char* path);

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);

// A module the run opens through fake_module_opener: a stream over its
// bytes whose placing or reading fails on demand, which real files cannot
// show. Made with glibc's fopencookie, so only where that exists.
struct FakeModule {
    std::string name = "song.mod";  // the one name it opens under
    Bytes bytes;
    long refused_offset = -1;      // placing the stream here fails
    bool unplaceable = false;      // every placing fails, as on a pipe
    bool failing_reads = false;    // from the start
    long failing_reads_from = -1;  // reads from this offset on fail
    int read_error = EIO;          // what a failing read sets errno to
    long position = 0;
    bool closed = false;
};

#if defined(__GLIBC__)
// The module that fake_module_opener opens, set up by each test.
FakeModule& fake_module();
// Opens fake_module() when `name` is its name, else fails as for a missing file.
std::FILE* fake_module_opener(const char* name, const char* mode);
#endif

// A fresh, empty directory that is the current directory for the object's
// lifetime; removed with everything in it afterwards.
class ScratchDirectory {
public:
    ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Names of the entries in the directory as UTF-8, sorted.
    [[nodiscard]] std::vector<std::string> entries() const;

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// A module with every field zero unless set: by default four channels and
// 31 samples ("M.K."); the factories make the other layouts.
class TestModule {
public:
    // Room for the header and `patterns` patterns of cells.
    explicit TestModule(int patterns);
    // A 31-sample module with this signature and `channels` channels a row;
    // `split` stores each pattern as two 4-channel blocks (FLT8, EXO8).
    static TestModule with_signature(const std::string& signature, int channels, int patterns,
                                     bool split = false);
    // The 15-sample layout, with one plausible sample and a song length of 1.
    static TestModule soundtracker(int patterns);
    // Mod's Grave's 8-channel "M.K." module, told by its size: no finetune,
    // one sample of 16 bytes at volume 64 stored after the patterns, which
    // the order table names 0..patterns-1.
    static TestModule mods_grave(int patterns);

    TestModule& finetune(std::uint8_t value);
    // An order-table entry as stored: a split module's entries name blocks.
    TestModule& order(int position, std::uint8_t pattern);
    TestModule& cell(int pattern, int row, int channel, std::uint8_t b0, std::uint8_t b1,
                     std::uint8_t b2, std::uint8_t b3);
    // A cell holding `period` and `sample`, with an effect that must be dropped.
    TestModule& note(int pattern, int row, int channel, int period, int sample);
    // Writes `text` at `offset`, growing the module if need be.
    TestModule& place(std::size_t offset, const std::string& text);
    // Cuts the module after its first `size` bytes.
    TestModule& truncate(std::size_t size);

    [[nodiscard]] const Bytes& bytes() const { return bytes_; }
    [[nodiscard]] std::size_t cell_offset(int pattern, int row, int channel) const;

private:
    TestModule(int patterns, int channels, bool split, std::size_t order_table,
               std::size_t pattern_data);

    int channels_ = 4;
    bool split_ = false;
    std::size_t order_table_ = 952;
    std::size_t pattern_data_ = 1084;
    Bytes bytes_;
};

// `module` wrapped as ProTracker 3.6 saves it: "FORM", "MODL", a VERS and an
// INFO chunk, then the module as the data of a PTDT chunk, which starts at
// kWrappedModuleOffset; without the module chunk, a CMNT chunk holds it.
Bytes protracker36_wrapper(const Bytes& module, bool with_module_chunk = true);
constexpr std::size_t kWrappedModuleOffset = 12 + 18 + 64 + 8;

// Big-endian numbers written into `bytes` at `offset`.
void put_16(Bytes& bytes, std::size_t offset, unsigned value);
void put_32(Bytes& bytes, std::size_t offset, std::uint32_t value);

// The first 1152 bytes of every image, written out by hand from the layout
// tables, order lists as for all 13 patterns.
Bytes expected_image_head();
// The same head as a finished image holds it: the order lists name patterns
// 0..highest, and list 1 ends right after them.
Bytes expected_finished_head(int highest);

// An image that was on disk before a run, recognisable byte for byte.
Bytes previous_image();

// The line on standard error that gives the system's reason for a failure.
std::string reason_line(const std::string& name, int error);

// The two lines every run with one argument begins with.
std::string names_printed(const std::string& input, const std::string& output);

// The offset of a cell's note byte in the image.
std::size_t image_offset_of(int pattern, int row, int channel);

// The module's bytes as the conversion takes them.
ModuleBytes view_of(const Bytes& bytes);

}  // namespace zrvn::test
