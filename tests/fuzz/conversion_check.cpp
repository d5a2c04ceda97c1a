#include "conversion_check.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "conversion_run.hpp"
#include "test_support.hpp"

namespace zrvn::test {

namespace {

constexpr std::size_t kOrderTable = 952;
constexpr std::size_t kPatternData = 1084;

// A byte of the module as the format reads it: -1 past the end.
int module_byte(const std::uint8_t* data, std::size_t size, std::size_t offset) {
    return offset < size ? data[offset] : -1;
}

// The highest pattern, found from the order table independently of the reader.
int highest_pattern_of(const std::uint8_t* data, std::size_t size, bool& clipped) {
    int highest = 0;
    for (std::size_t entry = 0; entry < 128; ++entry) {
        highest = std::max(highest, module_byte(data, size, kOrderTable + entry));
    }
    clipped = highest > 12;
    return std::min(highest, 12);
}

struct Captured {
    int status;
    std::string console;
};

Captured run_with_captured_console() {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int capture = open("console.txt", O_RDWR | O_CREAT | O_TRUNC, 0600);
    dup2(capture, STDOUT_FILENO);
    close(capture);
    const char* const arguments[] = {"fuzz"};
    const int status = run_conversion(1, arguments);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    const Bytes printed = read_file("console.txt");
    return Captured{status, std::string(printed.begin(), printed.end())};
}

std::string check_head(const Bytes& image, int highest) {
    const Bytes expected = expected_finished_head(highest);
    for (std::size_t offset = 0; offset < expected.size(); ++offset) {
        if (image[offset] != expected[offset]) {
            return "image head differs at offset " + std::to_string(offset);
        }
    }
    return "";
}

std::string cell_fault(const char* what, int value, int pattern, int row, int channel) {
    return std::string(what) + " " + std::to_string(value) + " at pattern " +
           std::to_string(pattern) + " row " + std::to_string(row) + " channel " +
           std::to_string(channel);
}

std::string check_patterns(const Bytes& image, const std::uint8_t* data, std::size_t size,
                           int highest) {
    for (int pattern = 0; pattern < 13; ++pattern) {
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4; ++channel) {
                const auto at = static_cast<std::size_t>(image_offset_of(pattern, row, channel));
                const std::size_t cell =
                    kPatternData +
                    static_cast<std::size_t>(1024 * pattern + 16 * row + 4 * channel);
                const int b0 = module_byte(data, size, cell);
                const int b2 = module_byte(data, size, cell + 2);
                const int sample = pattern > highest ? 0 : ((b0 & 0xF0) | ((b2 & 0xF0) >> 4));
                if (image[at] > (pattern > highest ? 0 : 36)) {
                    return cell_fault("note byte", image[at], pattern, row, channel);
                }
                if (image[at + 1] != sample) {
                    return cell_fault("sample byte", image[at + 1], pattern, row, channel);
                }
            }
        }
    }
    return "";
}

}  // namespace

std::string check_conversion(const std::uint8_t* data, std::size_t size) {
    write_file("fuzz.mod", Bytes(data, data + size));
    const Captured run = run_with_captured_console();

    bool clipped = false;
    const int highest = highest_pattern_of(data, size, clipped);
    const std::string console = std::string("\n\nInput file: fuzz.mod\nOutput file: fuzz.sav\n") +
                                (clipped ? "Too many patterns, clipping at $34 (52).\n" : "") +
                                "\nPatterns created: " + std::to_string(4 * highest + 4) + "\n";
    if (run.status != 0) {
        return "status " + std::to_string(run.status);
    }
    if (run.console != console) {
        return "console: " + run.console;
    }
    const Bytes image = read_file("fuzz.sav");
    if (image.size() != 8192) {
        return "image of " + std::to_string(image.size()) + " bytes";
    }
    if (std::any_of(image.begin() + 7808, image.end(), [](std::uint8_t b) { return b != 0; })) {
        return "trailer not zero";
    }
    std::string fault = check_head(image, highest);
    return fault.empty() ? check_patterns(image, data, size, highest) : fault;
}

}  // namespace zrvn::test
