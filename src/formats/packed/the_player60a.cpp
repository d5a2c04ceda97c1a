#include "formats/packed/the_player60a.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "bytes/processor.hpp"
#include "formats/packed/cell_words.hpp"
#include "formats/packed/the_player.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

constexpr std::size_t kPatternsAt = 2;
constexpr std::size_t kSamplesAt = 3;
constexpr std::size_t kRecordsAt = 4;
constexpr unsigned kDeltaBit = 0x80;
constexpr unsigned kPackedBit = 0x40;
constexpr unsigned kSampleCountBits = 0x3F;
// libxmp keeps the finetune byte's low six bits; bit 6 marks a packed
// sample.
constexpr unsigned kFinetuneBits = 0x3F;
// A record: the length in words, the finetune, the volume, the loop start
// in words (0xFFFF: none; a loop runs to the sample's end).
constexpr std::size_t kRecordSize = 6;
constexpr std::size_t kFinetuneInRecord = 2;
constexpr std::size_t kVolumeInRecord = 3;
constexpr std::size_t kLoopStartInRecord = 4;
constexpr unsigned kNoLoop = 0xFFFF;
// A length from here up names an earlier sample, 0xFFFF less its index,
// whose data it shares.
constexpr unsigned kSharedFrom = 0xFFE0;
constexpr unsigned kSharedInRebuild = 0xFF01;
constexpr std::size_t kTrackOffsetsSize = 2 * static_cast<std::size_t>(kStandardChannels);
constexpr unsigned kSongEnd = 0xFF;
constexpr std::size_t kLongestSong = 128;
constexpr unsigned kMostPatterns = 0x7F;
constexpr std::uint8_t kRestart = 0x7F;
// The pattern data's slot rows a track of 5.0a and 6.0a has in libxmp.
constexpr unsigned kWideSlotRows = 128;
constexpr std::size_t kRowBytes = kThePlayerRowBytes;
constexpr std::size_t kTrackReach = kThePlayerTrackReach;

constexpr std::size_t records_end(std::size_t samples) {
    return kRecordsAt + kRecordSize * samples;
}

bool has_sane_records(const ModuleBytes& head, unsigned samples) {
    for (std::size_t sample = 0; sample < samples; ++sample) {
        const std::uint8_t* record = head.data + kRecordsAt + kRecordSize * sample;
        if (record[kVolumeInRecord] > kLoudestVolume ||
            record[kFinetuneInRecord] > kHighestFinetuneByte) {
            return false;
        }
    }
    for (std::size_t sample = 0; sample < samples; ++sample) {
        const std::uint8_t* record = head.data + kRecordsAt + kRecordSize * sample;
        const unsigned length = big_endian_16(record);
        const unsigned start = big_endian_16(record + kLoopStartInRecord);
        if (length == 0 || (length > kWordLimit && length < kSharedFrom) ||
            (start != kNoLoop && start >= length) ||
            (length >= kSharedFrom && 0xFFFF - length > samples)) {
            return false;
        }
    }
    return true;
}

// By an event's first byte, what its second adds to the test of the
// sample number: a note byte (to 0x49) its sample's bit 4 as 256, so that
// the two bytes weigh 16 times the sample number and less than 16 more;
// a byte past the notes fails whatever follows it, one from 0x80 up (four
// bytes, no sample tested) passes.
constexpr std::int16_t kFailsAlways = 0x4000;
constexpr std::int16_t kPassesAlways = -0x4000;

constexpr std::array<std::int16_t, 256> make_first_byte_weights() {
    constexpr unsigned kHighestNoteByte = 0x49;
    std::array<std::int16_t, 256> weights{};
    for (unsigned first = 0; first < weights.size(); ++first) {
        weights[first] = first >= 0x80              ? kPassesAlways
                         : first > kHighestNoteByte ? kFailsAlways
                                                    : static_cast<std::int16_t>((first & 1U) << 8);
    }
    return weights;
}

inline constexpr std::array<std::int16_t, 256> kFirstByteWeights = make_first_byte_weights();

// 5.0a's and 6.0a's events from `at` to `end`: a first byte below 0x80 is
// a note of the row and a sample number of the file's, three bytes; one
// from 0x80 up four. The file holds a byte past `end`: each event's second
// byte is read, one lookup and one test an event.
bool are_events_one_by_one(const std::uint8_t* data, std::size_t at, std::size_t end,
                           unsigned samples) {
    const int most = static_cast<int>(16 * samples + 15);
    while (at < end) {
        const unsigned first = data[at];
        if (ZRVN_SELDOM(kFirstByteWeights[first] + data[at + 1] > most)) {
            return false;
        }
        at += 3 + (first >> 7);
    }
    return true;
}

#if ZRVN_X86_VECTORS

// The events at `at` read as if five plain ones followed: each 16-bit
// lane the first byte above the second. The three lanes past them are 0,
// a plain event that passes.
constexpr std::size_t kEventsAStep = 5;
constexpr std::size_t kStepBytes = 3 * kEventsAStep;

// The bytes from `at` on, which an event of four bytes stops: by the
// movemask bit of the first such event's lane (2 x lane + 1), the plain
// events before it and that event; 11, the fifth lane's, five plain ones.
constexpr std::array<std::uint8_t, 12> make_step_bytes() {
    std::array<std::uint8_t, 12> bytes{};
    for (std::size_t lane = 0; lane <= kEventsAStep; ++lane) {
        bytes[2 * lane + 1] = static_cast<std::uint8_t>(3 * lane + (lane < kEventsAStep ? 4 : 0));
    }
    return bytes;
}

inline constexpr std::array<std::uint8_t, 12> kStepBytesByBit = make_step_bytes();

// Five events a step while all of them start before `end`: a lane fails
// where its first byte is 0x4A to 0x7F or its bit 0 and the second byte
// pass 16 times the last sample and 15 (bit 7 kept, so that no lane of
// four bytes fails); a lane's fail sets its even movemask bit, a lane of
// four bytes its odd one, so the lowest bit set tells which comes first.
// The rest one by one.
ZRVN_SSSE3 bool are_events_five_at_a_time(const std::uint8_t* data, std::size_t at, std::size_t end,
                                          unsigned samples) {
    const __m128i pairs = _mm_setr_epi8(1, 0, 4, 3, 7, 6, 10, 9, 13, 12, -1, -1, -1, -1, -1, -1);
    const __m128i sample_bits = _mm_set1_epi16(static_cast<std::int16_t>(0x81FF));
    const __m128i most = _mm_set1_epi16(static_cast<std::int16_t>(16 * samples + 15));
    const __m128i highest_note = _mm_set1_epi16(0x49FF);
    constexpr unsigned kHighBytes = 0x2AA;  // the first bytes' bits of five lanes
    constexpr unsigned kPastTheLanes = 1U << (2 * kEventsAStep + 1);
    if (at >= end || end - at < kStepBytes) {
        return are_events_one_by_one(data, at, end, samples);
    }
    for (const std::size_t last = end - kStepBytes; at <= last;) {
        const __m128i words =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), pairs);
        const __m128i fails = _mm_or_si128(_mm_cmpgt_epi16(_mm_and_si128(words, sample_bits), most),
                                           _mm_cmpgt_epi16(words, highest_note));
        const unsigned stops = (static_cast<unsigned>(_mm_movemask_epi8(words)) & kHighBytes) |
                               kPastTheLanes | static_cast<unsigned>(_mm_movemask_epi8(fails));
        const auto bit = static_cast<unsigned>(__builtin_ctz(stops));
        if (ZRVN_SELDOM((bit & 1U) == 0)) {
            return false;
        }
        at += kStepBytesByBit[bit];
    }
    return are_events_one_by_one(data, at, end, samples);
}

#endif

bool are_events(const std::uint8_t* data, std::size_t at, std::size_t end, unsigned samples) {
#if ZRVN_X86_VECTORS
    if (has_ssse3()) {
        return are_events_five_at_a_time(data, at, end, samples);
    }
#endif
    return are_events_one_by_one(data, at, end, samples);
}

// The song's length (1..127), 0 where its numbers are none of the
// version's patterns or it passes the sample data.
std::size_t song_length(const ModuleBytes& head, std::size_t song, std::size_t sample_data,
                        unsigned patterns, ThePlayerVersion version) {
    std::size_t length = 0;
    if (version == ThePlayerVersion::k61a) {
        for (; length < kLongestSong; ++length) {
            if (song + length >= sample_data) {
                return 0;
            }
            const unsigned pattern = head.data[song + length];
            if (pattern == kSongEnd) {
                break;
            }
            if (pattern > patterns - 1) {
                return 0;
            }
        }
        return length < kLongestSong ? length : 0;
    }
    for (; length < kLongestSong; ++length) {
        const unsigned pattern = head.data[song + length];
        if (pattern == kSongEnd) {
            break;
        }
        const bool named = version == ThePlayerVersion::k60a
                               ? pattern <= patterns - 1
                               : (pattern & 1U) == 0 && pattern <= 2 * patterns;
        if (!named) {
            return 0;
        }
    }
    return song + length <= sample_data && length < kLongestSong ? length : 0;
}

// The cell word's parts by an event's first and second bytes, a top byte
// set where the event is no plain one with a command of no consequence:
// by the first byte the note and the sample's bit 4 (the byte from 0x81
// up 0xFF less its value), its top byte set from 0x80 up; by the second
// kPlainSecondWords.

constexpr std::array<std::uint32_t, 256> make_first_byte_words() {
    std::array<std::uint32_t, 256> words{};
    for (unsigned first = 0; first < words.size(); ++first) {
        const unsigned note = first > 0x80 ? 0xFF - first : first;
        words[first] =
            kNoteIndexWords[note >> 1] | ((note & 1U) << 4) | (first >= 0x80 ? kNotPlainEvent : 0);
    }
    return words;
}

inline constexpr std::array<std::uint32_t, 256> kFirstByteWords = make_first_byte_words();

// A plain event's cell word but for the parameter, above 0xFFFFFF where
// it is no plain event of no consequence. Each byte loaded on its own: an
// index taken from a loaded word costs GCC a widening move more.
inline std::uint32_t plain_event_parts(const std::uint8_t* event) {
    return kFirstByteWords[event[0]] | kPlainSecondWords[event[1]];
}

// Such an event's cell word: the parameter, b2, stays.
inline std::uint32_t with_parameter(std::uint32_t parts, const std::uint8_t* event) {
    return parts | (std::uint32_t{event[2]} << 24);
}

// The plain events from `in` on, at most `rows`, written a row apart from
// `out`: the rows written, which stop at the first event no plain one.
// Two a step, one test of both, the file holding four bytes a row.
inline std::size_t put_plain_events(const std::uint8_t* in, std::uint8_t* out, std::size_t rows) {
    std::size_t row = 0;
    for (; row + 2 <= rows; row += 2, in += 6, out += 2 * kRowBytes) {
        const std::uint32_t first = plain_event_parts(in);
        const std::uint32_t second = plain_event_parts(in + 3);
        if (ZRVN_SELDOM((first | second) > 0x00FFFFFFU)) {
            break;
        }
        store_cell_word(out, with_parameter(first, in));
        store_cell_word(out + kRowBytes, with_parameter(second, in + 3));
    }
    if (row < rows) {
        const std::uint32_t parts = plain_event_parts(in);
        if (parts <= 0x00FFFFFFU) {
            store_cell_word(out, with_parameter(parts, in));
            ++row;
        }
    }
    return row;
}

// Where a run of plain events stops: the next event, the next row's cell.
struct PlainRun {
    const std::uint8_t* in;
    std::uint8_t* out;
};

// The plain events from `in` on, written a row apart from `out` up to
// `stop` (none where `out` is there; `stop` a row at least into the
// column), the file holding them all: two rows a step, one test of the
// rows left for both.
inline PlainRun put_plain_pairs(const std::uint8_t* in, std::uint8_t* out,
                                const std::uint8_t* stop) {
    for (const std::uint8_t* const last = stop - kRowBytes; out < last;
         in += 6, out += 2 * kRowBytes) {
        const std::uint32_t first = plain_event_parts(in);
        if (ZRVN_SELDOM(first > 0x00FFFFFFU)) {
            return {in, out};
        }
        store_cell_word(out, with_parameter(first, in));
        const std::uint32_t second = plain_event_parts(in + 3);
        if (ZRVN_SELDOM(second > 0x00FFFFFFU)) {
            return {in + 3, out + kRowBytes};
        }
        store_cell_word(out + kRowBytes, with_parameter(second, in + 3));
    }
    if (out < stop) {
        const std::uint32_t parts = plain_event_parts(in);
        if (parts <= 0x00FFFFFFU) {
            store_cell_word(out, with_parameter(parts, in));
            return {in + 3, out + kRowBytes};
        }
    }
    return {in, out};
}

// put_plain_pairs() on, through the references whose events are all plain
// and end by `stop`: `read_whole` set where one is read. It stops at the
// first other event, or at a reference left to its caller, whose cells
// it may have written as the caller writes them again. Out of line, its
// loops have the registers to themselves.
ZRVN_OUT_OF_LINE PlainRun put_plain_run(const std::uint8_t* data, const std::uint8_t* in,
                                        std::uint8_t* out, const std::uint8_t* stop,
                                        bool& read_whole) {
    for (;;) {
        const PlainRun run = put_plain_pairs(in, out, stop);
        if (run.out >= stop || run.in[0] != 0x80) {
            return run;
        }
        const std::size_t events = std::size_t{run.in[1]} + 1;
        const std::size_t back = (std::size_t{run.in[2]} << 8) | run.in[3];
        in = run.in + 4;
        if (static_cast<std::size_t>(stop - run.out) / kRowBytes < events ||
            back > static_cast<std::size_t>(in - data)) {
            return run;
        }
        const std::uint8_t* from = in - back;
        out = run.out;
        for (std::uint8_t* const end = out + kRowBytes * events; out < end;
             from += 3, out += kRowBytes) {
            const std::uint32_t parts = plain_event_parts(from);
            if (ZRVN_SELDOM(parts > 0x00FFFFFFU)) {
                return run;
            }
            store_cell_word(out, with_parameter(parts, from));
        }
        read_whole = true;
    }
}

// Rows of a 5.0a or 6.0a track, each an event of three bytes: the note
// byte (twice the index, the sample's bit 4 in bit 0), the sample's low
// half and the command, the parameter. From 0x81 up the note byte is 0xFF
// less its value and a fourth byte follows: below 0x80 the empty rows
// after it, else 0x100 less the times the row is repeated. 0x80 refers
// back: its second byte less one the events to read again, the next two
// how far before the reference's end they begin.
class WideTrack {
public:
    WideTrack(const ModuleBytes& file, const ThePlayerTracks& tracks, std::size_t track,
              std::size_t& last_row)
        : file_(file), tracks_(tracks), track_(track), last_row_(last_row) {}

    // False where the track reads past the file's end or refers before
    // its start.
    bool decode(std::size_t at) {
        if (at <= file_.size && file_.size - at >= kTrackReach) {
            return decode_held(file_.data + at) && !past_the_end_;
        }
        std::size_t row = 0;
        if (decode_while_held(at, row)) {
            return !past_the_end_;
        }
        ThePlayerReader in{file_.data, file_.size, at};
        bool damaged = false;
        while (row <= last_row_) {
            const unsigned first = in.next();
            const unsigned second = in.next();
            const unsigned third = in.next();
            if (first > 0x80) {
                if (counted_event(first, second, third, in.next(), row)) {
                    break;
                }
            } else if (first == 0x80) {
                const std::size_t back = (std::size_t{third} << 8) | in.next();
                if (back > in.at || referred(in.at - back, second, row)) {
                    damaged = damaged || back > in.at;
                    break;
                }
            } else {
                const std::uint32_t word = event_word(first, second, third);
                tracks_.put(track_, row, word);
                if (ends_track(second & 0x0F)) {
                    last_row_ = row;
                    break;
                }
                ++row;
            }
        }
        return !damaged && !in.past_the_end && !past_the_end_;
    }

private:
    // The whole track from `in`, which the file holds for kTrackReach
    // bytes: its events, and the plain ones its references name as far as
    // row 63, need no test of a read; the rest of a reference's events the
    // careful way. False where a reference points before the file's start.
    ZRVN_OUT_OF_LINE bool decode_held(const std::uint8_t* in) {
        const std::uint8_t* const data = file_.data;
        std::uint8_t* const column = tracks_.column(track_);
        const std::size_t last = last_row_;
        std::uint8_t* const stop = column + kRowBytes * (last + 1);
        std::uint8_t* cell = column;
        // A reference read whole the fast way since the last read the
        // careful way, which clears what that one found.
        bool read_whole = false;
        while (cell < stop) {
            const PlainRun run = put_plain_run(data, in, cell, stop, read_whole);
            in = run.in;
            if (run.out >= stop) {
                break;
            }
            std::size_t row = static_cast<std::size_t>(run.out - column) / kRowBytes;
            if (in[0] != 0x80) {
                const unsigned length = held_event(in, column, row);
                if (length == 0) {
                    break;
                }
                in += length;
                cell = column + kRowBytes * std::min(row, last + 1);
                continue;
            }
            const unsigned lines = in[1];
            const std::size_t back = (std::size_t{in[2]} << 8) | in[3];
            in += 4;
            if (ZRVN_SELDOM(back > static_cast<std::size_t>(in - data))) {
                return false;
            }
            // The plain events referred to, as far as row 63; the rest, if
            // any, the careful way.
            const std::uint8_t* from = in - back;
            std::uint8_t* const referred_end =
                run.out + kRowBytes * std::min<std::size_t>(lines + 1, kRowsPerPattern - row);
            std::uint8_t* out = run.out;
            for (; out < referred_end; from += 3, out += kRowBytes) {
                const std::uint32_t parts = plain_event_parts(from);
                if (ZRVN_SELDOM(parts > 0x00FFFFFFU)) {
                    break;
                }
                store_cell_word(out, with_parameter(parts, from));
            }
            const std::size_t line = static_cast<std::size_t>(out - run.out) / kRowBytes;
            if (line > lines) {
                read_whole = true;
                cell = out;
                continue;
            }
            row += line;
            read_whole = false;
            if (referred(static_cast<std::size_t>(from - data), lines - static_cast<unsigned>(line),
                         row)) {
                break;
            }
            cell = column + kRowBytes * std::min(row, last + 1);
        }
        // As a reference read whole leaves it.
        past_the_end_ = past_the_end_ && !read_whole;
        return true;
    }

    // The event at `in`, neither plain nor a reference, at `row` (at most
    // row 63), the file holding its four bytes: its length, 0 where it
    // ends the track; `row` left on the next event's. The repeats stop at
    // row 64, where libxmp stops.
    unsigned held_event(const std::uint8_t* in, std::uint8_t* column, std::size_t& row) {
        const unsigned first = in[0];
        const unsigned second = in[1];
        const bool counted = first > 0x80;
        const std::uint32_t word = event_word(counted ? 0xFF - first : first, second, in[2]);
        put_cell_word(column + kRowBytes * row, word);
        if (ends_track(second & 0x0F)) {
            last_row_ = row;
            return 0;
        }
        if (!counted) {
            ++row;
            return 3;
        }
        const unsigned count = in[3];
        if (count < 0x80) {
            row += count + 1;
            return 4;
        }
        for (unsigned times = 0x100 - count; times != 0 && ++row < kRowsPerPattern; --times) {
            put_cell_word(column + kRowBytes * row, word);
        }
        ++row;
        return 4;
    }

    // The events of three and four bytes at `at` while the file holds four
    // bytes more, the fast way: bounds in locals (a cell written could
    // alias the file), rows 0 to 63 written straight. True where the track
    // is done; false where a reference or the file's end is left to
    // decode(), from `at` and `row`.
    bool decode_while_held(std::size_t& at_out, std::size_t& row_out) {
        // The place in locals, which the cells' byte stores could otherwise
        // alias: written back on the way out.
        std::size_t at = at_out;
        std::size_t row = row_out;
        const auto leave = [&](bool done) {
            at_out = at;
            row_out = row;
            return done;
        };
        const std::uint8_t* const data = file_.data;
        const std::size_t size = file_.size;
        std::uint8_t* const column = tracks_.column(track_);
        const std::size_t last = last_row_;
        while (row <= last) {
            // An event is four bytes at most and takes a row at least: where
            // the file holds four bytes a row left, no read needs a test.
            if (at > size || (size - at) / 4 < last + 1 - row) {
                return leave(false);
            }
            const std::size_t plain =
                put_plain_events(data + at, column + kRowBytes * row, last + 1 - row);
            at += 3 * plain;
            row += plain;
            if (row > last) {
                return leave(true);
            }
            if (data[at] == 0x80) {
                const std::size_t back = (std::size_t{data[at + 2]} << 8) | data[at + 3];
                if (back > at + 4) {
                    return leave(false);
                }
                const unsigned lines = data[at + 1];
                at += 4;
                // The plain events referred to on the way, as far as row 63;
                // what is left, if anything, the careful way.
                std::size_t from = at - back;
                const std::size_t events = std::min<std::size_t>(lines + 1, kRowsPerPattern - row);
                std::size_t line = 0;
                if ((size - from) / 4 >= events) {
                    line = put_plain_events(data + from, column + kRowBytes * row, events);
                    from += 3 * line;
                    row += line;
                }
                if (line > lines) {
                    past_the_end_ = false;  // as a reference read whole leaves it
                    continue;
                }
                std::size_t referred_row = row;
                const bool done = referred(from, lines - static_cast<unsigned>(line), referred_row);
                row = referred_row;
                if (done) {
                    return leave(true);
                }
                continue;
            }
            const unsigned length = held_event(data + at, column, row);
            if (length == 0) {
                return leave(true);
            }
            at += length;
        }
        return leave(true);
    }

    static std::uint32_t event_word(unsigned first, unsigned second, unsigned third) {
        return note_word(first >> 1) | ((first & 1U) << 4) | (command_byte(second) << 16) |
               (slide_parameter(second & 0x0F, third) << 24);
    }

    // `word` on the `times` rows after `row`, no further than row 64,
    // where libxmp stops and `row` is left.
    void repeat(std::uint32_t word, unsigned times, std::size_t& row) const {
        while (times-- != 0) {
            if (++row >= kRowsPerPattern) {
                break;
            }
            tracks_.put(track_, row, word);
        }
    }

    // An event with its count at `row`: the row after it next. True where
    // it ends the track.
    bool counted_event(unsigned first, unsigned second, unsigned third, unsigned count,
                       std::size_t& row) {
        const std::uint32_t word = event_word(0xFF - first, second, third);
        tracks_.put(track_, row, word);
        if (ends_track(second & 0x0F)) {
            last_row_ = row;
            return true;
        }
        if (count < 0x80) {
            row += count + 1;
            return false;
        }
        repeat(word, 0x100 - count, row);
        ++row;
        return false;
    }

    // The events `lines` + 1 from `from`, at `row` on: libxmp 4.5.0 bounds
    // them by nothing but their number, past row 63 too, where a counted
    // event is read and not written. True where one ends the track.
    bool referred(std::size_t from, unsigned lines, std::size_t& row) {
        // The plain events first, the most frequent, the fast way while the
        // file holds them and their rows are written out.
        const std::uint8_t* const data = file_.data;
        const std::size_t size = file_.size;
        std::uint8_t* const column = tracks_.column(track_);
        unsigned line = 0;
        if (row < kRowsPerPattern && from <= size) {
            // Untested reads, where the file holds four bytes an event.
            const std::size_t events = std::min<std::size_t>(lines + 1, kRowsPerPattern - row);
            if ((size - from) / 4 >= events) {
                line = static_cast<unsigned>(
                    put_plain_events(data + from, column + kRowBytes * row, events));
                from += 3 * std::size_t{line};
                row += line;
            }
        }
        while (line <= lines && row < kRowsPerPattern && from < size && size - from >= 3 &&
               data[from] < 0x80) {
            put_cell_word(column + kRowBytes * row,
                          event_word(data[from], data[from + 1], data[from + 2]));
            from += 3;
            ++line;
            ++row;
        }
        ThePlayerReader in{data, size, from};
        for (; line <= lines; ++line, ++row) {
            const unsigned first = in.next();
            const unsigned second = in.next();
            const unsigned third = in.next();
            if (first <= 0x80) {
                tracks_.put(track_, row, event_word(first, second, third));
                continue;
            }
            const unsigned count = in.next();
            if (row >= kRowsPerPattern) {
                continue;
            }
            const std::uint32_t word = event_word(0xFF - first, second, third);
            tracks_.put(track_, row, word);
            if (ends_track(second & 0x0F)) {
                last_row_ = row;
                past_the_end_ = in.past_the_end;
                return true;
            }
            if (count < 0x80) {
                row += count;
                continue;
            }
            repeat(word, 0x100 - count, row);
            // libxmp writes the last row again: row 64 where the repeats
            // reach it, past what it writes out.
            tracks_.put(track_, row, word);
        }
        past_the_end_ = in.past_the_end;
        return false;
    }

    const ModuleBytes& file_;
    const ThePlayerTracks& tracks_;
    std::size_t track_;
    std::size_t& last_row_;
    bool past_the_end_ = false;
};

bool decode_wide_pattern(const ModuleBytes& file, const ThePlayerLayout& layout,
                         std::size_t pattern, const ThePlayerTracks& tracks) {
    // A break or a jump ends this channel's track and the later channels'
    // at its row.
    std::size_t last_row = kRowsPerPattern - 1;
    for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
        const std::size_t offset = big_endian_16(file.data + layout.track_offsets +
                                                 kTrackOffsetsSize * pattern + 2 * channel);
        WideTrack track(file, tracks, kStandardChannels * pattern + channel, last_row);
        if (!track.decode(layout.tracks + offset)) {
            return false;
        }
    }
    return true;
}

// The layout from the file's first bytes, false where they pass its end.
bool read_layout(const ModuleBytes& file, ThePlayerLayout& layout) {
    if (file.size < kRecordsAt) {
        return false;
    }
    const unsigned samples = file.data[kSamplesAt];
    layout.sample_data = big_endian_16(file.data);
    layout.patterns = file.data[kPatternsAt];
    layout.samples = samples & kSampleCountBits;
    layout.delta = (samples & kDeltaBit) != 0;
    layout.track_offsets = records_end(layout.samples);
    layout.song = layout.track_offsets + kTrackOffsetsSize * layout.patterns;
    if (layout.patterns > kMostPatterns || layout.samples > kSampleCount ||
        layout.song > file.size) {
        return false;
    }
    std::size_t length = 0;
    while (length < kLongestSong && layout.song + length < file.size &&
           file.data[layout.song + length] != kSongEnd) {
        ++length;
    }
    layout.tracks = layout.song + length + (length < kLongestSong ? 1 : 0);
    return layout.tracks <= file.size;
}

// Each sample's data: its offset from the sample data's start and its
// bytes, as libxmp counts them; a shared sample's are its model's.
struct SampleSpan {
    std::size_t offset;
    std::size_t bytes;
    unsigned length;  // the MOD header's word
};

// The MOD's head to the signature and each sample's span; false where a
// sample shares a model past the records libxmp keeps.
bool put_head(const ModuleBytes& file, const ThePlayerLayout& layout, ThePlayerVersion version,
              SampleSpan* spans, RebuiltModule& module) {
    std::uint8_t* const head = module.extend(kSignatureOffset);
    if (head == nullptr) {
        return false;
    }
    std::memset(head, 0, kSignatureOffset);
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        std::uint8_t* const out = head + sample_header_offset(sample);
        if (sample >= layout.samples) {
            out[kLoopLengthInSampleHeader + 1] = 1;
            continue;
        }
        const std::uint8_t* record = file.data + kRecordsAt + kRecordSize * sample;
        const unsigned length = big_endian_16(record);
        SampleSpan span{0, 0, 0};
        if (length >= kSharedInRebuild) {
            const std::size_t model = 0xFFFF - length;
            if (model >= kSampleCount) {
                return false;
            }
            // A model not yet read (itself or a later sample) has no data.
            span = model < sample ? spans[model] : span;
        } else {
            span.offset = sample == 0 ? 0 : spans[sample - 1].offset + spans[sample - 1].bytes;
            span.bytes = 2 * std::size_t{length};
            span.length = length;
        }
        spans[sample] = span;
        const unsigned start = big_endian_16(record + kLoopStartInRecord);
        put_big_endian_16(out + kLengthInSampleHeader, span.length);
        out[kFinetuneInSampleHeader] = record[kFinetuneInRecord] & kFinetuneBits;
        out[kVolumeInSampleHeader] = record[kVolumeInRecord];
        put_big_endian_16(out + kLoopStartInSampleHeader, start == kNoLoop ? 0 : start);
        put_big_endian_16(out + kLoopLengthInSampleHeader,
                          start == kNoLoop ? 1 : (span.bytes / 2 - start) & 0xFFFF);
    }
    std::size_t length = 0;
    for (; length < kLongestSong && file.data[layout.song + length] != kSongEnd; ++length) {
        const unsigned pattern = file.data[layout.song + length];
        head[kOrderTableOffset + length] =
            static_cast<std::uint8_t>(version == ThePlayerVersion::k50a ? pattern / 2 : pattern);
    }
    head[kSongLengthOffset] = static_cast<std::uint8_t>(length);
    head[kRestartOffset] = kRestart;
    return module.put_signature();
}

// Each sample's bytes, delta-decoded where the file says so: 5.0a and 6.0a
// subtract each stored byte from the byte before it, 6.1a from a sum that
// starts at 0 and leaves the first byte out. A sample of no bytes, or one
// past the file's end, fails libxmp's read.
bool put_samples(const ModuleBytes& file, const ThePlayerLayout& layout, ThePlayerVersion version,
                 const SampleSpan* spans, RebuiltModule& module) {
    // All tested, then room made once for all.
    std::size_t total = 0;
    for (std::size_t sample = 0; sample < layout.samples; ++sample) {
        const SampleSpan& span = spans[sample];
        const std::size_t from = layout.sample_data + span.offset;
        if (span.bytes == 0 || from > file.size || span.bytes > file.size - from) {
            return false;
        }
        total += span.bytes;
    }
    std::uint8_t* out = module.extend(total);
    if (out == nullptr) {
        return false;
    }
    for (std::size_t sample = 0; sample < layout.samples; ++sample) {
        const SampleSpan& span = spans[sample];
        std::memcpy(out, file.data + layout.sample_data + span.offset, span.bytes);
        if (layout.delta) {
            unsigned sum = version == ThePlayerVersion::k61a ? 0 : out[0];
            for (std::size_t at = 1; at < span.bytes; ++at) {
                sum = (sum - out[at]) & 0xFF;
                out[at] = static_cast<std::uint8_t>(sum);
            }
        }
        out += span.bytes;
    }
    return true;
}

}  // namespace

bool is_the_player_module(ModuleInFile& module, ThePlayerVersion version) {
    ModuleBytes head = module.reach(kRecordsAt);
    if (head.size < kRecordsAt) {
        return false;
    }
    const unsigned patterns = head.data[kPatternsAt];
    const unsigned samples = head.data[kSamplesAt] & kSampleCountBits;
    if (patterns == 0 || patterns > kMostPatterns || samples == 0 || samples > kSampleCount) {
        return false;
    }
    head = module.reach(records_end(samples));
    if (head.size < records_end(samples) || !has_sane_records(head, samples)) {
        return false;
    }
    const std::size_t sample_data = big_endian_16(head.data);
    const std::size_t song = records_end(samples) + kTrackOffsetsSize * patterns;
    if (sample_data < song) {
        return false;
    }
    head = module.reach(song);
    if (head.size < song) {
        return false;
    }
    for (std::size_t track = 0; track < std::size_t{kStandardChannels} * patterns; ++track) {
        if (big_endian_16(head.data + records_end(samples) + 2 * track) + song > sample_data) {
            return false;
        }
    }
    // 5.0a and 6.0a ask for the whole longest song, and one byte past the
    // tracks; 6.1a for the tracks.
    const bool wide = version != ThePlayerVersion::k61a;
    const std::size_t asked = wide ? std::max(song + kLongestSong, sample_data + 1) : sample_data;
    head = module.reach(asked);
    if (head.size < (wide ? song + kLongestSong : sample_data)) {
        return false;
    }
    const std::size_t length = song_length(head, song, sample_data, patterns, version);
    if (length == 0) {
        return false;
    }
    if (!wide) {
        return are_the_player61a_events(head.data, song + length + 1, sample_data - 1, samples);
    }
    return head.size >= sample_data + 1 &&
           are_events(head.data, song + length + 1, sample_data, samples);
}

bool rebuild_the_player(const ModuleBytes& file, UnpackedBytes& bytes, ThePlayerVersion version) {
    ThePlayerLayout layout{};
    if (!read_layout(file, layout) ||
        (version != ThePlayerVersion::k50a && (file.data[kSamplesAt] & kPackedBit) != 0)) {
        return false;
    }
    RebuiltModule module(bytes);
    SampleSpan spans[kSampleCount] = {};
    // The sample data most often follows the tracks to the file's end: room
    // for it too saves a copy of the patterns as the samples are added.
    const std::size_t sample_bytes =
        layout.sample_data < file.size ? file.size - layout.sample_data : 0;
    module.reserve(kPatternDataOffset + kFourChannelPatternSize * layout.patterns + sample_bytes);
    if (!put_head(file, layout, version, spans, module)) {
        return false;
    }
    std::uint8_t* const cells = module.extend(kFourChannelPatternSize * layout.patterns);
    if (cells == nullptr) {
        return false;
    }
    // A pattern at a time: a memset of a size known only at run time clears
    // a byte at a time where the C library chooses to.
    for (std::size_t pattern = 0; pattern < layout.patterns; ++pattern) {
        std::memset(cells + kFourChannelPatternSize * pattern, 0, kFourChannelPatternSize);
    }
    const bool wide = version != ThePlayerVersion::k61a;
    const ThePlayerTracks tracks(cells, layout.patterns,
                                 wide ? kWideSlotRows : static_cast<unsigned>(kRowsPerPattern));
    for (std::size_t pattern = 0; pattern < layout.patterns; ++pattern) {
        const bool decoded = wide ? decode_wide_pattern(file, layout, pattern, tracks)
                                  : decode_the_player61a_pattern(file, layout, pattern, tracks);
        if (!decoded) {
            return false;
        }
    }
    return put_samples(file, layout, version, spans, module);
}

namespace {

bool is_the_player60a_module(ModuleInFile& module) {
    return is_the_player_module(module, ThePlayerVersion::k60a);
}

bool rebuild_the_player60a(const ModuleBytes& file, UnpackedBytes& bytes) {
    return rebuild_the_player(file, bytes, ThePlayerVersion::k60a);
}

}  // namespace

const FormatEntry kThePlayer60a =
    packed_mod_entry(is_the_player60a_module, kIsThePlayer60a, rebuild_the_player60a);

}  // namespace zrvn
