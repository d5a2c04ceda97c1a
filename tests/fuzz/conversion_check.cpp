#include "conversion_check.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "conversion_run.hpp"
#include "module_format.hpp"
#include "pattern_conversion.hpp"
#include "test_support.hpp"

// Everything here is worked out from the module's bytes by the format's
// rules, independently of the converter's reader and of its period table,
// so that a fault in either shows as a difference.
namespace zrvn::test {

namespace {

// The table as published, from tests/data, not the converter's copy.
constexpr int kPublishedPeriods[16][36] = {
#include "published_period_table.inc"
};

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
    std::size_t module_offset = 0;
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
                                   std::string("\xFD") + "7zXZ",
                                   "MO3",
                                   "FORM",
                                   "OggS",
                                   "ID3",
                                   "fLaC",
                                   "MThd"};
    return std::any_of(std::begin(at_zero), std::end(at_zero),
                       [&](const std::string& m) { return starts_with(data, size, 0, m); }) ||
           starts_with(data, size, 44, "SCRM") || starts_with(data, size, 44, "PTMF") ||
           starts_with(data, size, 1464, std::string("MTN\0", 4)) ||
           starts_with(data, size, 1464, "IT10");
}

// Channel count named by the signature text, 0 for none.
int signature_channels(const std::string& s, bool& split, std::size_t& pattern_data) {
    split = s == "FLT8" || s == "EXO8";
    pattern_data = 1084;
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
    if (s.substr(0, 3) == "TDZ" && s[3] >= '1' && s[3] <= '9') {
        return s[3] - '0';
    }
    if ((s.substr(0, 3) == "FLT" || s.substr(0, 3) == "EXO") && s[3] >= '4' && s[3] <= '9') {
        return s[3] - '0';
    }
    if (s.substr(0, 3) == "FA0" && s[3] >= '4' && s[3] <= '8') {
        pattern_data = 1088;
        return s[3] - '0';
    }
    if (s == "CD61") {
        return 6;
    }
    return s == "CD81" || s == "OKTA" || s == "OCTA" ? 8 : 0;
}

int words_at(const std::uint8_t* d, std::size_t at) {
    return d[at] * 256 + d[at + 1];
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

// Mod's Grave's 8-channel M.K. files, told by their size.
bool is_eight_channel_mk(const std::uint8_t* d, std::size_t size) {
    long long sample_bytes = 0;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t h = 20 + 30 * sample;
        const int words = words_at(d, h + 22);
        if (d[h + 24] != 0 || (words != 0 && d[h + 25] != 64)) {
            return false;
        }
        sample_bytes += 2LL * words;
    }
    int highest = 0;
    for (std::size_t entry = 0; entry < 128 && d[952 + entry] <= 127; ++entry) {
        highest = std::max<int>(highest, d[952 + entry]);
    }
    return d[951] == 0 && static_cast<long long>(size & ~std::size_t{1}) ==
                              1084 + 2048LL * (highest + 1) + sample_bytes;
}

// No sample header the file holds has a finetune byte above 15 or a volume
// above 64.
bool has_sane_sample_headers(const std::uint8_t* d, std::size_t size) {
    for (std::size_t h = 20; h + 25 < size && h < 20 + 31 * 30; h += 30) {
        if (d[h + 24] > 15 || d[h + 25] > 64) {
            return false;
        }
    }
    return true;
}

ExpectedLayout layout_of_module(const std::uint8_t* data, std::size_t size) {
    ExpectedLayout layout;
    if (size >= 1084) {
        const int channels = signature_channels(std::string(data + 1080, data + 1084), layout.split,
                                                layout.pattern_data);
        if (channels != 0) {
            const bool eight =
                std::string(data + 1080, data + 1084) == "M.K." && is_eight_channel_mk(data, size);
            layout.channels = eight ? 8 : channels;
            return layout;
        }
    }
    layout.split = false;
    layout.pattern_data = 1084;
    // A magic first, then the 15-sample rule, then the sample headers.
    const bool soundtracker = !is_foreign(data, size) && is_soundtracker(data, size);
    layout.foreign =
        !soundtracker && (is_foreign(data, size) || !has_sane_sample_headers(data, size));
    if (soundtracker) {
        layout.order_table = 472;
        layout.pattern_data = 600;
    }
    return layout;
}

bool is_wrapper(const std::uint8_t* data, std::size_t size) {
    return starts_with(data, size, 0, "FORM") && starts_with(data, size, 8, "MODL");
}

// The start of a ProTracker 3.6 wrapper's PTDT data, or 0 for none.
std::size_t wrapped_module_start(const std::uint8_t* data, std::size_t size) {
    std::size_t chunk = 12;
    while (chunk + 8 <= size) {
        if (starts_with(data, size, chunk, "PTDT")) {
            return chunk + 8;
        }
        long long length = (static_cast<long long>(data[chunk + 4]) << 24) |
                           (data[chunk + 5] << 16) | (data[chunk + 6] << 8) | data[chunk + 7];
        if (chunk == 12) {
            length -= 4;  // the first size counts "MODL" too
        }
        if (length < 8) {
            return 0;
        }
        chunk += static_cast<std::size_t>(length);
    }
    return 0;
}

ExpectedLayout expected_layout(const std::uint8_t* data, std::size_t size) {
    if (!is_wrapper(data, size)) {
        return layout_of_module(data, size);
    }
    ExpectedLayout layout;
    const std::size_t start = wrapped_module_start(data, size);
    if (start == 0 || is_wrapper(data + start, size - start)) {
        layout.foreign = true;
        return layout;
    }
    layout = layout_of_module(data + start, size - start);
    layout.module_offset = start;
    return layout;
}

int highest_pattern_of(const std::uint8_t* data, std::size_t size, const ExpectedLayout& layout,
                       int& named) {
    named = 0;
    for (std::size_t entry = 0; entry < 128; ++entry) {
        const int value = module_byte(data, size, layout.order_table + entry);
        named = std::max(named, layout.split && value > 0 ? value / 2 : value);
    }
    return std::min(named, 12);
}

// The song's length when it is there (1..128), 0 otherwise; `in_turn` when
// its positions are the patterns 0..highest, each once.
int song_length_of(const std::uint8_t* data, std::size_t size, const ExpectedLayout& layout,
                   int highest, bool& in_turn) {
    const int length = module_byte(data, size, layout.order_table - 2);
    if (length < 1 || length > 128) {
        return 0;
    }
    in_turn = length == highest + 1;
    for (int position = 0; position < length; ++position) {
        const int value =
            module_byte(data, size, layout.order_table + static_cast<std::size_t>(position));
        in_turn = in_turn && value >= 0 && (layout.split ? value / 2 : value) == position;
    }
    return length;
}

// For each row of the published table, the note of every period 0..4095
// that it holds: the fuzzer looks up every cell of every input.
using PublishedNotes = std::array<std::array<std::uint8_t, 4096>, 16>;

PublishedNotes make_published_notes() {
    PublishedNotes notes{};
    for (std::size_t row = 0; row < 16; ++row) {
        for (std::size_t entry = 0; entry < 36; ++entry) {
            notes[row][static_cast<std::size_t>(kPublishedPeriods[row][entry])] =
                static_cast<std::uint8_t>(entry + 1);
        }
    }
    return notes;
}

// The nearest of row 0's periods and of 907 and 107, which stand for no
// note; at a tie the smaller period.
std::array<std::uint8_t, 4096> make_nearest_notes() {
    std::array<std::uint8_t, 4096> nearest{};
    for (int period = 1; period < 4095; ++period) {
        int best_distance = std::abs(period - 107);
        int best_note = 0;
        for (int note = 36; note >= 0; --note) {
            const int candidate = note == 0 ? 907 : kPublishedPeriods[0][note - 1];
            if (std::abs(period - candidate) < best_distance) {
                best_distance = std::abs(period - candidate);
                best_note = note;
            }
        }
        nearest[static_cast<std::size_t>(period)] = static_cast<std::uint8_t>(best_note);
    }
    return nearest;
}

const std::array<std::uint8_t, 4096> kNearestNotes = make_nearest_notes();

const PublishedNotes kPublishedNotes = make_published_notes();

// A note by the lookup rule: row 0 first, then the first sample's row, then
// the nearest note.
int expected_note(int finetune_row, int period) {
    if (period < 0 || period > 4095) {
        return 0;
    }
    const auto at = static_cast<std::size_t>(period);
    const int untuned = kPublishedNotes[0][at];
    const int tuned = kPublishedNotes[static_cast<std::size_t>(finetune_row)][at];
    return untuned != 0 ? untuned : tuned != 0 ? tuned : kNearestNotes[at];
}

struct Expectation {
    ExpectedLayout layout;
    int highest = 0;
    bool clipped = false;
    int named = 0;
    Bytes image;
    std::string console;
    std::string errors;  // what the run tells on standard error
    int lost_notes = 0;
    int effects = 0;
    int song_length = 0;
    bool song_in_turn = false;
};

const std::string kNames = "\n\nInput file: fuzz.mod\nOutput file: fuzz.sav\n";

// The image, and what its cells lose: a period that is a pitch but no note,
// with its two bytes in the file; an effect, with all four.
Bytes expected_image(const std::uint8_t* data, std::size_t size, const ExpectedLayout& layout,
                     int highest, Expectation& losses) {
    Bytes image = expected_finished_head(highest);
    image.resize(8192, 0);
    const int finetune_row = module_byte(data, size, 44) & 0x0F;
    const std::size_t pattern_stride = 256 * static_cast<std::size_t>(layout.channels);
    const std::size_t row_stride = 4 * static_cast<std::size_t>(layout.split ? 4 : layout.channels);
    for (int pattern = 0; pattern <= highest; ++pattern) {
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4 && channel < layout.channels; ++channel) {
                const std::size_t cell = layout.pattern_data +
                                         pattern_stride * static_cast<std::size_t>(pattern) +
                                         row_stride * static_cast<std::size_t>(row) +
                                         4 * static_cast<std::size_t>(channel);
                const int b0 = module_byte(data, size, cell);
                const int b1 = module_byte(data, size, cell + 1);
                const int b2 = module_byte(data, size, cell + 2);
                const int b3 = module_byte(data, size, cell + 3);
                const std::size_t at = image_offset_of(pattern, row, channel);
                const int period = ((b0 & 0x0F) << 8) | b1;
                const int note = expected_note(finetune_row, period);
                image[at] = static_cast<std::uint8_t>(note);
                image[at + 1] = static_cast<std::uint8_t>((b0 & 0xF0) | ((b2 & 0xF0) >> 4));
                if (b1 >= 0 && period >= 1 && period <= 4094 && note == 0) {
                    ++losses.lost_notes;
                }
                if (b3 >= 0 && ((b2 & 0x0F) != 0 || b3 != 0)) {
                    ++losses.effects;
                }
            }
        }
    }
    return image;
}

Expectation expectation_of(const std::uint8_t* data, std::size_t size) {
    Expectation expected;
    expected.layout = expected_layout(data, size);
    if (expected.layout.foreign) {
        expected.console = kNames + "fuzz.mod is not a MOD module.\n";
        return expected;
    }
    // A wrapper's module counts its offsets from its own start.
    const std::size_t start = expected.layout.module_offset;
    expected.highest =
        highest_pattern_of(data + start, size - start, expected.layout, expected.named);
    expected.clipped = expected.named > 12;
    expected.image =
        expected_image(data + start, size - start, expected.layout, expected.highest, expected);
    const std::string told = "zrvn: fuzz.mod: ";
    if (expected.clipped) {
        expected.errors += told + "left out, patterns 13 to " + std::to_string(expected.named) +
                           ": the image holds 13\n";
    }
    bool in_turn = false;
    const int length =
        song_length_of(data + start, size - start, expected.layout, expected.highest, in_turn);
    expected.song_length = length;
    expected.song_in_turn = in_turn;
    if (length != 0 && !in_turn) {
        expected.errors += told + "not kept, the song order (" + std::to_string(length) +
                           " positions): the image plays patterns 0 to " +
                           std::to_string(expected.highest) + " in turn\n";
    }
    if (expected.lost_notes != 0) {
        expected.errors += told + "left out, notes outside the image's three octaves: " +
                           std::to_string(expected.lost_notes) + "\n";
    }
    if (expected.effects != 0) {
        expected.errors +=
            told + "left out, cells with effects: " + std::to_string(expected.effects) + "\n";
    }
    expected.console =
        kNames +
        (expected.layout.channels > 4 ? "Too many channels, converting 4 of " +
                                            std::to_string(expected.layout.channels) + ".\n"
                                      : "") +
        (expected.clipped ? "Too many patterns, clipping at $34 (52).\n" : "") +
        "\nPatterns created: " + std::to_string(4 * expected.highest + 4) + "\n";
    return expected;
}

std::string first_difference(const std::uint8_t* image, std::size_t size, const Bytes& expected) {
    if (size == expected.size() && std::memcmp(image, expected.data(), size) == 0) {
        return "";
    }
    for (std::size_t offset = 0; offset < expected.size() && offset < size; ++offset) {
        if (image[offset] != expected[offset]) {
            return "image byte " + std::to_string(offset) + " is " + std::to_string(image[offset]) +
                   ", not " + std::to_string(expected[offset]);
        }
    }
    return "image of " + std::to_string(size) + " bytes";
}

std::string check_layout(const ModuleLayout& layout, const ExpectedLayout& expected) {
    if (layout.channels != expected.channels || layout.split != expected.split ||
        static_cast<std::size_t>(layout.order_table_offset) != expected.order_table ||
        static_cast<std::size_t>(layout.pattern_data_offset) != expected.pattern_data ||
        static_cast<std::size_t>(layout.module_offset) != expected.module_offset) {
        return "layout of " + std::to_string(layout.channels) + " channels, order table at " +
               std::to_string(layout.order_table_offset) + ", patterns at " +
               std::to_string(layout.pattern_data_offset) + ", module at " +
               std::to_string(layout.module_offset);
    }
    return "";
}

struct Captured {
    int status;
    std::string console;
    std::string errors;
};

// Standard output or error sent to an unnamed temporary file while it lives.
class Capture {
public:
    Capture(std::FILE* stream, int descriptor)
        : stream_(stream), descriptor_(descriptor), saved_(dup(descriptor)), file_(std::tmpfile()) {
        std::fflush(stream_);
        dup2(fileno(file_), descriptor_);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    ~Capture() { std::fclose(file_); }

    std::string finish() {
        std::fflush(stream_);
        dup2(saved_, descriptor_);
        close(saved_);
        std::string text;
        std::rewind(file_);
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
            text.push_back(static_cast<char>(c));
        }
        return text;
    }

private:
    std::FILE* stream_;
    int descriptor_;
    int saved_;
    std::FILE* file_;
};

// The whole run on "fuzz.mod" in the current directory.
Captured run_on_file() {
    Capture console(stdout, STDOUT_FILENO);
    Capture errors(stderr, STDERR_FILENO);
    const char* const arguments[] = {"fuzz"};
    const int status = run_conversion(1, arguments);
    std::string told = errors.finish();
    return Captured{status, console.finish(), std::move(told)};
}

}  // namespace

std::string check_conversion(const std::uint8_t* data, std::size_t size) {
    const Expectation expected = expectation_of(data, size);
    const ModuleBytes file{data, size};
    const ModuleIdentity identity = identify_file(file);
    if ((identity.kind == ModuleKind::foreign) != expected.layout.foreign) {
        return expected.layout.foreign ? "a foreign file taken for a module"
                                       : "a module taken for a foreign file";
    }
    if (expected.layout.foreign) {
        return "";
    }
    std::string fault = check_layout(identity.layout, expected.layout);
    if (!fault.empty()) {
        return fault;
    }
    const Conversion conversion =
        convert_module(module_in_file(file, identity.layout.module_offset), identity.layout);
    if (conversion.highest.pattern != expected.highest ||
        conversion.highest.clipped != expected.clipped ||
        conversion.highest.named != expected.named) {
        return "highest pattern " + std::to_string(conversion.highest.pattern);
    }
    if (conversion.song.length != expected.song_length ||
        (expected.song_length != 0 &&
         conversion.song.plays_patterns_in_turn != expected.song_in_turn)) {
        return "song order of " + std::to_string(conversion.song.length) + " positions";
    }
    if (conversion.losses.notes_outside_octaves != expected.lost_notes ||
        conversion.losses.cells_with_effects != expected.effects) {
        return "losses: " + std::to_string(conversion.losses.notes_outside_octaves) + " notes, " +
               std::to_string(conversion.losses.cells_with_effects) + " effects";
    }
    return first_difference(conversion.image.bytes.data(), conversion.image.bytes.size(),
                            expected.image);
}

std::string check_run(const std::uint8_t* data, std::size_t size) {
    const Expectation expected = expectation_of(data, size);
    const ScratchDirectory scratch;
    write_file("fuzz.mod", Bytes(data, data + size));
    const Captured run = run_on_file();
    if (run.console != expected.console) {
        return "console: " + run.console;
    }
    if (run.errors != expected.errors) {
        return "standard error: " + run.errors;
    }
    const std::vector<std::string> left = scratch.entries();
    if (expected.layout.foreign) {
        if (run.status != -1) {
            return "status " + std::to_string(run.status) + " for a foreign file";
        }
        return left == std::vector<std::string>{"fuzz.mod"} ? "" : "a file beside the module";
    }
    if (run.status != 0) {
        return "status " + std::to_string(run.status);
    }
    if (left != std::vector<std::string>{"fuzz.mod", "fuzz.sav"}) {
        return "no image, or a stray file";
    }
    const Bytes image = read_file("fuzz.sav");
    return first_difference(image.data(), image.size(), expected.image);
}

}  // namespace zrvn::test
