// The functions the page's script calls. One file is converted at a time:
// its ranges, its conversion and its lines stay here between the calls.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/cell_account.hpp"
#include "page_conversion.hpp"
#include "tell/cell_text.hpp"
#include "texts/message_texts.hpp"

namespace {

struct PageFile {
    std::string name;  // as the page wrote it, UTF-8
    zrvn::PageNames names;
    std::unique_ptr<zrvn::ReadRanges> ranges;
    zrvn::PageConversion conversion;
    std::vector<zrvn::PageLine> lines;  // a failed read's, else the conversion's
};

PageFile& page_file() {
    static PageFile file;
    return file;
}

// A text handed to the script, kept until the next.
const char* text(std::string made) {
    static std::string kept;
    kept = std::move(made);
    return kept.c_str();
}

const std::vector<zrvn::PageLine>& page_lines() {
    const PageFile& file = page_file();
    return file.lines.empty() ? file.conversion.lines : file.lines;
}

}  // namespace

extern "C" {

// Where the page writes a newly picked file's name, `bytes` of UTF-8 and
// the end: in the heap, as a name may be longer than the stack.
EMSCRIPTEN_KEEPALIVE char* zrvn_name_room(int bytes) {
    PageFile& file = page_file();
    file = PageFile{};
    file.name.assign(static_cast<std::size_t>(bytes) + 1, '\0');
    return file.name.data();
}

// The newly picked file, of `size` bytes (sizes pass as doubles, exact to
// 2^53), its name written. A name too long to take is told as the command
// line tells one it cannot open.
EMSCRIPTEN_KEEPALIVE void zrvn_open(double size) {
    PageFile& file = page_file();
    file.name.resize(std::char_traits<char>::length(file.name.c_str()));
    file.names = zrvn::page_names(file.name);
    file.ranges = std::make_unique<zrvn::ReadRanges>(static_cast<zrvn::FileOffset>(size));
    if (zrvn::name_too_long(file.name)) {
        file.lines = zrvn::open_failure_lines(file.names, zrvn::kNameTooLong);
    }
}

// Where the page puts the bytes of the file from `offset` on.
EMSCRIPTEN_KEEPALIVE std::uint8_t* zrvn_add_range(double offset, double count) {
    return page_file().ranges->add(static_cast<zrvn::FileOffset>(offset),
                                   static_cast<std::size_t>(count));
}

// 1 once converted, refused or told that it cannot be, 0 when the range
// zrvn_missing_* names is needed first. With `player_module` 1 the image's
// module to hear is made too, from the module's whole sample data.
EMSCRIPTEN_KEEPALIVE int zrvn_convert(int player_module) {
    PageFile& file = page_file();
    if (!file.lines.empty()) {
        return 1;
    }
    return zrvn::convert_for_page(file.names, *file.ranges, file.conversion, player_module != 0)
               ? 1
               : 0;
}

EMSCRIPTEN_KEEPALIVE double zrvn_missing_offset() {
    return static_cast<double>(page_file().ranges->missing().offset);
}

EMSCRIPTEN_KEEPALIVE double zrvn_missing_count() {
    return static_cast<double>(page_file().ranges->missing().count);
}

// The browser could not read the file: the lines that say so.
EMSCRIPTEN_KEEPALIVE void zrvn_read_failed(const char* reason) {
    PageFile& file = page_file();
    file.lines = zrvn::read_failure_lines(file.names, reason);
}

// The conversion could not get the memory it needed: the lines that say so.
EMSCRIPTEN_KEEPALIVE void zrvn_memory_failed() {
    PageFile& file = page_file();
    file.lines = zrvn::read_failure_lines(file.names, zrvn::kNoMemory);
}

EMSCRIPTEN_KEEPALIVE int zrvn_line_count() {
    return static_cast<int>(page_lines().size());
}

EMSCRIPTEN_KEEPALIVE int zrvn_line_is_error(int line) {
    return page_lines()[static_cast<std::size_t>(line)].error ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int zrvn_line_is_notice(int line) {
    return page_lines()[static_cast<std::size_t>(line)].notice ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int zrvn_line_is_loss(int line) {
    return page_lines()[static_cast<std::size_t>(line)].loss ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* zrvn_line_text(int line) {
    return page_lines()[static_cast<std::size_t>(line)].text.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* zrvn_image_name() {
    return page_file().names.image.c_str();
}

// The image's 8192 bytes, or none for a file that is refused or unread.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zrvn_image() {
    const PageFile& file = page_file();
    return file.conversion.converted && file.lines.empty() ? file.conversion.image.bytes.data()
                                                           : nullptr;
}

EMSCRIPTEN_KEEPALIVE int zrvn_highest_pattern() {
    return page_file().conversion.highest_pattern;
}

EMSCRIPTEN_KEEPALIVE int zrvn_image_size() {
    return static_cast<int>(zrvn::kImageSize);
}

// The module that plays what the image holds, where it was asked for.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zrvn_player_module() {
    return page_file().conversion.player_module.data();
}

EMSCRIPTEN_KEEPALIVE int zrvn_player_module_size() {
    return static_cast<int>(page_file().conversion.player_module.size());
}

EMSCRIPTEN_KEEPALIVE const char* zrvn_player_module_name() {
    return page_file().names.player_module.c_str();
}

// The grid of the whole module: a GridCell a cell (its first three bytes
// the note, the sample and what it lost, then the command, the period and
// the parameter), pattern by pattern, row by row, channel by channel; the
// image holds patterns 0..zrvn_highest_pattern() of its first
// zrvn_image_channels() channels.
EMSCRIPTEN_KEEPALIVE const zrvn::GridCell* zrvn_grid() {
    return page_file().conversion.grid.data();
}

// The cell that every cell after the grid's is.
EMSCRIPTEN_KEEPALIVE const zrvn::GridCell* zrvn_grid_rest() {
    return &page_file().conversion.rest;
}

EMSCRIPTEN_KEEPALIVE int zrvn_grid_size() {
    return static_cast<int>(page_file().conversion.grid.size() * sizeof(zrvn::GridCell));
}

EMSCRIPTEN_KEEPALIVE int zrvn_grid_cell_size() {
    return static_cast<int>(sizeof(zrvn::GridCell));
}

EMSCRIPTEN_KEEPALIVE int zrvn_grid_patterns() {
    return page_file().conversion.patterns;
}

EMSCRIPTEN_KEEPALIVE int zrvn_grid_channels() {
    return page_file().conversion.channels;
}

EMSCRIPTEN_KEEPALIVE int zrvn_grid_rows() {
    return zrvn::kRowsPerPattern;
}

EMSCRIPTEN_KEEPALIVE int zrvn_image_channels() {
    return zrvn::kImageChannels;
}

// Where a GridCell keeps the module cell's command, period (little-endian,
// as WebAssembly stores it) and parameter.
EMSCRIPTEN_KEEPALIVE int zrvn_grid_command_at() {
    return static_cast<int>(offsetof(zrvn::GridCell, command));
}

EMSCRIPTEN_KEEPALIVE int zrvn_grid_period_at() {
    return static_cast<int>(offsetof(zrvn::GridCell, period));
}

EMSCRIPTEN_KEEPALIVE int zrvn_grid_parameter_at() {
    return static_cast<int>(offsetof(zrvn::GridCell, parameter));
}

// The song's positions, each its pattern (-1 where the module ends first).
EMSCRIPTEN_KEEPALIVE int zrvn_song_length() {
    return static_cast<int>(page_file().conversion.song.size());
}

EMSCRIPTEN_KEEPALIVE int zrvn_song_pattern(int position) {
    return page_file().conversion.song.at(static_cast<std::size_t>(position));
}

// The bits of a cell's `lost`.
EMSCRIPTEN_KEEPALIVE int zrvn_note_lost() {
    return zrvn::kNoteLost;
}

EMSCRIPTEN_KEEPALIVE int zrvn_effect_lost() {
    return zrvn::kEffectLost;
}

// A note moved into the image's octaves: its period is the
// pitch the module held, 0 beyond octaves 0 to 4.
EMSCRIPTEN_KEEPALIVE int zrvn_note_moved() {
    return zrvn::kNoteMoved;
}

// Texts, valid until the next call: a pitch outside the image's octaves by
// its name (or its period), an effect in hex, the image's note (0..36) and a
// sample number (0..255) as the grid shows them.
EMSCRIPTEN_KEEPALIVE const char* zrvn_lost_note_name(int period) {
    return text(zrvn::lost_note_name(period));
}

EMSCRIPTEN_KEEPALIVE const char* zrvn_effect_text(int command, int parameter) {
    return text(zrvn::effect_text(command, parameter));
}

EMSCRIPTEN_KEEPALIVE const char* zrvn_note_name(int note) {
    return text(zrvn::note_name(note));
}

EMSCRIPTEN_KEEPALIVE const char* zrvn_sample_name(int sample) {
    return text(zrvn::sample_name(sample));
}

// 1 where the converted file ends before the first cell the image converts
// (an empty file, a header alone): its image holds no pattern data of it.
EMSCRIPTEN_KEEPALIVE int zrvn_holds_no_pattern_data() {
    const PageFile& file = page_file();
    return zrvn_image() != nullptr && file.conversion.holds_no_pattern_data ? 1 : 0;
}

// The file's ranges are let go once its results are taken.
EMSCRIPTEN_KEEPALIVE void zrvn_close() {
    page_file() = PageFile{};
}

}  // extern "C"
