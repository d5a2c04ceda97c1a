#include "formats/packed/titanics.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/packed/cell_words.hpp"
#include "formats/packed/module_head.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

constexpr std::size_t kSamples = 15;
// A record: the sample's address, its length, finetune (always 0),
// volume, loop start and loop length, in words.
constexpr std::size_t kRecordSize = 12;
constexpr std::size_t kLengthWord = 4;
constexpr std::size_t kFinetuneByte = 6;
constexpr std::size_t kVolumeByte = 7;
constexpr std::size_t kLoopStartWord = 8;
constexpr std::size_t kLoopLengthWord = 10;
constexpr std::size_t kSong = kSamples * kRecordSize;
static_assert(kSong == 180);
constexpr std::size_t kSongBytes = 2 * kOrderTableSize;
constexpr unsigned kSongEnd = 0xFFFF;
// The depacker ends the song at a high byte 0xFF, where its test looks for
// the whole word.
constexpr unsigned kSongEndByte = 0xFF;
constexpr unsigned kLongestSample = 0x8000;
constexpr unsigned kLastEvent = 0x80;
constexpr std::size_t kEventSize = 3;

bool are_sample_records(const ModuleBytes& head) {
    unsigned words = 0;
    for (std::size_t sample = 0; sample < kSamples; ++sample) {
        const std::size_t at = sample * kRecordSize;
        const std::uint32_t address = big_endian_32(head, at);
        const unsigned length = big_endian_16(head, at + kLengthWord);
        const unsigned start = big_endian_16(head, at + kLoopStartWord);
        const unsigned loop = big_endian_16(head, at + kLoopLengthWord);
        // An address from 2 GiB up is a negative one, below 180.
        if (head.data[at + kFinetuneByte] != 0 || head.data[at + kVolumeByte] > kLoudestVolume ||
            loop == 0 || (address != 0 && (address < kSong || address >= 0x80000000U)) ||
            start > length || loop > length + 1 || length > kLongestSample ||
            (length == 0 && (start != 0 || loop != 1))) {
            return false;
        }
        words += length;
    }
    return words >= 2;
}

bool is_titanics_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kSong + kSongBytes);
    if (head.size < kSong + 2 || !are_sample_records(head)) {
        return false;
    }
    // Each address is asked for as it is read: the end must be in the file.
    for (std::size_t at = kSong; at + 2 <= head.size && at < kSong + kSongBytes; at += 2) {
        const unsigned address = big_endian_16(head, at);
        if (address == kSongEnd) {
            return true;
        }
        if (address < kSong) {
            return false;
        }
    }
    return false;
}

// An event's three bytes into its cell: b0 the channel in its top two bits
// and the note index, b1 and b2 the cell's b2 and b3. A note index past
// the row leaves the cell's period as it was.
inline void put_event(const std::uint8_t* event, unsigned row, std::uint8_t* pattern) {
    const unsigned channel = event[0] >> 6;
    const unsigned note = event[0] & 0x3FU;
    std::uint8_t* const cell = pattern + (row * kStandardChannels + channel) * kCellSize;
    if (note < kNoteIndices) {
        const unsigned period = kNoteIndexPeriods[note];
        cell[0] = static_cast<std::uint8_t>(period >> 8);
        cell[1] = static_cast<std::uint8_t>(period);
    }
    cell[2] = event[1];
    cell[3] = event[2];
}

// One pattern's events from `at`, each tested against the file's end:
// false where they run past it. The first event is on row 0, whatever its
// count says.
bool read_pattern_carefully(const ModuleBytes& file, std::size_t at, std::uint8_t* pattern) {
    if (at >= file.size) {
        return false;
    }
    unsigned mark = file.data[at++];
    for (unsigned row = 0; row < static_cast<unsigned>(kRowsPerPattern);) {
        if (file.size - at < kEventSize) {
            return false;
        }
        put_event(file.data + at, row, pattern);
        at += kEventSize;
        if ((mark & kLastEvent) != 0) {
            break;
        }
        if (at >= file.size) {
            return false;
        }
        mark = file.data[at++];
        row += mark & 0x7FU;
    }
    return true;
}

// By an event's first byte: the period's bytes, or kNoPeriod (a bit no
// period's high byte holds) for a note index past the row; and its cell's
// offset in the row.
constexpr std::uint32_t kNoPeriod = 0x80;

constexpr std::array<std::uint16_t, 256> make_event_periods() {
    std::array<std::uint16_t, 256> halves{};
    for (std::uint32_t byte = 0; byte < halves.size(); ++byte) {
        const std::uint32_t note = byte & 0x3FU;
        halves[byte] =
            static_cast<std::uint16_t>(note < kNoteIndices ? kNoteIndexWords[note] : kNoPeriod);
    }
    return halves;
}

constexpr std::array<std::uint8_t, 256> make_channel_offsets() {
    std::array<std::uint8_t, 256> offsets{};
    for (std::uint32_t byte = 0; byte < offsets.size(); ++byte) {
        offsets[byte] = static_cast<std::uint8_t>((byte >> 6) * kCellSize);
    }
    return offsets;
}

// By a mark: the offset of its event's row from the last one's.
constexpr std::array<std::uint16_t, 256> make_row_steps() {
    std::array<std::uint16_t, 256> steps{};
    for (std::size_t mark = 0; mark < steps.size(); ++mark) {
        steps[mark] = static_cast<std::uint16_t>((mark & 0x7FU) * kStandardChannels * kCellSize);
    }
    return steps;
}

constexpr std::array<std::uint16_t, 256> kRowSteps = make_row_steps();

constexpr std::array<std::uint16_t, 256> kEventPeriods = make_event_periods();
constexpr std::array<std::uint8_t, 256> kChannelOffsets = make_channel_offsets();

// A cell's half, b0 and b1 of `word` at `out`: one store where the machine
// is little-endian.
inline void store_half(std::uint8_t* out, std::uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const auto half = static_cast<std::uint16_t>(word);
    std::memcpy(out, &half, sizeof half);
#else
    out[0] = static_cast<std::uint8_t>(word);
    out[1] = static_cast<std::uint8_t>(word >> 8);
#endif
}

// The events of a pattern as read while an event and the next mark (four
// bytes, one load) are in the file.
struct EventWalk {
    std::uint8_t* pattern;
    std::size_t row = 0;  // the offset of the event's row
    unsigned mark;
    std::uint32_t no_period = 0;

    // The event at `event` put, and the next mark read: false where the
    // pattern ends with this event.
    bool put_and_step(const std::uint8_t* event) {
        const std::uint32_t word = kEventPeriods[event[0]];
        no_period |= word;
        std::uint8_t* const cell = pattern + (row + kChannelOffsets[event[0]]);
        store_half(cell, word);
        std::memcpy(cell + 2, event + 1, 2);
        if ((mark & kLastEvent) != 0) {
            return false;
        }
        mark = event[kEventSize];
        row += kRowSteps[mark];
        return row < kFourChannelPatternSize;
    }

    // One event's cell at the row offset `at`.
    void put(const std::uint8_t* event, std::size_t at) {
        const std::uint32_t word = kEventPeriods[event[0]];
        no_period |= word;
        std::uint8_t* const cell = pattern + (at + kChannelOffsets[event[0]]);
        store_half(cell, word);
        std::memcpy(cell + 2, event + 1, 2);
    }

    // The same as put_and_step on four events in turn, their marks 4 bytes
    // apart: where none of them is the last and the fourth's row is in the
    // pattern, so is every row before it, and the group needs one test of
    // each kind instead of one an event.
    bool put_four_and_step(const std::uint8_t* event) {
        constexpr std::size_t kNext = kEventSize + 1;
        const unsigned second = event[kEventSize];
        const unsigned third = event[kNext + kEventSize];
        const unsigned fourth = event[2 * kNext + kEventSize];
        const std::size_t second_row = row + kRowSteps[second];
        const std::size_t third_row = second_row + kRowSteps[third];
        const std::size_t fourth_row = third_row + kRowSteps[fourth];
        if (ZRVN_SELDOM(((mark | second | third | fourth) & kLastEvent) != 0 ||
                        fourth_row >= kFourChannelPatternSize)) {
            return put_and_step(event) && put_and_step(event + kNext) &&
                   put_and_step(event + 2 * kNext) && put_and_step(event + 3 * kNext);
        }
        put(event, row);
        put(event + kNext, second_row);
        put(event + 2 * kNext, third_row);
        put(event + 3 * kNext, fourth_row);
        mark = event[3 * kNext + kEventSize];
        row = fourth_row + kRowSteps[mark];
        return row < kFourChannelPatternSize;
    }
};

// Four events a step while all are whole, then one at a time: true where
// the pattern ends before the file does.
bool walk_events(EventWalk& walk, const std::uint8_t* event, const std::uint8_t* last) {
    constexpr std::size_t kEventAndMark = kEventSize + 1;
    constexpr std::size_t kStep = 4 * kEventAndMark;
    // Counted, so that no pointer is made past the file's end: a step's
    // last event starts kStep - kEventAndMark bytes on.
    const std::ptrdiff_t room = last - event - static_cast<std::ptrdiff_t>(kStep - kEventAndMark);
    const std::size_t whole = room >= 0 ? static_cast<std::size_t>(room) / kStep + 1 : 0;
    for (std::size_t step = 0; step < whole; ++step, event += kStep) {
        if (!walk.put_four_and_step(event)) {
            return true;
        }
    }
    for (; event <= last; event += kEventAndMark) {
        if (!walk.put_and_step(event)) {
            return true;
        }
    }
    return false;
}

// The same as read_pattern_carefully while an event and its next mark are
// in the file; the rest of the pattern carefully. An event with a note
// index past the row, which must keep the period an earlier one wrote, is
// gathered: the pattern is then read again carefully.
bool read_pattern(const ModuleBytes& file, std::size_t at, std::uint8_t* pattern) {
    if (at >= file.size) {
        return false;
    }
    const std::uint8_t* const first = file.data + at + 1;
    const std::uint8_t* const last = file.size - at >= 5 ? file.data + file.size - 4 : first - 1;
    EventWalk walk{pattern, 0, file.data[at], 0};
    const bool ended = walk_events(walk, first, last);
    if (ZRVN_SELDOM((walk.no_period & kNoPeriod) != 0 || !ended)) {
        std::memset(pattern, 0, kFourChannelPatternSize);
        return read_pattern_carefully(file, at, pattern);
    }
    return true;
}

bool rebuild_titanics(const ModuleBytes& file, UnpackedBytes& bytes) {
    if (file.size < kSong + kSongBytes) {
        return false;
    }
    std::array<unsigned, kOrderTableSize> addresses{};
    std::size_t positions = 0;
    while (positions < kOrderTableSize && file.data[kSong + 2 * positions] != kSongEndByte) {
        addresses[positions] = big_endian_16(file, kSong + 2 * positions);
        ++positions;
    }
    // The patterns in the order of their addresses, each once.
    std::array<unsigned, kOrderTableSize> patterns = addresses;
    std::sort(patterns.begin(), patterns.begin() + static_cast<std::ptrdiff_t>(positions));
    const auto count = static_cast<std::size_t>(
        std::unique(patterns.begin(), patterns.begin() + static_cast<std::ptrdiff_t>(positions)) -
        patterns.begin());
    RebuiltModule module(bytes);
    std::uint8_t* const head = put_module_head(module);
    if (head == nullptr) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        if (sample >= kSamples) {
            // Empty, as a MOD's: the depacker gives these volume 64, which
            // sounds nothing without data.
            put_header_fields(head, sample, HeaderFields{0, 0, 0, 0, 1});
            continue;
        }
        const std::uint8_t* const record = file.data + sample * kRecordSize;
        put_header_fields(head, sample,
                          HeaderFields{big_endian_16(record + kLengthWord), record[kFinetuneByte],
                                       record[kVolumeByte], big_endian_16(record + kLoopStartWord),
                                       big_endian_16(record + kLoopLengthWord)});
        sample_bytes += 2 * std::size_t{big_endian_16(record + kLengthWord)};
    }
    head[kSongLengthOffset] = static_cast<std::uint8_t>(positions);
    head[kRestartOffset] = 0x7F;
    for (std::size_t position = 0; position < positions; ++position) {
        head[kOrderTableOffset + position] = static_cast<std::uint8_t>(
            std::lower_bound(patterns.begin(),
                             patterns.begin() + static_cast<std::ptrdiff_t>(count),
                             addresses[position]) -
            patterns.begin());
    }
    // An empty song still writes one pattern, read from address 0.
    const std::size_t written = std::max<std::size_t>(count, 1);
    module.reserve(kPatternDataOffset + written * kFourChannelPatternSize + sample_bytes);
    for (std::size_t pattern = 0; pattern < written; ++pattern) {
        std::uint8_t* const cells = module.extend(kFourChannelPatternSize);
        if (cells == nullptr) {
            return false;
        }
        std::memset(cells, 0, kFourChannelPatternSize);
        if (!read_pattern(file, pattern < count ? patterns[pattern] : 0, cells)) {
            return false;
        }
    }
    // Each sample's data from its address, its length in bytes kept to 16
    // bits as the depacker keeps it; none where the address is 0.
    for (std::size_t sample = 0; sample < kSamples; ++sample) {
        const std::uint8_t* const record = file.data + sample * kRecordSize;
        const std::uint32_t from = big_endian_32(record);
        const std::size_t size = (2 * std::size_t{big_endian_16(record + kLengthWord)}) & 0xFFFFU;
        if (from == 0) {
            continue;
        }
        // An address or data past the file's end is damage.
        if (!module.put_sample_data(file, from, size)) {
            return false;
        }
    }
    return true;
}

}  // namespace

const FormatEntry kTitanicsPlayer =
    packed_mod_entry(is_titanics_module, kIsTitanicsPlayer, rebuild_titanics);

}  // namespace zrvn
