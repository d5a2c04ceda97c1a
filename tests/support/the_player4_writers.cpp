// The Player 4.x's writers: a MOD packed as P40A, P40B and P41A write it,
// each cell with the empty rows or repeats after it in its fourth byte, a
// run of cells stored before copied by reference, a track stored once
// however many positions name it.
#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "packed_mod_writers.hpp"

namespace zrvn::test {

namespace {

using Stored = std::array<std::uint8_t, 4>;

bool is_empty(const ModCell& cell) {
    return cell.sample == 0 && cell.period == 0 && cell.command == 0 && cell.parameter == 0;
}

bool operator==(const ModCell& a, const ModCell& b) {
    return a.sample == b.sample && a.period == b.period && a.command == b.command &&
           a.parameter == b.parameter;
}

// The note index doubled, the sample's bit 4 in bit 0; the sample's low
// bits and the command; the parameter. libxmp reads command 8 as 0, and a
// volume slide's parameter above 0x7F as its low half moved up: a slide by
// a whole high half is stored so, and the rest cannot be.
Stored stored_cell(const ModCell& cell, unsigned run) {
    unsigned parameter = cell.parameter;
    const bool slide = cell.command == 0x05 || cell.command == 0x06 || cell.command == 0x0A;
    if (cell.command == 0x08 || (slide && parameter > 0x7F && (parameter & 0x0F) != 0)) {
        throw std::invalid_argument("The Player 4.x stores no such command");
    }
    if (slide && parameter > 0x7F) {
        parameter = 0x80 | (parameter >> 4);
    }
    return {static_cast<std::uint8_t>(2 * note_index(cell.period) + ((cell.sample >> 4) & 1)),
            static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | cell.command),
            static_cast<std::uint8_t>(parameter), static_cast<std::uint8_t>(run)};
}

// A channel of a pattern, a stored cell a run: a cell followed by the same
// cell stores the repeats as 256 less their count, one followed by empty
// rows their count, an empty row starting the track is a cell too.
std::vector<Stored> track_cells(const Bytes& mod, std::size_t pattern, std::size_t channel) {
    const auto cell_at = [&](std::size_t row) {
        return mod_cell_at(mod,
                           kModPatternData + kModPatternSize * pattern + 16 * row + 4 * channel);
    };
    std::vector<Stored> cells;
    for (std::size_t row = 0; row < 64;) {
        const ModCell cell = cell_at(row);
        std::size_t same = 0;
        while (row + 1 + same < 64 && cell_at(row + 1 + same) == cell) {
            ++same;
        }
        if (same != 0 && !is_empty(cell)) {
            cells.push_back(stored_cell(cell, 256 - same));
            row += 1 + same;
            continue;
        }
        std::size_t empty = 0;
        while (row + 1 + empty < 64 && is_empty(cell_at(row + 1 + empty))) {
            ++empty;
        }
        cells.push_back(stored_cell(cell, static_cast<unsigned>(empty)));
        row += 1 + empty;
    }
    return cells;
}

// The tracks as stored: each cell, or a copy of two or more cells stored
// before (0x80, their count less one, their offset in the tracks); a copy
// copies cells, never another copy.
class Tracks {
public:
    // The new track's offset in the tracks.
    std::size_t add(const std::vector<Stored>& cells) {
        const auto [known, added] = offsets_.emplace(cells, bytes_.size());
        if (!added) {
            return known->second;
        }
        for (std::size_t at = 0; at < cells.size();) {
            const auto [from, count] = longest_copy(cells, at);
            if (count >= 2) {
                const auto offset = static_cast<unsigned>(4 * from);
                append({0x80, static_cast<std::uint8_t>(count - 1),
                        static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset)},
                       false);
                at += count;
            } else {
                append(cells[at], true);
                ++at;
            }
        }
        return known->second;
    }

    [[nodiscard]] const Bytes& bytes() const { return bytes_; }

private:
    [[nodiscard]] std::pair<std::size_t, std::size_t> longest_copy(const std::vector<Stored>& cells,
                                                                   std::size_t at) const {
        std::pair<std::size_t, std::size_t> best{0, 0};
        const std::size_t reachable = std::min<std::size_t>(plain_.size(), 0x10000 / 4);
        for (std::size_t from = 0; from < reachable; ++from) {
            std::size_t count = 0;
            while (at + count < cells.size() && count < 256 && from + count < plain_.size() &&
                   plain_[from + count] && stored_at(from + count) == cells[at + count]) {
                ++count;
            }
            if (count > best.second) {
                best = {from, count};
            }
        }
        return best;
    }

    [[nodiscard]] Stored stored_at(std::size_t index) const {
        return {bytes_[4 * index], bytes_[4 * index + 1], bytes_[4 * index + 2],
                bytes_[4 * index + 3]};
    }

    void append(const Stored& cell, bool plain) {
        bytes_.insert(bytes_.end(), cell.begin(), cell.end());
        plain_.push_back(plain);
    }

    Bytes bytes_;
    std::vector<bool> plain_;
    std::map<std::vector<Stored>, std::size_t> offsets_;
};

// The samples a header is stored for: up to the last that differs from an
// unused one (no length, no volume, a loop of one word).
std::size_t stored_samples(const Bytes& mod) {
    std::size_t stored = 0;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t fields = 20 + 30 * sample + 22;
        const Bytes unused = {0, 0, 0, 0, 0, 0, 0, 1};
        if (!std::equal(unused.begin(), unused.end(), mod.begin() + static_cast<long>(fields))) {
            stored = sample + 1;
        }
    }
    return stored;
}

// The mark, the patterns the song names, the song length, the samples
// stored, a zero byte, the addresses of the tracks, the track table and
// the sample data; a 16-byte header a sample (its data's and its loop's
// addresses in the sample data, the finetune as an offset into the
// player's period tables, 74 bytes a step); the track table, four track
// offsets a position; the tracks; the sample data. The table and the
// tracks start 4 bytes after their addresses (zeros before them).
Bytes pack_the_player4(const Bytes& mod, const char* mark) {
    const bool p41 = std::string(mark) == "P41A";
    const std::size_t positions = mod[950];
    const std::size_t samples = stored_samples(mod);
    Bytes packed(mark, mark + 4);
    packed.push_back(static_cast<std::uint8_t>(highest_named(mod) + 1));
    packed.push_back(static_cast<std::uint8_t>(positions));
    packed.push_back(static_cast<std::uint8_t>(samples));
    packed.push_back(0);
    packed.resize(20, 0);
    std::uint32_t address = 0;
    for (std::size_t sample = 0; sample < samples; ++sample) {
        const std::size_t fields = 20 + 30 * sample + 22;
        const unsigned length = (mod[fields] << 8) | mod[fields + 1];
        const unsigned finetune = 74 * mod[fields + 2];
        const unsigned loop_start = (mod[fields + 4] << 8) | mod[fields + 5];
        append_32(packed, address);
        append_16(packed, length);
        append_32(packed, address + 2 * loop_start);
        packed.insert(packed.end(), mod.begin() + static_cast<long>(fields + 6),
                      mod.begin() + static_cast<long>(fields + 8));
        if (p41) {
            packed.push_back(0);
            packed.push_back(mod[fields + 3]);
            append_16(packed, finetune);
        } else {
            append_16(packed, finetune);
            packed.push_back(0);
            packed.push_back(mod[fields + 3]);
        }
        address += 2 * length;
    }
    put_32(packed, 12, static_cast<std::uint32_t>(packed.size()));
    packed.resize(packed.size() + 4 + 8 * positions, 0);
    const std::size_t table = packed.size() - 8 * positions;
    const std::size_t tracks_at = packed.size() + 4;
    Tracks tracks;
    for (std::size_t position = 0; position < positions; ++position) {
        for (std::size_t channel = 0; channel < 4; ++channel) {
            const std::size_t offset = tracks.add(track_cells(mod, mod[952 + position], channel));
            // libxmp keeps a track's address in 16 bits.
            if (tracks_at + offset > 0xFFFF) {
                throw std::invalid_argument("tracks past 64 KiB");
            }
            put_16(packed, table + 8 * position + 2 * channel, static_cast<unsigned>(offset));
        }
    }
    put_32(packed, 8, static_cast<std::uint32_t>(packed.size()));
    packed.resize(packed.size() + 4, 0);
    packed.insert(packed.end(), tracks.bytes().begin(), tracks.bytes().end());
    put_32(packed, 16, static_cast<std::uint32_t>(packed.size()));
    const Bytes data = sample_data_of(mod);
    packed.insert(packed.end(), data.begin(), data.end());
    return packed;
}

Bytes pack_the_player40a(const Bytes& mod) {
    return pack_the_player4(mod, "P40A");
}

Bytes pack_the_player40b(const Bytes& mod) {
    return pack_the_player4(mod, "P40B");
}

Bytes pack_the_player41a(const Bytes& mod) {
    return pack_the_player4(mod, "P41A");
}

}  // namespace

// P40A and P40B share a layout; P41A moves the finetune after the volume.
// The fixture's cells seldom repeat in a channel: the P40B row's four
// samples and notes (one a channel, a command every fifth row) repeat
// cells and runs of them, so its tracks are mostly repeats and copies.
std::vector<PackedFormat> the_player4_formats() {
    return {
        {"ThePlayer40A", pack_the_player40a, "a module packed with The Player 4.x",
         "The Player 4.x"},
        {"ThePlayer41A", pack_the_player41a, "a module packed with The Player 4.x",
         "The Player 4.x"},
        {"ThePlayer40BRepeatedRows", pack_the_player40b, "a module packed with The Player 4.x",
         "The Player 4.x", FixtureCells{4, 4}},
    };
}

}  // namespace zrvn::test
