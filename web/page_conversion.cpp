#include "page_conversion.hpp"

#include <algorithm>
#include <iterator>

#include "convert/conversion_steps.hpp"
#include "formats/format_entry.hpp"
#include "formats/module_conversion.hpp"
#include "image/file_names.hpp"
#include "unpack/unpacking.hpp"

namespace zrvn {

std::uint8_t* ReadRanges::add(FileOffset offset, std::size_t count) {
    added_ += count;
    std::vector<std::uint8_t>& range = ranges_[offset];
    range.resize(count);
    return range.data();
}

namespace {

template <typename Range>
FileOffset end_of(const Range& range) {
    return range.first + static_cast<FileOffset>(range.second.size());
}

}  // namespace

void ReadRanges::begin_conversion() {
    missing_ = Missing{0, 0};
    read_.clear();
}

void ReadRanges::end_conversion() {
    std::map<FileOffset, std::vector<std::uint8_t>> kept;
    // Each span read cut to the ranges it lies in: a range it holds whole
    // is kept as it stands, not copied.
    auto range = ranges_.begin();
    for (const auto& [start, end] : read_) {
        while (range != ranges_.end() && end_of(*range) <= start) {
            ++range;
        }
        for (auto in = range; in != ranges_.end() && in->first < end; ++in) {
            const FileOffset from = std::max(start, in->first);
            const FileOffset to = std::min(end, end_of(*in));
            if (from >= to) {
                continue;
            }
            if (from == in->first && to == end_of(*in)) {
                kept[from].swap(in->second);
            } else {
                const std::uint8_t* bytes = in->second.data() + (from - in->first);
                kept[from].assign(bytes, bytes + (to - from));
            }
        }
    }
    ranges_.swap(kept);
    read_.clear();
}

void ReadRanges::note_read(FileOffset start, FileOffset end) {
    // The span it joins: one it touches or overlaps, or, once as many are
    // noted as are kept apart, the one before it.
    auto span = std::upper_bound(read_.begin(), read_.end(), start,
                                 [](FileOffset at, const Span& read) { return at < read.start; });
    if (span != read_.begin() &&
        (std::prev(span)->end >= start || read_.size() >= kMostReadSpans)) {
        --span;
    } else {
        span = read_.insert(span, Span{start, start});
    }
    span->end = std::max(span->end, end);
    // The spans it reaches now, and the one after where it is one too many.
    auto after = std::next(span);
    while (after != read_.end() &&
           (after->start <= span->end ||
            read_.size() - static_cast<std::size_t>(after - span) + 1 > kMostReadSpans)) {
        span->end = std::max(span->end, after->end);
        ++after;
    }
    read_.erase(std::next(span), after);
}

ModuleBytes ReadRanges::read(FileOffset offset, std::size_t count) {
    if (offset < 0 || offset >= size_) {
        return ModuleBytes{nullptr, 0};
    }
    const FileOffset end = std::min(size_, offset + static_cast<FileOffset>(count));
    // The range that holds `offset`, then those that follow it without a gap.
    auto range = ranges_.upper_bound(offset);
    if (range != ranges_.begin() && end_of(*std::prev(range)) > offset) {
        --range;
        if (end_of(*range) >= end) {
            // Within one range, as almost every read is.
            note_read(offset, end);
            return ModuleBytes{
                range->second.data() + static_cast<std::size_t>(offset - range->first),
                static_cast<std::size_t>(end - offset)};
        }
    }
    joined_.clear();
    // Ranges do not overlap: each one after the first starts where the bytes
    // joined so far end, or there is a gap.
    for (FileOffset at = offset; range != ranges_.end() && range->first <= at && at < end;
         ++range) {
        const std::vector<std::uint8_t>& bytes = range->second;
        const auto from = static_cast<std::size_t>(at - range->first);
        const std::size_t taken = std::min(bytes.size() - from, static_cast<std::size_t>(end - at));
        joined_.insert(joined_.end(), bytes.begin() + static_cast<long>(from),
                       bytes.begin() + static_cast<long>(from + taken));
        at += static_cast<FileOffset>(taken);
    }
    const FileOffset stop = offset + static_cast<FileOffset>(joined_.size());
    if (stop > offset) {
        note_read(offset, stop);
    }
    if (stop < end && missing_.count == 0) {
        // Up to the next range held, or the end of the file.
        const auto next = ranges_.upper_bound(stop);
        const FileOffset limit = next != ranges_.end() ? next->first : size_;
        const std::size_t ahead = std::clamp(added_, kReadAhead, kMostReadAhead);
        const FileOffset wanted = std::max(end, stop + static_cast<FileOffset>(ahead));
        missing_ = Missing{stop, static_cast<std::size_t>(std::min(wanted, limit) - stop)};
    }
    return ModuleBytes{joined_.data(), joined_.size()};
}

namespace {

// The page's list of lines.
class PageSink final : public MessageSink {
public:
    explicit PageSink(std::vector<PageLine>& lines) : lines_(lines) {}
    void output(const std::string& text) override { lines_.push_back(PageLine{false, text}); }
    void error(const std::string& text) override { lines_.push_back(PageLine{true, text}); }
    void notice(const std::string& text) override { lines_.push_back(PageLine{true, text, true}); }
    void loss(const std::string& text) override {
        lines_.push_back(PageLine{true, text, true, true});
    }

private:
    std::vector<PageLine>& lines_;
};

GridCell grid_cell_of(const CellAccount& account) {
    return GridCell{
        account.note,
        account.sample,
        static_cast<std::uint8_t>(account.fate & (kNoteLost | kEffectLost | kNoteMoved)),
        static_cast<std::uint8_t>(std::max(account.cell.command, 0)),
        static_cast<std::uint16_t>(std::max(account.cell.period, 0)),
        static_cast<std::uint8_t>(std::max(account.cell.parameter, 0))};
}

bool same_cell(const GridCell& a, const GridCell& b) {
    return a.note == b.note && a.sample == b.sample && a.lost == b.lost && a.command == b.command &&
           a.period == b.period && a.parameter == b.parameter;
}

// The grid of the whole module: each cell as the image makes it, and what
// it loses on the way, by the account the image was written from. Only
// patterns 0..held - 1 can hold cells of the file: every cell after them is
// past its end, and the account of one is that of all. The grid stops where
// every cell on is the same, which it keeps once.
template <typename Account>
void fill_grid(PageConversion& result, int held, Account account_of) {
    const std::size_t cells = static_cast<std::size_t>(result.channels) * kRowsPerPattern;
    result.grid.resize(static_cast<std::size_t>(held) * cells);
    auto cell = result.grid.begin();
    for (int pattern = 0; pattern < held; ++pattern) {
        for (int row = 0; row < kRowsPerPattern; ++row) {
            for (int channel = 0; channel < result.channels; ++channel) {
                *cell++ = grid_cell_of(account_of(pattern, row, channel));
            }
        }
    }
    result.holds_no_pattern_data = (account_of(0, 0, 0).fate & kCutByTheEnd) != 0;
    if (held < result.patterns) {
        result.rest = grid_cell_of(account_of(held, 0, 0));
    } else if (!result.grid.empty()) {
        result.rest = result.grid.back();
    }
    auto stop = result.grid.end();
    while (stop != result.grid.begin() && same_cell(*std::prev(stop), result.rest)) {
        --stop;
    }
    result.grid.erase(stop, result.grid.end());
}

// The patterns of a module the page shows: every pattern, or song
// position, it plays, of every channel. Where patterns lie one after the
// other, only those the file holds a byte of are made, the last perhaps
// cut; tracks lie where tables say, and each of their cells is made.
int patterns_held(const FormatEntry& entry, const ModuleBytes& bytes, const FormatReading& reading,
                  int patterns) {
    if (entry.plays_positions) {
        return patterns;
    }
    int held = 0;
    while (held < patterns &&
           (held == 0 ? reading.cells : entry.cells_end(bytes, reading, held - 1)) < bytes.size) {
        ++held;
    }
    return held;
}

// The song: the order table's patterns, or a song of positions in turn.
void read_song(const FormatEntry& entry, const ModuleBytes& bytes, const FormatReading& reading,
               PageConversion& result) {
    const int positions = entry.plays_positions
                              ? reading.positions
                              : entry.song(bytes, reading, result.highest_pattern).length;
    for (int position = 0; position < positions; ++position) {
        result.song.push_back(entry.position_pattern(bytes, reading, position));
    }
}

ModuleBytes show_module(ModuleFile& module, PageConversion& result) {
    const ModuleIdentity& identity = module.identity();
    const FormatEntry& entry = *identity.entry;
    const ModuleBytes head = module.module_bytes(entry.head_size(identity.layout));
    const FormatReading reading = entry.read(head, identity.layout);
    const ModuleBytes bytes =
        module.module_bytes(module_bytes_needed(entry, head, reading, reading.top));
    result.patterns = reading.top + 1;
    result.channels = identity.layout.channels;
    fill_grid(result, patterns_held(entry, bytes, reading, result.patterns),
              [&](int pattern, int row, int channel) {
                  return entry.account(bytes, reading, pattern, row, channel);
              });
    read_song(entry, bytes, reading, result);
    return bytes;
}

}  // namespace

namespace {

// The page's files between the steps: the ranges read so far, no placing
// that can fail, the image kept with its grid.
class PageSteps final : public ConversionEdge {
public:
    PageSteps(ReadRanges& ranges, ModuleFile& module, PageConversion& result, bool player_module)
        : ranges_(ranges), module_(module), result_(result), player_module_(player_module) {}

    bool bytes_read() override { return ranges_.missing().count == 0; }
    bool open_image() override { return true; }
    bool place(Placing /*placing*/, FileOffset /*offset*/) override { return true; }

    bool keep_image(const Conversion& conversion) override {
        result_.converted = true;
        result_.image = conversion.image;
        result_.highest_pattern = conversion.highest.pattern;
        const ModuleBytes shown = show_module(module_, result_);
        if (player_module_) {
            const ModuleIdentity& identity = module_.identity();
            const std::size_t size = player_module_source_size(shown, identity);
            result_.player_module =
                write_player_module(conversion.image, module_.module_bytes(size), identity);
        }
        return true;
    }

private:
    ReadRanges& ranges_;
    ModuleFile& module_;
    PageConversion& result_;
    bool player_module_;
};

}  // namespace

PageNames page_names(const std::string& file_name) {
    const std::string image = derive_file_names(file_name).output;
    return PageNames{file_name, image, image + kPlayerModuleExtension};
}

bool convert_for_page(const PageNames& names, ReadRanges& file, PageConversion& result,
                      bool player_module) {
    result = PageConversion{};
    file.begin_conversion();
    PageSink sink(result.lines);
    tell_file_names(sink, names.module, names.image);
    ModuleFile module(file);
    PageSteps steps(file, module, result, player_module);
    convert_file(sink, names.module, module, steps);
    // A run that lacked bytes counts for nothing: it runs again with them.
    if (file.missing().count != 0) {
        file.end_conversion();
        return false;
    }
    return true;
}

namespace {

std::vector<PageLine> failure_lines(const PageNames& names, const char* failure,
                                    const std::string& reason) {
    std::vector<PageLine> lines;
    PageSink sink(lines);
    tell_file_names(sink, names.module, names.image);
    tell_failure(sink, failure, names.module, reason);
    return lines;
}

}  // namespace

std::vector<PageLine> read_failure_lines(const PageNames& names, const std::string& reason) {
    return failure_lines(names, kCantReadModule, reason);
}

std::vector<PageLine> open_failure_lines(const PageNames& names, const std::string& reason) {
    return failure_lines(names, kCantOpenModule, reason);
}

bool name_too_long(const std::string& name) {
    // A UTF-8 sequence's first byte begins a unit, that of four bytes two.
    std::size_t units = 0;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80 ? 1 : 0;
        units += byte >= 0xF0 ? 1 : 0;
    }
    return units > kMostNameLength;
}

}  // namespace zrvn
