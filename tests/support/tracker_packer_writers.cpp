// The Tracker Packers', Wanton Packer's and SKYT Packer's writers: each a
// module_to_rebuild() MOD packed as the packer writes the format.
#include <algorithm>
#include <map>
#include <stdexcept>

#include "packed_mod_writers.hpp"

namespace zrvn::test {

namespace {

// A MOD cell's fields, the period as its note index.
struct Cell {
    unsigned sample;
    unsigned note;
    unsigned command;
    unsigned parameter;
    [[nodiscard]] bool empty() const {
        return sample == 0 && note == 0 && command == 0 && parameter == 0;
    }
};

Cell cell_at(const Bytes& mod, int pattern, int row, int channel) {
    const std::size_t at = kModPatternData + kModPatternSize * static_cast<std::size_t>(pattern) +
                           16 * static_cast<std::size_t>(row) +
                           4 * static_cast<std::size_t>(channel);
    return Cell{(mod[at] & 0xF0U) | (mod[at + 2] >> 4U),
                note_index(((mod[at] & 0x0FU) << 8) | mod[at + 1]), mod[at + 2] & 0x0FU,
                mod[at + 3]};
}

// Byte by byte: GCC 12 warns of an overflow that is none where a vector
// inserts a string literal's range.
void append_text(Bytes& bytes, const char* text, std::size_t size) {
    for (std::size_t at = 0; at < size; ++at) {
        bytes.push_back(static_cast<std::uint8_t>(text[at]));
    }
}

// Tracker Packer's header: the name, the title, eight times the sample
// count, then each sample's finetune, volume, length, loop start and loop
// length.
Bytes tracker_packer_header(const Bytes& mod, const char* name, std::size_t name_size,
                            bool with_count) {
    Bytes packed;
    append_text(packed, name, name_size);
    packed.insert(packed.end(), mod.begin(), mod.begin() + 20);
    if (with_count) {
        append_16(packed, 31 * 8);
    }
    return packed;
}

void append_tracker_packer_samples(Bytes& packed, const Bytes& mod) {
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = 20 + 30 * sample;
        packed.push_back(mod[header + 24]);
        packed.push_back(mod[header + 25]);
        packed.insert(packed.end(), mod.begin() + static_cast<long>(header + 22),
                      mod.begin() + static_cast<long>(header + 24));
        packed.insert(packed.end(), mod.begin() + static_cast<long>(header + 26),
                      mod.begin() + static_cast<long>(header + 30));
    }
}

// A volume slide's parameter as Tracker Packer stores it: the amount up,
// or 0x100 less the amount down.
std::uint8_t slide_as_stored(const Cell& cell) {
    if (cell.command == 0x8) {
        throw std::invalid_argument("Tracker Packer drops command 8");
    }
    if (cell.command != 0x5 && cell.command != 0x6 && cell.command != 0xA) {
        return static_cast<std::uint8_t>(cell.parameter);
    }
    return static_cast<std::uint8_t>((cell.parameter & 0xF0) != 0 ? cell.parameter >> 4
                                                                  : 0x100 - cell.parameter);
}

// One channel of a pattern as Tracker Packer 2 or 3 stores it: a run of
// empty rows as one byte, an effect alone in two, a note in two, or three
// with an effect.
Bytes tracker_packer_track(const Bytes& mod, int pattern, int channel, int version) {
    Bytes track;
    for (int row = 0; row < 64;) {
        const Cell cell = cell_at(mod, pattern, row, channel);
        if (cell.empty()) {
            int run = 1;
            while (row + run < 64 && cell_at(mod, pattern, row + run, channel).empty()) {
                ++run;
            }
            track.push_back(static_cast<std::uint8_t>(0x100 - run));
            row += run;
            continue;
        }
        ++row;
        if (cell.sample == 0 && cell.note == 0) {
            track.push_back(
                static_cast<std::uint8_t>(0x80 | (cell.command << (version == 2 ? 2 : 1))));
            track.push_back(slide_as_stored(cell));
            continue;
        }
        unsigned first = 0;
        if (version == 2) {
            first = cell.note << 1;
            if (((first >> 2) & 0x10) != (cell.sample & 0x10)) {
                throw std::invalid_argument("a sample and note Tracker Packer 2 cannot hold");
            }
        } else {
            first = (cell.sample & 0x10) != 0 ? 0x7F - cell.note : cell.note;
        }
        track.push_back(static_cast<std::uint8_t>(first));
        track.push_back(static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | cell.command));
        if (cell.command != 0) {
            track.push_back(slide_as_stored(cell));
        } else if (cell.parameter != 0) {
            throw std::invalid_argument("Tracker Packer stores no parameter without a command");
        }
    }
    return track;
}

// The song as offsets into the track table (eight times the pattern), each
// pattern's four track offsets, two unused bytes, then the tracks, each
// stored once.
Bytes pack_tracker_packer(const Bytes& mod, const char* name, int version) {
    Bytes packed = tracker_packer_header(mod, name, 8, true);
    append_tracker_packer_samples(packed, mod);
    const unsigned song_length = mod[950];
    packed.push_back(0);
    packed.push_back(static_cast<std::uint8_t>(song_length));
    int highest = 0;
    for (std::size_t position = 0; position < song_length; ++position) {
        append_16(packed, 8U * mod[952 + position]);
        highest = std::max(highest, static_cast<int>(mod[952 + position]));
    }
    std::map<Bytes, std::size_t> stored;
    Bytes tracks;
    for (int pattern = 0; pattern <= highest; ++pattern) {
        for (int channel = 0; channel < 4; ++channel) {
            const Bytes track = tracker_packer_track(mod, pattern, channel, version);
            const auto [found, added] = stored.emplace(track, tracks.size());
            if (added) {
                tracks.insert(tracks.end(), track.begin(), track.end());
            }
            append_16(packed, static_cast<unsigned>(found->second));
        }
    }
    packed.push_back(0);
    packed.push_back(0);
    packed.insert(packed.end(), tracks.begin(), tracks.end());
    if (version == 3 && packed.size() % 2 != 0) {
        packed.push_back(0);  // version 3's sample data starts at an even offset
    }
    const Bytes samples = sample_data_of(mod);
    packed.insert(packed.end(), samples.begin(), samples.end());
    return packed;
}

}  // namespace

// The MOD's header to the order table, "WN" and two zero bytes for the
// signature; each cell twice the note index, the sample, the command and
// the parameter.
Bytes pack_wanton_packer(const Bytes& mod) {
    Bytes packed(mod.begin(), mod.begin() + 1080);
    packed[951] = 0x7F;
    append_text(packed, "WN\0\0", 4);
    for (int pattern = 0; pattern <= highest_named(mod); ++pattern) {
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4; ++channel) {
                const Cell cell = cell_at(mod, pattern, row, channel);
                packed.push_back(static_cast<std::uint8_t>(2 * cell.note));
                packed.push_back(static_cast<std::uint8_t>(cell.sample));
                packed.push_back(static_cast<std::uint8_t>(cell.command));
                packed.push_back(static_cast<std::uint8_t>(cell.parameter));
            }
        }
    }
    const Bytes samples = sample_data_of(mod);
    packed.insert(packed.end(), samples.begin(), samples.end());
    return packed;
}

Bytes pack_tracker_packer3(const Bytes& mod) {
    return pack_tracker_packer(mod, "CPLX_TP3", 3);
}

Bytes pack_tracker_packer2(const Bytes& mod) {
    return pack_tracker_packer(mod, "MEXX_TP2", 2);
}

// "MEXX", the file's size, the title, the sample data's offset, the
// headers, the song length less one, 128 pattern offsets (here from the
// file's start), then each pattern's 256 cells: 0xC0 for an empty one, an
// effect alone in two bytes, else three.
Bytes pack_tracker_packer1(const Bytes& mod) {
    Bytes packed = tracker_packer_header(mod, "MEXX\0\0\0\0", 8, false);
    const std::size_t sample_data_at = packed.size();
    append_32(packed, 0);
    append_tracker_packer_samples(packed, mod);
    const unsigned song_length = mod[950];
    append_16(packed, song_length - 1);
    const std::size_t patterns_at = packed.size() + std::size_t{128} * 4;
    Bytes patterns;
    std::vector<std::uint32_t> offsets;
    for (int pattern = 0; pattern <= highest_named(mod); ++pattern) {
        offsets.push_back(static_cast<std::uint32_t>(patterns_at + patterns.size()));
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4; ++channel) {
                const Cell cell = cell_at(mod, pattern, row, channel);
                if (cell.empty()) {
                    patterns.push_back(0xC0);
                } else if (cell.sample == 0 && cell.note == 0) {
                    patterns.push_back(static_cast<std::uint8_t>(0x80 | (cell.command << 2)));
                    patterns.push_back(static_cast<std::uint8_t>(cell.parameter));
                } else {
                    patterns.push_back(
                        static_cast<std::uint8_t>((cell.note << 1) | (cell.sample >> 4)));
                    patterns.push_back(
                        static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | cell.command));
                    patterns.push_back(static_cast<std::uint8_t>(cell.parameter));
                }
            }
        }
    }
    for (std::size_t position = 0; position < 128; ++position) {
        append_32(packed, position < song_length ? offsets[mod[952 + position]] : 0);
    }
    packed.insert(packed.end(), patterns.begin(), patterns.end());
    put_32(packed, sample_data_at, static_cast<std::uint32_t>(packed.size()));
    const Bytes samples = sample_data_of(mod);
    packed.insert(packed.end(), samples.begin(), samples.end());
    put_32(packed, 4, static_cast<std::uint32_t>(packed.size()));
    return packed;
}

// The headers without names, eight zero bytes, "SKYT", the song length
// less one, four track numbers a position (0 an empty track), a zero byte,
// then the tracks from number 1, each stored once: 64 cells of the note
// index, the sample, the command and the parameter.
Bytes pack_skyt_packer(const Bytes& mod) {
    Bytes packed;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = 20 + 30 * sample;
        packed.insert(packed.end(), mod.begin() + static_cast<long>(header + 22),
                      mod.begin() + static_cast<long>(header + 30));
    }
    packed.resize(packed.size() + 8, 0);
    append_text(packed, "SKYT", 4);
    const unsigned song_length = mod[950];
    packed.push_back(static_cast<std::uint8_t>(song_length - 1));
    std::map<Bytes, unsigned> stored;
    Bytes tracks;
    for (std::size_t position = 0; position < song_length; ++position) {
        for (int channel = 0; channel < 4; ++channel) {
            Bytes track;
            bool blank = true;
            for (int row = 0; row < 64; ++row) {
                const Cell cell = cell_at(mod, mod[952 + position], row, channel);
                blank = blank && cell.empty();
                track.push_back(static_cast<std::uint8_t>(cell.note));
                track.push_back(static_cast<std::uint8_t>(cell.sample));
                track.push_back(static_cast<std::uint8_t>(cell.command));
                track.push_back(static_cast<std::uint8_t>(cell.parameter));
            }
            if (blank) {
                append_16(packed, 0);
                continue;
            }
            const auto [found, added] =
                stored.emplace(track, static_cast<unsigned>(stored.size() + 1));
            if (added) {
                tracks.insert(tracks.end(), track.begin(), track.end());
            }
            append_16(packed, found->second);
        }
    }
    packed.push_back(0);
    packed.insert(packed.end(), tracks.begin(), tracks.end());
    const Bytes samples = sample_data_of(mod);
    packed.insert(packed.end(), samples.begin(), samples.end());
    return packed;
}

}  // namespace zrvn::test
