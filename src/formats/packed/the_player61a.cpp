#include "formats/packed/the_player61a.hpp"

#include <algorithm>
#include <array>

#include "bytes/processor.hpp"
#include "formats/packed/cell_words.hpp"
#include "formats/packed/the_player.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// 6.1a's rows. 0x7F is an empty row; 0xFF and a byte below 0x40 that many
// empty rows more; 0xFF and a byte from 0x40 up refers back (below).
// Otherwise the first byte's bits 4-6 tell the event: 0x70 a note and a
// sample without a command (two bytes: the note's high bits in the low
// half, then its low three bits, the sample's bit 4 and low half); 0x60 a
// command without a note (the command in the low half, the parameter);
// else a note byte (twice the index, the sample's bit 4 in bit 0), the
// sample's low half and the command, and the parameter. Bit 7 set adds a
// count: below 0x80 the empty rows after the event, else 0x80 less the
// times its row is repeated.
constexpr unsigned kEmptyRow = 0x7F;
constexpr unsigned kEmptyRowsOrReference = 0xFF;
constexpr unsigned kReferenceFrom = 0x40;
constexpr unsigned kFarReference = 0x80;
constexpr unsigned kKindBits = 0x70;
constexpr unsigned kNoCommand = 0x70;
constexpr unsigned kNoNote = 0x60;
constexpr unsigned kCounted = 0x80;
constexpr unsigned kSampleBits = 0x1F;
// The bytes 6.1a writes of a cell: an event without a command leaves the
// parameter as it was, one without a note the note and the sample's bit 4.
constexpr std::uint32_t kAllButParameter = 0x00FFFFFFU;
constexpr std::uint32_t kCommandAndParameter = 0xFFFF0000U;
constexpr std::size_t kLongestEvent = kLongestThePlayerEvent;
constexpr std::size_t kRowBytes = kThePlayerRowBytes;
constexpr std::size_t kTrackReach = kThePlayerTrackReach;

// By a note index, its cell word; from 37 up a bit no period holds, which
// marks the track damaged once its events are read.
constexpr std::array<std::uint32_t, 128> make_narrow_note_words() {
    std::array<std::uint32_t, 128> words{};
    for (unsigned index = 0; index < words.size(); ++index) {
        words[index] = index < kNoteIndices ? kNoteIndexWords[index] : kPastTheRow;
    }
    return words;
}

// By the second byte of a note with a sample, the sample's place in the
// cell word: bit 4 stays in b0, the low half goes to b2's high half.
constexpr std::array<std::uint32_t, 256> make_narrow_sample_words() {
    std::array<std::uint32_t, 256> words{};
    for (unsigned second = 0; second < words.size(); ++second) {
        words[second] = (second & 0x10) | ((second & 0x0F) << 20);
    }
    return words;
}

// By an event's first byte, what plain_event() needs: for an event of
// three bytes without a count, its note and the sample's bit 4 (a note
// past the row kPastTheRow), at most kLastPlainWord; for a note with a
// sample and no command, kNoteSampleEntry and the note index's high bits;
// for an empty row kEmptyRowEntry; else kOtherEntry.
constexpr std::uint32_t kLastPlainWord = 0x00FFFFFFU;
constexpr std::uint32_t kOtherEntry = 0x01000000U;
constexpr std::uint32_t kEmptyRowEntry = 0x02000000U;
constexpr std::uint32_t kNoteSampleEntry = 0x03000000U;

constexpr std::array<std::uint32_t, 256> make_narrow_first_words() {
    std::array<std::uint32_t, 256> words{};
    for (unsigned first = 0; first < words.size(); ++first) {
        if (first == kEmptyRow) {
            words[first] = kEmptyRowEntry;
        } else if (first == (kNoCommand | (first & 0x0F))) {
            words[first] = kNoteSampleEntry | ((first & 0x0F) << 3);
        } else if ((first & kCounted) != 0 || (first & kKindBits) == kNoNote) {
            words[first] = kOtherEntry;
        } else {
            const unsigned index = first >> 1;
            words[first] =
                index < kNoteIndices ? kNoteIndexWords[index] | ((first & 1U) << 4) : kPastTheRow;
        }
    }
    return words;
}

// The frequent events' lookups in one table: one register holds where
// they all are.
struct NarrowWords {
    std::array<std::uint32_t, 256> first;
    std::array<std::uint32_t, 256> second;
    std::array<std::uint32_t, 256> sample;
    std::array<std::uint32_t, 128> note;
};

inline constexpr NarrowWords kNarrowWords = {make_narrow_first_words(), make_plain_second_words(),
                                             make_narrow_sample_words(), make_narrow_note_words()};

class NarrowTrack {
public:
    NarrowTrack(const ModuleBytes& file, const ThePlayerTracks& tracks, std::size_t track,
                std::size_t& last_row)
        : file_(file), tracks_(tracks), track_(track), last_row_(last_row) {}

    // False where the track reads past the file's end, refers before its
    // start or holds a note past the row.
    bool decode(std::size_t at) {
        if (at <= file_.size && file_.size - at >= kTrackReach) {
            if (tracks_.may_hold_spill(track_)) {
                decode_held<false>(file_.data + at);
            } else {
                decode_held<true>(file_.data + at);
            }
            return !damaged_;
        }
        std::size_t row = 0;
        if (decode_while_held(at, row)) {
            return !damaged_;
        }
        ThePlayerReader in{file_.data, file_.size, at};
        while (row <= last_row_) {
            const unsigned first = in.next();
            if (first == kEmptyRow) {
                ++row;
                continue;
            }
            if (first != kEmptyRowsOrReference) {
                if (event(in, first, true, row)) {
                    break;
                }
                continue;
            }
            const unsigned second = in.next();
            if (second < kReferenceFrom) {
                row += second + 1;
                continue;
            }
            unsigned lines = second - kReferenceFrom;
            std::size_t back = in.next();
            if (lines >= kFarReference) {
                lines -= kFarReference;
                back = (back << 8) | in.next();
            }
            if (back > in.at) {
                damaged_ = true;
                break;
            }
            if (referred(in.at - back, lines, row)) {
                break;
            }
        }
        return !damaged_ && !in.past_the_end;
    }

private:
    // The place a run of events leaves: the next event, the next row's
    // cell.
    struct Place {
        const std::uint8_t* in;
        std::uint8_t* out;
    };

    // The most frequent events, each one row: empty rows, notes with a
    // sample and no command, and events of three bytes without a count
    // whose command is of no consequence; from `in`, written a row apart
    // from `out` up to `stop` (none where `out` is there; `stop` a row at
    // least into the column), the file holding them all, their cell words
    // OR'd into `words`. One lookup by the first byte tells them, another
    // by the second the command. `kClear`: the track's cells are clear, a
    // note's stored whole.
    template <bool kClear>
    static Place plain_pairs(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* stop,
                             std::uint32_t& words) {
        // Two rows a step, one test of the rows left for both.
        for (const std::uint8_t* const last = stop - kRowBytes; out < last; out += 2 * kRowBytes) {
            if (!plain_event<kClear>(in, out, words)) {
                return {in, out};
            }
            if (!plain_event<kClear>(in, out + kRowBytes, words)) {
                return {in, out + kRowBytes};
            }
        }
        if (out < stop && plain_event<kClear>(in, out, words)) {
            out += kRowBytes;
        }
        return {in, out};
    }

    // plain_pairs() out of line, its loop with the registers to itself.
    template <bool kClear>
    ZRVN_OUT_OF_LINE static Place plain_run(const std::uint8_t* in, std::uint8_t* out,
                                            const std::uint8_t* stop, std::uint32_t& seen) {
        std::uint32_t words = 0;
        const Place run = plain_pairs<kClear>(in, out, stop, words);
        seen |= words;
        return run;
    }

    // plain_run() on, through the references whose events are all of its
    // kinds and end by `stop`, the file holding the track's reach
    // (decode_held()). It stops at the first other event, or at a
    // reference left to its caller, whose cells it may have written as the
    // caller writes them again.
    template <bool kClear>
    ZRVN_OUT_OF_LINE static Place plain_run_and_references(const std::uint8_t* data,
                                                           const std::uint8_t* in,
                                                           std::uint8_t* out,
                                                           const std::uint8_t* stop,
                                                           std::uint32_t& seen) {
        std::uint32_t words = 0;
        for (;;) {
            const Place run = plain_pairs<kClear>(in, out, stop, words);
            // The file holds the byte after the next event's first (within
            // the track's reach), whatever the run stopped at.
            const unsigned second = run.in[1];
            if (run.out >= stop || run.in[0] != kEmptyRowsOrReference || second < kReferenceFrom) {
                seen |= words;
                return run;
            }
            std::size_t lines = second - kReferenceFrom;
            std::size_t back = run.in[2];
            in = run.in + 3;
            if (lines >= kFarReference) {
                lines -= kFarReference;
                back = (back << 8) | run.in[3];
                ++in;
            }
            if (static_cast<std::size_t>(stop - run.out) / kRowBytes <= lines ||
                back > static_cast<std::size_t>(in - data)) {
                seen |= words;
                return run;
            }
            const std::uint8_t* from = in - back;
            out = run.out;
            for (std::uint8_t* const end = out + kRowBytes * (lines + 1); out < end;
                 out += kRowBytes) {
                if (!plain_event<kClear>(from, out, words)) {
                    seen |= words;
                    return run;
                }
            }
        }
    }

    // One of plain_run()'s events at `in`, its cell at `out`: false, `in`
    // left, where it is none of them.
    template <bool kClear>
    static bool plain_event(const std::uint8_t*& in, std::uint8_t* out, std::uint32_t& words) {
        const std::uint32_t entry = kNarrowWords.first[in[0]];
        if (entry >= kNoteSampleEntry) {
            const unsigned second = in[1];
            const std::uint32_t word =
                kNarrowWords.note[(entry ^ kNoteSampleEntry) | (second >> 5)] |
                kNarrowWords.sample[second];
            words |= word;
            store_cell_word(out, kClear ? word : (load_cell_word(out) & ~kAllButParameter) | word);
            in += 2;
            return true;
        }
        if (entry <= kLastPlainWord) {
            const std::uint32_t parts = entry | kNarrowWords.second[in[1]];
            if (ZRVN_SELDOM(parts > kLastPlainWord)) {
                return false;
            }
            const std::uint32_t word = parts | (std::uint32_t{in[2]} << 24);
            words |= word;
            store_cell_word(out, word);
            in += 3;
            return true;
        }
        if (entry == kEmptyRowEntry) {
            ++in;
            return true;
        }
        return false;
    }

    [[nodiscard]] static std::size_t row_of(const std::uint8_t* out, const std::uint8_t* column) {
        return static_cast<std::size_t>(out - column) / kRowBytes;
    }

    // The whole track from `in`, which the file holds for kTrackReach
    // bytes: no read needs a test. The rest of the events, seldom met,
    // one at a time between runs of the frequent ones.
    template <bool kClear>
    ZRVN_OUT_OF_LINE void decode_held(const std::uint8_t* in) {
        const std::uint8_t* const data = file_.data;
        std::uint8_t* const column = tracks_.column(track_);
        const std::size_t last = last_row_;
        std::uint8_t* const out_end = column + kRowBytes * (last + 1);
        std::uint8_t* out = column;
        std::uint32_t seen = 0;
        while (out < out_end) {
            const Place run = plain_run_and_references<kClear>(data, in, out, out_end, seen);
            in = run.in;
            if (run.out >= out_end) {
                break;
            }
            std::size_t row = row_of(run.out, column);
            const unsigned first = in[0];
            const unsigned second = in[1];
            if (first != kEmptyRowsOrReference) {
                const unsigned length = held_event<true>(in, column, row, seen);
                if (ZRVN_SELDOM(length == 0)) {
                    break;
                }
                in += length;
            } else if (second < kReferenceFrom) {
                row += second + 1;
                in += 2;
            } else {
                unsigned lines = second - kReferenceFrom;
                std::size_t back = in[2];
                in += 3;
                if (lines >= kFarReference) {
                    lines -= kFarReference;
                    back = (back << 8) | in[0];
                    ++in;
                }
                if (ZRVN_SELDOM(back > static_cast<std::size_t>(in - data))) {
                    damaged_ = true;
                    break;
                }
                row = referred_held<kClear>(in - back, lines, row, last, column, seen);
                if (row == kTrackEnded) {
                    break;
                }
            }
            out = column + kRowBytes * std::min(row, last + 1);
        }
        damaged_ = damaged_ || (seen & kPastTheRow) != 0;
    }

    // A row past any: the track ended by a break or a jump.
    static constexpr std::size_t kTrackEnded = ~std::size_t{0};

    // The row after the `lines` + 1 events from `from` at `row` on, as far
    // as row `last`, the file holding them; kTrackEnded where one ends the
    // track. The frequent ones in runs, each one row and one line; after
    // one of more rows the lines end that much later. `column` and `seen`
    // are decode_held()'s.
    template <bool kClear>
    std::size_t referred_held(const std::uint8_t* from, unsigned lines, std::size_t row,
                              std::size_t last, std::uint8_t* const column, std::uint32_t& seen) {
        std::size_t lines_end = row + lines + 1;
        std::size_t stop = std::min(lines_end, last + 1);
        while (row < stop) {
            const Place run =
                plain_run<kClear>(from, column + kRowBytes * row, column + kRowBytes * stop, seen);
            from = run.in;
            row = row_of(run.out, column);
            if (row >= stop) {
                break;
            }
            const std::size_t before = row;
            if (from[0] == kEmptyRowsOrReference) {
                row += (from[1] < kReferenceFrom ? from[1] : 0) + 1;
                from += 2;
            } else {
                const unsigned length = held_event<false>(from, column, row, seen);
                if (length == 0) {
                    return kTrackEnded;
                }
                from += length;
            }
            lines_end += row - before - 1;
            stop = std::min(lines_end, last + 1);
        }
        return row;
    }

    struct Referred {
        std::size_t row;
        std::uint32_t seen;
        bool ended;
    };

    // An event of 6.1a is four bytes at most: while the file holds four
    // bytes past an event, its bytes are read without a test each. True
    // where the track is done; false where the file's end is near, left to
    // the careful way from `at` and `row`. The bounds and the row in locals:
    // a cell written could alias them.
    ZRVN_OUT_OF_LINE bool decode_while_held(std::size_t& at_left, std::size_t& row_left) {
        const std::uint8_t* const data = file_.data;
        const std::size_t size = file_.size;
        std::uint8_t* const column = tracks_.column(track_);
        std::size_t at = at_left;
        std::size_t row = 0;
        std::uint32_t seen = 0;
        bool done = true;
        const std::size_t last = last_row_;
        const bool clear = !tracks_.may_hold_spill(track_);
        while (row <= last) {
            if (ZRVN_SELDOM(at > size || size - at < kLongestEvent)) {
                done = false;
                break;
            }
            const std::uint8_t* const in_last = data + size - kLongestEvent;
            at = static_cast<std::size_t>(
                (clear ? plain_events<true>(data + at, in_last, column, row, last + 1, seen)
                       : plain_events<false>(data + at, in_last, column, row, last + 1, seen)) -
                data);
            if (row > last) {
                break;
            }
            if (ZRVN_SELDOM(size - at < kLongestEvent)) {
                done = false;
                break;
            }
            const std::uint8_t* const in = data + at;
            const unsigned first = in[0];
            if (first == kEmptyRow) {
                ++at;
                ++row;
                continue;
            }
            if (first != kEmptyRowsOrReference) {
                const unsigned length = held_event<true>(in, column, row, seen);
                if (ZRVN_SELDOM(length == 0)) {
                    break;
                }
                at += length;
                continue;
            }
            const unsigned second = in[1];
            if (second < kReferenceFrom) {
                at += 2;
                row += second + 1;
                continue;
            }
            unsigned lines = second - kReferenceFrom;
            std::size_t back = in[2];
            at += 3;
            if (lines >= kFarReference) {
                lines -= kFarReference;
                back = (back << 8) | in[3];
                ++at;
            }
            if (back > at) {
                damaged_ = true;
                break;
            }
            const Referred referred = referred_while_held(at - back, lines, row, last, clear);
            row = referred.row;
            seen |= referred.seen;
            if (referred.ended) {
                break;
            }
        }
        damaged_ = damaged_ || (seen & kPastTheRow) != 0;
        at_left = at;
        row_left = row;
        return done;
    }

    // plain_run() while the file holds four bytes past an event (to
    // `in_last`) and rows are left before `row_stop`; `row` is left on the
    // first row not written.
    template <bool kClear>
    static const std::uint8_t* plain_events(const std::uint8_t* in,
                                            const std::uint8_t* const in_last,
                                            std::uint8_t* const column, std::size_t& row,
                                            std::size_t row_stop, std::uint32_t& seen) {
        // An event here is three bytes at most: as many as the file holds
        // to `in_last` need no test of `in` each.
        const std::size_t held = static_cast<std::size_t>(in_last - in) / 3 + 1;
        const Place run =
            plain_run<kClear>(in, column + kRowBytes * row,
                              column + kRowBytes * std::min(row_stop, row + held), seen);
        row = static_cast<std::size_t>(run.out - column) / kRowBytes;
        return run.in;
    }

    // The event at `in`, whose four bytes the file holds, at `row` (at
    // most row 63): its length, 0 where it ends the track; `row` left on
    // the next event's, the cell words OR'd into `seen`.
    template <bool kOuter>
    unsigned held_event(const std::uint8_t* in, std::uint8_t* column, std::size_t& row,
                        std::uint32_t& seen) {
        const unsigned first = in[0];
        const unsigned second = in[1];
        std::uint8_t* const out = column + kRowBytes * row;
        const bool counted = (first & kCounted) != 0;
        if ((first & kKindBits) == kNoCommand) {
            const std::uint32_t word = kNarrowWords.note[((first & 0x0F) << 3) | (second >> 5)] |
                                       (second & 0x10) | (((second << 4) & 0xF0) << 16);
            seen |= word;
            store_cell_word(out, (load_cell_word(out) & ~kAllButParameter) | word);
            if (!counted) {
                ++row;
                return 2;
            }
            count_rows(in[2], word, kAllButParameter, row);
            return 3;
        }
        if ((first & kKindBits) == kNoNote) {
            const unsigned command = first & 0x0F;
            const std::uint32_t word =
                ((command == 0x8 ? 0 : command) << 16) | (slide_parameter(command, second) << 24);
            store_cell_word(out, (load_cell_word(out) & ~kCommandAndParameter) | word);
            if (ZRVN_SELDOM(ends_track(command))) {
                last_row_ = row;
                return 0;
            }
            if (!counted) {
                ++row;
                return 2;
            }
            count_rows(in[2], word, kCommandAndParameter, row);
            return 3;
        }
        const unsigned note_byte = first & 0x7F;
        const unsigned command = second & 0x0F;
        unsigned parameter = slide_parameter(command, in[2]);
        const std::uint32_t cell = kNarrowWords.note[note_byte >> 1] | ((note_byte & 1U) << 4) |
                                   (command_byte(second) << 16);
        seen |= cell;
        store_cell_word(out, cell | (parameter << 24));
        if (ZRVN_SELDOM((kOuter || counted) && ends_track(command))) {
            last_row_ = row;
            return 0;
        }
        if (!counted) {
            ++row;
            return 3;
        }
        const unsigned count = in[3];
        if (count < kCounted) {
            row += count + 1;
            return 4;
        }
        const unsigned repeated_command = command_byte(second) & 0x0F;
        for (unsigned times = count - kCounted; times != 0; --times) {
            parameter = slide_parameter(repeated_command, parameter);
            put(++row, cell | (parameter << 24), 0xFFFFFFFFU);
        }
        ++row;
        return 4;
    }

    // referred() while the file holds four bytes past each event; what is
    // left, if anything, the careful way. `clear` as plain_events() takes
    // it.
    Referred referred_while_held(std::size_t from, unsigned lines, std::size_t row,
                                 std::size_t last, bool clear) {
        const std::uint8_t* const data = file_.data;
        const std::size_t size = file_.size;
        std::uint8_t* const column = tracks_.column(track_);
        std::uint32_t seen = 0;
        for (unsigned line = 0; line <= lines && row <= last; ++line) {
            if (ZRVN_SELDOM(from > size || size - from < kLongestEvent)) {
                const bool ended = referred(from, lines - line, row);
                return {row, seen, ended};
            }
            const std::size_t row_before = row;
            const std::size_t row_stop = std::min<std::size_t>(last + 1, row + (lines - line) + 1);
            const std::uint8_t* const in_last = data + size - kLongestEvent;
            from = static_cast<std::size_t>(
                (clear ? plain_events<true>(data + from, in_last, column, row, row_stop, seen)
                       : plain_events<false>(data + from, in_last, column, row, row_stop, seen)) -
                data);
            line += static_cast<unsigned>(row - row_before);
            if (line > lines || row > last) {
                break;
            }
            if (ZRVN_SELDOM(size - from < kLongestEvent)) {
                const bool ended = referred(from, lines - line, row);
                return {row, seen, ended};
            }
            const std::uint8_t* const in = data + from;
            const unsigned first = in[0];
            if (first == kEmptyRow) {
                ++from;
                ++row;
            } else if (first == kEmptyRowsOrReference) {
                const unsigned second = in[1];
                from += 2;
                row += (second < kReferenceFrom ? second : 0) + 1;
            } else {
                const unsigned length = held_event<false>(in, column, row, seen);
                if (length == 0) {
                    return {row, seen, true};
                }
                from += length;
            }
        }
        return {row, seen, false};
    }

    void put(std::size_t row, std::uint32_t word, std::uint32_t mask) const {
        tracks_.put(track_, row, word, mask);
    }

    std::uint32_t note(unsigned index) {
        damaged_ = damaged_ || index >= kNoteIndices;
        return note_word(index);
    }

    // The rows after `row` an event's count names: skipped, or `word`
    // repeated (libxmp 4.5.0 bounds the repeats by nothing, past row 63
    // into the next track's slot). `row` left on the next event's.
    void count_rows(unsigned count, std::uint32_t word, std::uint32_t mask, std::size_t& row) {
        if (count < kCounted) {
            row += count + 1;
            return;
        }
        for (unsigned times = count - kCounted; times != 0; --times) {
            put(++row, word, mask);
        }
        ++row;
    }

    // An event whose first byte is `first`, at `row`; `row` left on the
    // next event's. True where it ends the track: a break or a jump, which
    // an event of three bytes referred to does not.
    bool event(ThePlayerReader& in, unsigned first, bool outer, std::size_t& row) {
        const unsigned second = in.next();
        if ((first & kKindBits) == kNoCommand) {
            const std::uint32_t word = note(((first & 0x0F) << 3) | (second >> 5)) |
                                       (second & 0x10) | (((second << 4) & 0xF0) << 16);
            put(row, word, kAllButParameter);
            if ((first & kCounted) != 0) {
                count_rows(in.next(), word, kAllButParameter, row);
            } else {
                ++row;
            }
            return false;
        }
        if ((first & kKindBits) == kNoNote) {
            const unsigned command = first & 0x0F;
            const std::uint32_t word =
                ((command == 0x8 ? 0 : command) << 16) | (slide_parameter(command, second) << 24);
            put(row, word, kCommandAndParameter);
            if (ends_track(command)) {
                last_row_ = row;
                return true;
            }
            if ((first & kCounted) != 0) {
                count_rows(in.next(), word, kCommandAndParameter, row);
            } else {
                ++row;
            }
            return false;
        }
        const unsigned third = in.next();
        const unsigned note_byte = first & 0x7F;
        const unsigned command = second & 0x0F;
        unsigned parameter = slide_parameter(command, third);
        const std::uint32_t cell =
            note(note_byte >> 1) | ((note_byte & 1U) << 4) | (command_byte(second) << 16);
        put(row, cell | (parameter << 24), 0xFFFFFFFFU);
        if ((outer || (first & kCounted) != 0) && ends_track(command)) {
            last_row_ = row;
            return true;
        }
        if ((first & kCounted) == 0) {
            ++row;
            return false;
        }
        const unsigned count = in.next();
        if (count < kCounted) {
            row += count + 1;
            return false;
        }
        // Each repeat converts the slide's parameter again, as libxmp does:
        // a speed from 8 up comes out 0 from the second row on.
        const unsigned repeated_command = command_byte(second) & 0x0F;
        for (unsigned times = count - kCounted; times != 0; --times) {
            parameter = slide_parameter(repeated_command, parameter);
            put(++row, cell | (parameter << 24), 0xFFFFFFFFU);
        }
        ++row;
        return false;
    }

    // The `lines` + 1 events from `from`, at `row` on, as far as the
    // pattern's last row: no reference among them, and 0xFF with a byte
    // from 0x40 up one empty row. True where one ends the track.
    bool referred(std::size_t from, unsigned lines, std::size_t& row) {
        ThePlayerReader in{file_.data, file_.size, from};
        bool ended = false;
        for (unsigned line = 0; line <= lines && row <= last_row_ && !ended; ++line) {
            const unsigned first = in.next();
            if (first == kEmptyRow) {
                ++row;
            } else if (first == kEmptyRowsOrReference) {
                const unsigned second = in.next();
                row += (second < kReferenceFrom ? second : 0) + 1;
            } else {
                ended = event(in, first, false, row);
            }
        }
        damaged_ = damaged_ || in.past_the_end;
        return ended;
    }

    const ModuleBytes& file_;
    const ThePlayerTracks& tracks_;
    std::size_t track_;
    std::size_t& last_row_;
    bool damaged_ = false;
};

// The probe's view of an event by its first byte: its length, the bits
// of its second byte that name the sample, and which limit they are held
// to (below). 0xFF and a second byte of 0x80 to 0xBF is read as a note and
// a sample with a count, as libxmp reads it; with another second byte its
// length is by that byte's top bits.
//
// The limits: none; the sample number in the low five bits; the sample's
// low half in the high four, its bit 4 clear or set by the first byte.
enum NarrowLimit : std::uint8_t { kAnySample, kLowFive, kHighHalf, kHighHalfAndBit4 };

// Three tables, not one of records: each field a load of its own, none
// unpacked in the probe's loop.
struct NarrowShapes {
    std::array<std::uint8_t, 256> length;
    std::array<std::uint8_t, 256> mask;
    std::array<std::uint8_t, 256> limit;
};

constexpr NarrowShapes make_narrow_shapes() {
    NarrowShapes shapes{};
    for (unsigned first = 0; first < 256; ++first) {
        const unsigned count = (first & kCounted) != 0 ? 1 : 0;
        unsigned length = 3 + count;
        unsigned mask = 0xF0;
        unsigned limit = (first & 1U) != 0 ? kHighHalfAndBit4 : kHighHalf;
        if (first == kEmptyRow) {
            length = 1;
            mask = 0;
            limit = kAnySample;
        } else if ((first & kKindBits) == kNoCommand) {
            length = 2 + count;
            mask = kSampleBits;
            limit = kLowFive;
        } else if ((first & kKindBits) == kNoNote) {
            length = 2 + count;
            mask = 0;
            limit = kAnySample;
        }
        shapes.length[first] = static_cast<std::uint8_t>(length);
        shapes.mask[first] = static_cast<std::uint8_t>(mask);
        shapes.limit[first] = static_cast<std::uint8_t>(limit);
    }
    return shapes;
}

inline constexpr NarrowShapes kNarrowShapes = make_narrow_shapes();
constexpr std::array<std::uint8_t, 4> kReferenceLengths = {2, 3, 3, 4};

bool is_the_player61a_module(ModuleInFile& module) {
    return is_the_player_module(module, ThePlayerVersion::k61a);
}

bool rebuild_the_player61a(const ModuleBytes& file, UnpackedBytes& bytes) {
    return rebuild_the_player(file, bytes, ThePlayerVersion::k61a);
}

// 6.1a's events from `at` to `end` one at a time, the file holding a byte
// past `end`.
bool are_events_one_by_one(const std::uint8_t* data, std::size_t at, std::size_t end,
                           unsigned samples) {
    // The highest masked second byte each limit lets pass: the sample's
    // low half in the high four bits names samples 16 up with bit 4 set.
    const int high = static_cast<int>(16 * samples + 15);
    const int limits[] = {0xFF, static_cast<int>(samples), std::min(high, 0xFF), high - 0x100};
    while (at < end) {
        const unsigned first = data[at];
        const unsigned second = data[at + 1];
        if (first == kEmptyRowsOrReference && (second & 0xC0) != 0x80) {
            at += kReferenceLengths[second >> 6];
            continue;
        }
        if (ZRVN_SELDOM(static_cast<int>(second & kNarrowShapes.mask[first]) >
                        limits[kNarrowShapes.limit[first]])) {
            return false;
        }
        at += kNarrowShapes.length[first];
    }
    return true;
}

#if ZRVN_X86_VECTORS

// 32 bytes a step, each taken for an event's first: its length and
// whether its sample fails, as are_events_one_by_one() finds them; a
// failing event's length kFailStep more, which takes the walk from event to
// event past the step at once. The file holds a byte past `end`, each
// step's 33rd.
constexpr std::size_t kWindow = 32;
constexpr std::uint8_t kFailStep = 0x40;

// A table of sixteen bytes in each 128-bit half: a byte lookup looks up
// within its half.
ZRVN_AVX2 inline __m256i in_both_halves(__m128i table) {
    return _mm256_broadcastsi128_si256(table);
}

ZRVN_AVX2 bool are_events_a_window_at_a_time(const std::uint8_t* data, std::size_t at,
                                             std::size_t end, unsigned samples) {
    // By the high half: a count (bit 7) adds a byte; a note and a sample
    // (7) or a command alone (6) is two bytes, else three. 0x7F and 0xFF
    // are set apart: an empty row one byte, 0xFF by its second's top bits.
    const __m256i length_by_high =
        in_both_halves(_mm_setr_epi8(3, 3, 3, 3, 3, 3, 2, 2, 4, 4, 4, 4, 4, 4, 3, 3));
    const __m256i note_by_high =
        in_both_halves(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, -1));
    const __m256i command_by_high =
        in_both_halves(_mm_setr_epi8(0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, -1, 0));
    const __m256i reference_change =
        in_both_halves(_mm_setr_epi8(-1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m256i low_half = _mm256_set1_epi8(0x0F);
    const __m256i most = _mm256_set1_epi8(static_cast<char>(samples));
    // The lengths, and past them zeros where the walk stays once it leaves
    // the step: four events a turn, one test.
    alignas(kWindow) std::uint8_t lengths[kWindow + kFailStep + kWindow + kLongestEvent] = {};
    while (at < end && end - at >= kWindow) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 1));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(first, 4), low_half);
        const __m256i empty = _mm256_cmpeq_epi8(first, _mm256_set1_epi8(0x7F));
        const __m256i marker = _mm256_cmpeq_epi8(first, _mm256_set1_epi8(-1));
        const __m256i top_bits =
            _mm256_and_si256(_mm256_srli_epi16(second, 6), _mm256_set1_epi8(3));
        __m256i length = _mm256_add_epi8(_mm256_shuffle_epi8(length_by_high, high), empty);
        length = _mm256_add_epi8(
            length, _mm256_and_si256(_mm256_shuffle_epi8(reference_change, top_bits), marker));
        // No sample tested: a command alone, an empty row, 0xFF but with a
        // second byte of 0x80 to 0xBF (a note and a sample with a count).
        const __m256i counted_note =
            _mm256_cmpeq_epi8(_mm256_and_si256(second, _mm256_set1_epi8(static_cast<char>(0xC0))),
                              _mm256_set1_epi8(static_cast<char>(0x80)));
        const __m256i untested =
            _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(command_by_high, high), empty),
                            _mm256_andnot_si256(counted_note, marker));
        // A note and a sample: the low five bits; an event of three bytes
        // or four: the sample's bit 4 in the first byte's bit 0, its low
        // half in the second's high one.
        const __m256i three_bytes_sample =
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(second, 4), low_half),
                            _mm256_and_si256(_mm256_slli_epi16(first, 4), _mm256_set1_epi8(0x10)));
        const __m256i sample =
            _mm256_blendv_epi8(three_bytes_sample, _mm256_and_si256(second, _mm256_set1_epi8(0x1F)),
                               _mm256_shuffle_epi8(note_by_high, high));
        const __m256i fails = _mm256_andnot_si256(untested, _mm256_cmpgt_epi8(sample, most));
        length = _mm256_or_si256(
            length, _mm256_and_si256(fails, _mm256_set1_epi8(static_cast<char>(kFailStep))));
        _mm256_store_si256(reinterpret_cast<__m256i*>(lengths), length);
        std::size_t next = 0;
        do {
            next += lengths[next];
            next += lengths[next];
            next += lengths[next];
            next += lengths[next];
        } while (next < kWindow);
        if (ZRVN_SELDOM(next >= kFailStep)) {
            return false;
        }
        at += next;
    }
    return are_events_one_by_one(data, at, end, samples);
}

#endif

}  // namespace

bool are_the_player61a_events(const std::uint8_t* data, std::size_t at, std::size_t end,
                              unsigned samples) {
#if ZRVN_X86_VECTORS
    if (has_avx2()) {
        return are_events_a_window_at_a_time(data, at, end, samples);
    }
#endif
    return are_events_one_by_one(data, at, end, samples);
}

bool decode_the_player61a_pattern(const ModuleBytes& file, const ThePlayerLayout& layout,
                                  std::size_t pattern, const ThePlayerTracks& tracks) {
    std::size_t last_row = kRowsPerPattern - 1;
    for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
        const std::size_t offset =
            big_endian_16(file.data + layout.track_offsets +
                          2 * std::size_t{kStandardChannels} * pattern + 2 * channel);
        NarrowTrack track(file, tracks, kStandardChannels * pattern + channel, last_row);
        if (!track.decode(layout.tracks + offset)) {
            return false;
        }
    }
    return true;
}

const FormatEntry kThePlayer61a =
    packed_mod_entry(is_the_player61a_module, kIsThePlayer61a, rebuild_the_player61a);

}  // namespace zrvn
