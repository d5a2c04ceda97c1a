#pragma once
// A module on the page, converted as the command line converts it. The
// browser reads a picked file only in slices, and only later: the file is
// a set of the ranges read so far, and a conversion that asks for bytes
// outside them stops, names the range it needs and runs again once the
// page has read it. Only the run that had every byte it asked for counts.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "convert/player_module.hpp"
#include "formats/identification.hpp"
#include "image/cell_account.hpp"
#include "image/save_image.hpp"
#include "tell/messages.hpp"

namespace zrvn {

// The least the page reads at a time: a module's header, order table and
// patterns come in one slice.
constexpr std::size_t kReadAhead = std::size_t{64} << 10;
// A conversion that keeps asking for more (a wrapper's long chunk walk)
// is given slices as large as all it was given before, up to this: a walk
// takes a few dozen slices, not one a chunk.
constexpr std::size_t kMostReadAhead = std::size_t{32} << 20;

// At most this many reads are noted apart in a conversion: past them, a
// read joins the one before it, with the bytes between, so that a walk of
// thousands of headers is noted as the span they lie in.
constexpr std::size_t kMostReadSpans = 64;

// The file's ranges that the page has read.
class ReadRanges final : public FileSource {
public:
    explicit ReadRanges(FileOffset size) : size_(size) {}

    // Room for the `count` bytes of the file from `offset`, which the page
    // fills before the next conversion. Ranges do not overlap.
    std::uint8_t* add(FileOffset offset, std::size_t count);

    // A conversion begins, and ends for want of bytes. Of the ranges, only
    // the spans it read are kept, before the page adds the next: the next
    // one reads the same bytes first. A walk goes on from the header the
    // last one reached, so that the slices it walked before are let go.
    void begin_conversion();
    void end_conversion();

    ModuleBytes read(FileOffset offset, std::size_t count) override;
    [[nodiscard]] FileOffset size() const override { return size_; }
    FileOffset walk_from(FileOffset first) override {
        if (walk_.first != first) {
            walk_ = Walk{first, first};
        }
        return walk_.reached;
    }
    void walked_to(FileOffset header) override { walk_.reached = header; }

    // The first bytes a read asked for that no range holds, from where the
    // ranges stop to the end of the request or kReadAhead on, whichever is
    // further, but not into a range held or past the end of the file; a
    // count of 0 when every read was answered whole.
    struct Missing {
        FileOffset offset;
        std::size_t count;
    };
    [[nodiscard]] Missing missing() const { return missing_; }
    void forget_missing() { missing_ = Missing{0, 0}; }

private:
    void note_read(FileOffset start, FileOffset end);

    // Bytes read from `start` to `end`.
    struct Span {
        FileOffset start;
        FileOffset end;
    };
    // The walk that starts at `first` has reached the header at `reached`.
    struct Walk {
        FileOffset first = -1;
        FileOffset reached = -1;
    };

    FileOffset size_;
    std::map<FileOffset, std::vector<std::uint8_t>> ranges_;  // by offset
    std::vector<std::uint8_t> joined_;  // a read across ranges, copied together
    std::vector<Span> read_;            // the spans read, apart, by their start
    std::size_t added_ = 0;             // bytes of every range added
    Missing missing_{0, 0};
    Walk walk_;
};

// A cell of the module's grid: the note (0, or 1..36 from C-1 up) and the
// sample number the image makes of it, what it loses there, as the loss
// lines count it; and of the module's cell what the image leaves out, to
// show where it was. Cells of the channels and patterns the image leaves
// out are told alike.
struct GridCell {
    std::uint8_t note;
    std::uint8_t sample;
    std::uint8_t lost;  // kNoteLost | kEffectLost
    std::uint8_t command;
    std::uint16_t period;
    std::uint8_t parameter;
};
static_assert(sizeof(GridCell) == 8);
constexpr std::uint8_t kNoteLost = kNoteOutsideOctaves;
constexpr std::uint8_t kEffectLost = kEffectLeftOut;

// The grid: every pattern the module's order table names, of every channel
// of 64 rows, pattern by pattern, row by row, channel by channel, as a
// tracker shows them. It is kept as far as its cells differ from the one
// every cell after them is: a module that ends early, or names patterns it
// does not hold, needs no memory for the cells past its end.
constexpr std::size_t grid_index(int pattern, int row, int channel, int channels) {
    return (static_cast<std::size_t>(pattern) * kRowsPerPattern + static_cast<std::size_t>(row)) *
               static_cast<std::size_t>(channels) +
           static_cast<std::size_t>(channel);
}
static_assert(grid_index(1, 0, 0, kImageChannels) ==
              static_cast<std::size_t>(kRowsPerPattern) * kImageChannels);

// The page's messages in their order: standard output's and standard
// error's, each text as the command line writes it.
struct PageLine {
    bool error;
    std::string text;
    bool notice = false;  // standard error's, but no failure: how it was read, what is lost
    bool loss = false;    // a notice of what the player will not get
};

struct PageConversion {
    std::vector<PageLine> lines;
    bool converted = false;  // `image` is the image; false for a refused file
    SaveImage image{};
    int highest_pattern = 0;  // the image's patterns are 0..highest_pattern
    // The whole module: patterns 0..patterns - 1 of every channel.
    int patterns = 0;
    int channels = 0;
    std::vector<GridCell> grid;  // the cells up to where every one is `rest`
    GridCell rest{};             // every cell from the end of `grid` on
    // The file ends before the first cell the image converts, or inside
    // it (an empty file, a header alone): the image holds none of its
    // pattern data.
    bool holds_no_pattern_data = false;
    // The song: each position's pattern, -1 where the module ends first;
    // none where the song length byte is missing or out of range.
    std::vector<int> song;
    // The image as a module to hear, where it was asked for.
    std::vector<std::uint8_t> player_module;
};

// A picked file's names: its own, which is the module's (".mod" is never
// appended), and the image's, derived once as the command line derives it.
// The cell at `pattern`, `row` and `channel` of the grid.
inline const GridCell& grid_cell(const PageConversion& conversion, int pattern, int row,
                                 int channel) {
    const std::size_t index = grid_index(pattern, row, channel, conversion.channels);
    return index < conversion.grid.size() ? conversion.grid[index] : conversion.rest;
}

struct PageNames {
    std::string module;
    std::string image;
    std::string player_module;  // the image's name, then ".mod"
};
PageNames page_names(const std::string& file_name);

// The file converted as `zrvn NAME` converts it: the same lines, the same
// image, and with `player_module` the image's module to hear. False when
// the conversion needs bytes that `file` does not hold yet: file.missing()
// says which.
bool convert_for_page(const PageNames& names, ReadRanges& file, PageConversion& result,
                      bool player_module = false);

// The lines for a file the browser could not read, with its reason.
std::vector<PageLine> read_failure_lines(const PageNames& names, const std::string& reason);

// The longest name the page takes, in UTF-16 units, as the browser gives
// it: every name it took when names came on the engine's 5 MiB stack, at 4
// bytes a unit. No file system keeps a longer one, and the name is in every
// line of its result.
constexpr std::size_t kMostNameLength = (std::size_t{5} << 20) / 4;

// Whether the name, in UTF-8, is longer than kMostNameLength.
bool name_too_long(const std::string& name);

// The lines for a file the page cannot open by its name, with the reason,
// as the command line tells a file the system cannot open.
std::vector<PageLine> open_failure_lines(const PageNames& names, const std::string& reason);

}  // namespace zrvn
