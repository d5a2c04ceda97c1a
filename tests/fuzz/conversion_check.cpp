#include "conversion_check.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "conversion_run.hpp"
#include "period_table.hpp"
#include "test_support.hpp"

// Everything here is worked out from the module's bytes by the format's
// rules, independently of the converter's reader, so that a fault in either
// shows as a difference.
namespace zrvn::test {

namespace {

// A byte of the module: -1 at and past the end of the file. A cut cell
// therefore decodes with sample bits 0xF0 or 0x0F set by the missing bytes,
// and a missing finetune byte gives row 15.
int module_byte(const std::uint8_t* data, std::size_t size, std::size_t offset) {
    return offset < size ? data[offset] : -1;
}

struct ExpectedLayout {
    bool foreign = false;
    int channels = 4;
    bool split = false;
    std::size_t order_table = 952;
    std::size_t pattern_data = 1084;
};

bool starts_with(const std::uint8_t* data, std::size_t size, std::size_t offset,
                 const std::string& magic) {
    return offset + magic.size() <= size &&
           std::memcmp(data + offset, magic.data(), magic.size()) == 0;
}

bool is_foreign(const std::uint8_t* data, std::size_t size) {
    const std::string at_zero[] = {"Extended Module: ",
                                   "IMPM",
                                   std::string("MTM\x10"),
                                   "MMD0",
                                   "MMD1",
                                   "MMD2",
                                   "MMD3",
                                   "OKTASONG",
                                   "MAS_UTrack_V00",
                                   std::string("FAR\xFE"),
                                   "DBM0",
                                   "DIGI Booster module",
                                   "ziRCONia",
                                   "PP20",
                                   std::string("PK\x03\x04", 4),
                                   "\x1F\x8B",
                                   "RIFF",
                                   "Rar!",
                                   "7z\xBC\xAF",
                                   std::string("\xFD") + "7zXZ"};
    return std::any_of(std::begin(at_zero), std::end(at_zero),
                       [&](const std::string& m) { return starts_with(data, size, 0, m); }) ||
           starts_with(data, size, 44, "SCRM") || starts_with(data, size, 44, "PTMF");
}

// Channel count named by the signature text, 0 for none.
int signature_channels(const std::string& s, bool& split) {
    split = s == "FLT8" || s == "EXO8";
    for (const char* four : {"M.K.", "M!K!", "M&K!", "N.T.", "PATT", "NSMS", "LARD", "FEST"}) {
        if (s == four) {
            return 4;
        }
    }
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (s.substr(1) == "CHN" && s[0] >= '1' && s[0] <= '9') {
        return s[0] - '0';
    }
    if ((s.substr(2) == "CH" || s.substr(2) == "CN") && s[0] >= '1' && s[0] <= '9' && digit(s[1])) {
        return 10 * (s[0] - '0') + (s[1] - '0');
    }
    if (s.substr(0, 3) == "TDZ" && s[3] >= '4' && s[3] <= '9') {
        return s[3] - '0';
    }
    if ((s.substr(0, 3) == "FLT" || s.substr(0, 3) == "EXO") && s[3] >= '4' && s[3] <= '9' &&
        s[3] != '5') {
        return s[3] - '0';
    }
    if (s == "CD61") {
        return 6;
    }
    return s == "CD81" || s == "OKTA" || s == "OCTA" ? 8 : 0;
}

bool is_soundtracker(const std::uint8_t* d, std::size_t size) {
    if (size < 600) {
        return false;
    }
    int lengths = 0;
    int volumes = 0;
    for (std::size_t sample = 0; sample < 15; ++sample) {
        const std::uint8_t* h = d + 20 + 30 * sample;
        const int words = h[22] * 256 + h[23];
        if (h[24] != 0 || h[25] > 64 || words > 32768) {
            return false;
        }
        lengths += words;
        volumes += h[25];
    }
    return lengths > 0 && volumes > 0 && d[470] >= 1 && d[470] <= 128 && d[471] <= 220 &&
           std::all_of(d + 472, d + 600, [](std::uint8_t entry) { return entry <= 63; });
}

ExpectedLayout expected_layout(const std::uint8_t* data, std::size_t size) {
    ExpectedLayout layout;
    if (size >= 1084) {
        const int channels =
            signature_channels(std::string(data + 1080, data + 1084), layout.split);
        if (channels != 0) {
            layout.channels = channels;
            return layout;
        }
    }
    layout.split = false;
    if (is_foreign(data, size)) {
        layout.foreign = true;
    } else if (is_soundtracker(data, size)) {
        layout.order_table = 472;
        layout.pattern_data = 600;
    }
    return layout;
}

int highest_pattern_of(const std::uint8_t* data, std::size_t size, const ExpectedLayout& layout,
                       bool& clipped) {
    int highest = 0;
    for (std::size_t entry = 0; entry < 128; ++entry) {
        const int value = module_byte(data, size, layout.order_table + entry);
        highest = std::max(highest, layout.split && value > 0 ? value / 2 : value);
    }
    clipped = highest > 12;
    return std::min(highest, 12);
}

struct Captured {
    int status;
    std::string console;
    bool image_finished;
    Bytes image;
};

// The module the run opens: the input bytes, read from memory like a file,
// which can be placed past its end (fmemopen's streams cannot).
struct MemoryModule {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
};
MemoryModule g_module;

ssize_t read_memory(void* cookie, char* buffer, size_t size) {
    auto* module = static_cast<MemoryModule*>(cookie);
    const std::size_t left = module->position < module->size ? module->size - module->position : 0;
    const std::size_t count = std::min(left, size);
    if (count > 0) {  // an empty module has no data pointer at all
        std::memcpy(buffer, module->data + module->position, count);
    }
    module->position += count;
    return static_cast<ssize_t>(count);
}

int seek_memory(void* cookie, off64_t* offset, int whence) {
    auto* module = static_cast<MemoryModule*>(cookie);
    const off64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<off64_t>(module->position)
                                              : static_cast<off64_t>(module->size);
    if (base + *offset < 0) {
        return -1;
    }
    module->position = static_cast<std::size_t>(base + *offset);
    *offset = base + *offset;
    return 0;
}

std::FILE* open_module_in_memory(const char* /*name*/, const char* mode) {
    g_module.position = 0;
    return fopencookie(&g_module, mode, {read_memory, nullptr, seek_memory, nullptr});
}

// The console goes to an unnamed temporary file for the run.
Captured run_in_memory(const std::uint8_t* data, std::size_t size) {
    g_module = MemoryModule{data, size, 0};
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    std::FILE* console = std::tmpfile();
    dup2(fileno(console), STDOUT_FILENO);
    const char* const arguments[] = {"fuzz"};
    SaveImage image;
    image.position = -1;  // stays so unless the run finishes an image
    const int status = run_conversion(1, arguments, RunSeams{open_module_in_memory, &image});
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string printed;
    std::rewind(console);
    for (int c = std::fgetc(console); c != EOF; c = std::fgetc(console)) {
        printed.push_back(static_cast<char>(c));
    }
    std::fclose(console);
    return Captured{status, printed, image.position != -1,
                    Bytes(image.bytes.begin(), image.bytes.end())};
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

bool row_holds(int row, int period) {
    const auto& periods = kPeriodTable[static_cast<std::size_t>(row)];
    return std::find(periods.begin(), periods.end(), period) != periods.end();
}

// Row 0 is searched first, the first sample's row second: a note n > 0 has
// its period at note n of the first row that holds the period at all, and
// note 0 means neither row holds it.
bool note_fits(int note, int period, int finetune_row) {
    if (note == 0) {
        return !row_holds(0, period) && !row_holds(finetune_row, period);
    }
    if (note > 36) {
        return false;
    }
    const auto entry = static_cast<std::size_t>(note - 1);
    if (row_holds(0, period)) {
        return kPeriodTable[0][entry] == period;
    }
    return kPeriodTable[static_cast<std::size_t>(finetune_row)][entry] == period;
}

struct ModuleView {
    const std::uint8_t* data;
    std::size_t size;
    ExpectedLayout layout;
    int highest;
};

std::string check_patterns(const Bytes& image, const ModuleView& module) {
    const ExpectedLayout& layout = module.layout;
    const int finetune_row = module_byte(module.data, module.size, 44) & 0x0F;
    const std::size_t pattern_stride = 256 * static_cast<std::size_t>(layout.channels);
    const std::size_t row_stride = 4 * static_cast<std::size_t>(layout.split ? 4 : layout.channels);
    for (int pattern = 0; pattern < 13; ++pattern) {
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4; ++channel) {
                const auto at = static_cast<std::size_t>(image_offset_of(pattern, row, channel));
                int note = 0;
                int sample = 0;
                if (pattern <= module.highest && channel < layout.channels) {
                    const std::size_t cell = layout.pattern_data +
                                             pattern_stride * static_cast<std::size_t>(pattern) +
                                             row_stride * static_cast<std::size_t>(row) +
                                             4 * static_cast<std::size_t>(channel);
                    const int b0 = module_byte(module.data, module.size, cell);
                    const int b1 = module_byte(module.data, module.size, cell + 1);
                    const int b2 = module_byte(module.data, module.size, cell + 2);
                    sample = (b0 & 0xF0) | ((b2 & 0xF0) >> 4);
                    const int period = ((b0 & 0x0F) << 8) | b1;
                    if (!note_fits(image[at], period, finetune_row)) {
                        return cell_fault("note byte", image[at], pattern, row, channel) +
                               " for period " + std::to_string(period);
                    }
                    note = image[at];
                }
                if (image[at] != note) {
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

const std::string kNames = "\n\nInput file: fuzz.mod\nOutput file: fuzz.sav\n";

std::string check_refusal(const Captured& run) {
    if (run.status != -1) {
        return "status " + std::to_string(run.status) + " for a foreign file";
    }
    if (run.console != kNames + "fuzz.mod is not a MOD module.\n") {
        return "console: " + run.console;
    }
    return run.image_finished ? "image written for a foreign file" : "";
}

}  // namespace

std::string check_conversion(const std::uint8_t* data, std::size_t size) {
    const Captured run = run_in_memory(data, size);

    const ExpectedLayout layout = expected_layout(data, size);
    if (layout.foreign) {
        return check_refusal(run);
    }
    bool clipped = false;
    const int highest = highest_pattern_of(data, size, layout, clipped);
    const std::string console = kNames +
                                (layout.channels > 4 ? "Too many channels, converting 4 of " +
                                                           std::to_string(layout.channels) + ".\n"
                                                     : "") +
                                (clipped ? "Too many patterns, clipping at $34 (52).\n" : "") +
                                "\nPatterns created: " + std::to_string(4 * highest + 4) + "\n";
    if (run.status != 0) {
        return "status " + std::to_string(run.status);
    }
    if (run.console != console) {
        return "console: " + run.console;
    }
    if (!run.image_finished) {
        return "no image";
    }
    const Bytes& image = run.image;
    if (std::any_of(image.begin() + 7808, image.end(), [](std::uint8_t b) { return b != 0; })) {
        return "trailer not zero";
    }
    std::string fault = check_head(image, highest);
    return fault.empty() ? check_patterns(image, ModuleView{data, size, layout, highest}) : fault;
}

}  // namespace zrvn::test
