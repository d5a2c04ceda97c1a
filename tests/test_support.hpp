#pragma once
// Helpers shared by the tests: byte files, scratch directories and modules
// built to order.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zrvn::test {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);

// A stream over the given bytes, positioned at its start; closed by the caller.
std::FILE* stream_of(const Bytes& bytes);
// Everything written to the stream so far; the stream stays open.
Bytes contents_of(std::FILE* stream);

// A fresh, empty directory that is the current directory for the object's
// lifetime; removed with everything in it afterwards.
class ScratchDirectory {
public:
    ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Names of the entries in the directory, sorted.
    [[nodiscard]] std::vector<std::string> entries() const;

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// A four-channel, 31-sample module with every field zero unless set.
class TestModule {
public:
    // Room for the header and `patterns` patterns of cells.
    explicit TestModule(int patterns);

    TestModule& finetune(std::uint8_t value);
    TestModule& order(int position, std::uint8_t pattern);
    TestModule& cell(int pattern, int row, int channel, std::uint8_t b0, std::uint8_t b1,
                     std::uint8_t b2, std::uint8_t b3);
    // A cell holding `period` and `sample`, with an effect that must be dropped.
    TestModule& note(int pattern, int row, int channel, int period, int sample);
    // Cuts the module after its first `size` bytes.
    TestModule& truncate(std::size_t size);

    [[nodiscard]] const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

// The first 1152 bytes of every image, written out by hand from the layout
// tables, order lists as for all 13 patterns.
Bytes expected_image_head();
// The same head as a finished image holds it: the order lists name patterns
// 0..highest, and list 1 ends right after them.
Bytes expected_finished_head(int highest);

// The offset of a cell's note byte in the image, from the image's layout.
long image_offset_of(int pattern, int row, int channel);

}  // namespace zrvn::test
