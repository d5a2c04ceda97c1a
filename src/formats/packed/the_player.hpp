#pragma once
// What The Player 5.0a, 6.0a and 6.1a share. The file opens with the
// sample data's offset (a word), the number of patterns, the number of
// samples (bit 7: the sample data delta-coded, bit 6: some samples packed)
// and a record of 6 bytes a sample; then four track offsets a pattern, the
// song ended by 0xFF, the tracks, and the sample data. The versions differ
// in the song's numbers (5.0a stores twice the pattern) and in how a track
// codes its rows: 5.0a and 6.0a in events of three or four bytes, 6.1a in
// events of one to four.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"

namespace zrvn {

enum class ThePlayerVersion : std::uint8_t { k50a, k60a, k61a };

// The tables' sizes and where the tracks begin, read from a file whose
// probe holds.
struct ThePlayerLayout {
    std::size_t sample_data;  // the offset at the file's start
    std::size_t patterns;
    std::size_t samples;
    bool delta;
    std::size_t track_offsets;  // where the pattern's four offsets begin
    std::size_t song;           // the song's first byte
    std::size_t tracks;         // past the song's 0xFF: what the offsets count from
};

// The probe of every version: libxmp's tests of the counts, the sample
// records, the offsets, the song and the first bytes of each event.
bool is_the_player_module(ModuleInFile& module, ThePlayerVersion version);

// 6.1a's test of its events from `at` to `end`, each sample number at most
// `samples`.
bool are_the_player61a_events(const std::uint8_t* data, std::size_t at, std::size_t end,
                              unsigned samples);

// Where a row of a track lands in the rebuilt patterns. libxmp 4.5.0 keeps
// each track in a slot of `slot_rows` rows (128 for 5.0a and 6.0a, 64 for
// 6.1a) of which it writes out the first 64: a row past a slot's end, which
// a repeat or a reference can reach, lands in the next track's slot, and
// stays where that track writes nothing. A cell past the last pattern is
// dropped.
class ThePlayerTracks {
public:
    ThePlayerTracks(std::uint8_t* cells, std::size_t patterns, unsigned slot_rows)
        : cells_(cells), tracks_(patterns * kStandardChannels), slot_rows_(slot_rows) {}

    // The cell of row `row` of track `track`, null where it is not written
    // out.
    [[nodiscard]] std::uint8_t* cell(std::size_t track, std::size_t row) const {
        if (row < kRowsPerPattern) {
            return at(track, row);
        }
        const std::size_t flat = track * slot_rows_ + row;
        const std::size_t slot = flat / slot_rows_;
        const std::size_t in_slot = flat % slot_rows_;
        if (slot >= tracks_ || in_slot >= kRowsPerPattern) {
            return nullptr;
        }
        spilled_to_ = std::max(spilled_to_, slot);
        return at(slot, in_slot);
    }

    // False where no row has spilled into `track` from an earlier one, so
    // that its cells are still clear: a cell can then be stored whole. The
    // tracks are read in order, a spill landing in a later one.
    [[nodiscard]] bool may_hold_spill(std::size_t track) const { return track <= spilled_to_; }

    // Row 0's cell of `track`, whose rows 0 to 63 follow a row apart.
    [[nodiscard]] std::uint8_t* column(std::size_t track) const { return at(track, 0); }

    // The bits of `mask` in the cell set to `word`'s: 6.1a writes some of
    // a cell's bytes only.
    void put(std::size_t track, std::size_t row, std::uint32_t word,
             std::uint32_t mask = 0xFFFFFFFFU) const {
        std::uint8_t* const out = cell(track, row);
        if (out != nullptr) {
            put_cell_word(out, (cell_word(out) & ~mask) | (word & mask));
        }
    }

private:
    [[nodiscard]] std::uint8_t* at(std::size_t track, std::size_t row) const {
        return cells_ + kFourChannelPatternSize * (track / kStandardChannels) +
               kCellSize * (kStandardChannels * row + track % kStandardChannels);
    }

    std::uint8_t* cells_;
    std::size_t tracks_;
    std::size_t slot_rows_;
    // The last track a spilled row landed in (track 0 takes none); kept by
    // the cell lookup, which the decoders call through a const view.
    mutable std::size_t spilled_to_ = 0;
};

// A rebuilt pattern's row, and how far past its start a track of any
// version can read: each event, in the track or referred to, is four bytes
// at most and takes a row at least, and the events a reference names begin
// no later than its own end. A track the file holds that far is read
// without a test of each byte.
constexpr std::size_t kThePlayerRowBytes = kCellSize * kStandardChannels;
constexpr std::size_t kLongestThePlayerEvent = 4;
constexpr std::size_t kThePlayerTrackReach =
    kLongestThePlayerEvent * (std::size_t{kRowsPerPattern} + 1);

// The bytes of the tracks, read as libxmp reads them: past the file's end
// a read gives 0 and marks the file damaged.
struct ThePlayerReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
    bool past_the_end = false;

    unsigned next() {
        if (at < size) {
            return data[at++];
        }
        past_the_end = true;
        return 0;
    }
};

// Volume slides (5, 6, A) are stored as a signed amount, above 0x7F the
// negated upward speed; the result kept to a byte, as libxmp keeps it.
constexpr unsigned kSlideCommands = (1U << 0x5) | (1U << 0x6) | (1U << 0xA);

constexpr unsigned slide_parameter(unsigned command, unsigned stored) {
    return ((kSlideCommands >> command) & 1U) != 0 && stored > 0x7F ? ((0x100 - stored) << 4) & 0xFF
                                                                    : stored;
}

// Command 8 (unused by ProTracker) is dropped to 0 in the stored byte of
// the sample's low half and the command.
constexpr unsigned command_byte(unsigned stored) {
    return (stored & 0x0F) == 0x8 ? stored - 0x8 : stored;
}

constexpr bool ends_track(unsigned command) {
    return command == 0xB || command == 0xD;
}

// By an event's second byte, its command byte as the cell's b2 (command 8
// dropped), and a bit above the cell's where the event is no plain one: a
// slide (5, 6, A), whose parameter may change, or a break or a jump (B,
// D), which may end the track.
constexpr std::uint32_t kNotPlainEvent = 0x01000000U;

constexpr std::array<std::uint32_t, 256> make_plain_second_words() {
    constexpr unsigned kSeldomCommands = kSlideCommands | (1U << 0xB) | (1U << 0xD);
    std::array<std::uint32_t, 256> words{};
    for (unsigned second = 0; second < words.size(); ++second) {
        words[second] = (command_byte(second) << 16) |
                        (((kSeldomCommands >> (second & 0x0F)) & 1U) != 0 ? kNotPlainEvent : 0);
    }
    return words;
}

inline constexpr std::array<std::uint32_t, 256> kPlainSecondWords = make_plain_second_words();

// A note index of the row's range, else none.
inline std::uint32_t note_word(unsigned index) {
    return kNoteIndexWords[index & 0xFF];
}

// 6.1a's tracks of one pattern into `tracks`, its channels from the file's
// offsets: false where a track reads past the file's end or holds a note
// past the row.
bool decode_the_player61a_pattern(const ModuleBytes& file, const ThePlayerLayout& layout,
                                  std::size_t pattern, const ThePlayerTracks& tracks);

// The rebuild of every version.
bool rebuild_the_player(const ModuleBytes& file, UnpackedBytes& bytes, ThePlayerVersion version);

}  // namespace zrvn
