// Digital Illusions', Eureka Packer's, NoisePacker's and Zen Packer's
// writers: each a module_to_rebuild() MOD packed as the packer writes the
// format.
#include <stdexcept>

#include "packed_mod_writers.hpp"

namespace zrvn::test {

namespace {

// A MOD cell's fields, the period as its note index.
struct Cell {
    unsigned sample;
    unsigned period;
    unsigned note;
    unsigned command;
    unsigned parameter;
    [[nodiscard]] bool empty() const {
        return sample == 0 && period == 0 && command == 0 && parameter == 0;
    }
};

std::size_t cell_offset(int pattern, int row, int channel) {
    return kModPatternData + kModPatternSize * static_cast<std::size_t>(pattern) +
           16 * static_cast<std::size_t>(row) + 4 * static_cast<std::size_t>(channel);
}

Cell cell_at(const Bytes& mod, int pattern, int row, int channel) {
    const ModCell cell = mod_cell_at(mod, cell_offset(pattern, row, channel));
    return Cell{cell.sample, cell.period, note_index(cell.period), cell.command, cell.parameter};
}

std::size_t header_at(std::size_t sample) {
    return 20 + 30 * sample;
}

unsigned word_at(const Bytes& mod, std::size_t at) {
    return (unsigned{mod[at]} << 8) | mod[at + 1];
}

void append(Bytes& bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// Digital Illusions: the sample count, the song's, the patterns' and the
// sample data's offsets, each sample's header without its name, each
// pattern's offset (16-bit), the song ended by 0xFF, the patterns' events
// (0xFF an empty cell, else the sample and the note index's high bits, its
// low bits and the command, and, flagged by bit 7, the parameter), then
// the sample data.
Bytes pack_digital_illusions(const Bytes& mod) {
    const int patterns = highest_named(mod) + 1;
    Bytes packed;
    append_16(packed, 31);
    packed.resize(14, 0);
    for (std::size_t sample = 0; sample < 31; ++sample) {
        packed.insert(packed.end(), mod.begin() + static_cast<long>(header_at(sample) + 22),
                      mod.begin() + static_cast<long>(header_at(sample) + 30));
    }
    const std::size_t offsets_at = packed.size();
    packed.resize(offsets_at + 2 * static_cast<std::size_t>(patterns), 0);
    put_32(packed, 2, static_cast<std::uint32_t>(packed.size()));
    packed.insert(packed.end(), mod.begin() + 952, mod.begin() + 952 + mod[950]);
    packed.push_back(0xFF);
    put_32(packed, 6, static_cast<std::uint32_t>(packed.size()));
    for (int pattern = 0; pattern < patterns; ++pattern) {
        put_16(packed, offsets_at + 2 * static_cast<std::size_t>(pattern),
               static_cast<unsigned>(packed.size()));
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4; ++channel) {
                const Cell cell = cell_at(mod, pattern, row, channel);
                if (cell.empty()) {
                    packed.push_back(0xFF);
                    continue;
                }
                const unsigned first = (cell.sample << 2) | (cell.note >> 4);
                packed.push_back(
                    static_cast<std::uint8_t>(first | (cell.parameter != 0 ? 0x80 : 0)));
                packed.push_back(
                    static_cast<std::uint8_t>(((cell.note & 0x0F) << 4) | cell.command));
                if (cell.parameter != 0) {
                    packed.push_back(static_cast<std::uint8_t>(cell.parameter));
                }
            }
        }
    }
    put_32(packed, 10, static_cast<std::uint32_t>(packed.size()));
    append(packed, sample_data_of(mod));
    return packed;
}

// One channel of a pattern as Eureka Packer codes it: a run of empty rows
// as 0xC0 and one less than its length, an effect alone as 0x40 and the
// command then the parameter, a note without an effect as 0x80 and the
// sample's low bits then the cell's first two bytes, any other cell whole.
Bytes eureka_track(const Bytes& mod, int pattern, int channel) {
    Bytes track;
    for (int row = 0; row < 64;) {
        const Cell cell = cell_at(mod, pattern, row, channel);
        if (cell.empty()) {
            int run = 1;
            while (row + run < 64 && cell_at(mod, pattern, row + run, channel).empty()) {
                ++run;
            }
            track.push_back(static_cast<std::uint8_t>(0xC0 | (run - 1)));
            row += run;
            continue;
        }
        const std::size_t at = cell_offset(pattern, row, channel);
        if (cell.sample == 0 && cell.period == 0) {
            track.push_back(static_cast<std::uint8_t>(0x40 | cell.command));
            track.push_back(static_cast<std::uint8_t>(cell.parameter));
        } else if (cell.command == 0 && cell.parameter == 0) {
            track.push_back(static_cast<std::uint8_t>(0x80 | (cell.sample & 0x0F)));
            track.push_back(mod[at]);
            track.push_back(mod[at + 1]);
        } else {
            track.insert(track.end(), mod.begin() + static_cast<long>(at),
                         mod.begin() + static_cast<long>(at + 4));
        }
        ++row;
    }
    return track;
}

// Eureka Packer: the MOD's header to its order table, the sample data's
// offset at 1080, each pattern's four track offsets from the file's start,
// the tracks, the sample data.
Bytes pack_eureka(const Bytes& mod) {
    const int patterns = highest_named(mod) + 1;
    Bytes packed(mod.begin(), mod.begin() + 1080);
    packed.resize(1084 + 8 * static_cast<std::size_t>(patterns), 0);
    for (int pattern = 0; pattern < patterns; ++pattern) {
        for (int channel = 0; channel < 4; ++channel) {
            put_16(packed, 1084 + 8 * static_cast<std::size_t>(pattern) + std::size_t{2} * channel,
                   static_cast<unsigned>(packed.size()));
            append(packed, eureka_track(mod, pattern, channel));
        }
    }
    put_32(packed, 1080, static_cast<std::uint32_t>(packed.size()));
    append(packed, sample_data_of(mod));
    return packed;
}

// A volume slide's parameter as NoisePacker stores it: the amount up, or
// 0x100 less the amount down.
std::uint8_t noisepacker_slide(unsigned parameter) {
    if ((parameter & 0xF0) != 0 && (parameter & 0x0F) != 0) {
        throw std::invalid_argument("NoisePacker slides one way");
    }
    return static_cast<std::uint8_t>((parameter & 0xF0) != 0 ? parameter >> 4
                                                             : (0x100 - parameter) & 0xFF);
}

// A cell's command and parameter as NoisePacker stores them: volume slide
// A as 7, its and 5's and 6's parameter as a slide; B as twice the
// position less 4; E in version 2 one more, in version 3 always 1.
std::pair<unsigned, unsigned> noisepacker_effect(const Cell& cell, int version) {
    switch (cell.command) {
        case 0x7:
        case 0x8:
            throw std::invalid_argument("NoisePacker holds no command 7 or 8");
        case 0xA:
            return {0x7, noisepacker_slide(cell.parameter)};
        case 0x5:
        case 0x6:
            return {cell.command, noisepacker_slide(cell.parameter)};
        case 0xB:
            if (cell.parameter < 2 || cell.parameter > 129) {
                throw std::invalid_argument("NoisePacker stores B's position from 2 to 129");
            }
            return {0xB, 2 * cell.parameter - 4};
        case 0xE:
            if (version == 3 && cell.parameter != 1) {
                throw std::invalid_argument("NoisePacker 3 keeps E's parameter as 1");
            }
            return {0xE, version == 2 ? (cell.parameter + 1) & 0xFF : cell.parameter};
        default:
            return {cell.command, cell.parameter};
    }
}

void append_noisepacker_cell(Bytes& track, const Cell& cell, int version) {
    const auto [command, parameter] = noisepacker_effect(cell, version);
    track.push_back(static_cast<std::uint8_t>((cell.note << 1) | ((cell.sample >> 4) & 1)));
    track.push_back(static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | command));
    track.push_back(static_cast<std::uint8_t>(parameter));
}

// One channel of a pattern: 64 cells of three bytes in versions 1 and 2;
// in version 3 a run of empty rows as 0x100 less its length, and nothing
// after a pattern break.
Bytes noisepacker_track(const Bytes& mod, int pattern, int channel, int version) {
    Bytes track;
    for (int row = 0; row < 64;) {
        const Cell cell = cell_at(mod, pattern, row, channel);
        if (version == 3 && cell.empty()) {
            int run = 1;
            while (row + run < 64 && cell_at(mod, pattern, row + run, channel).empty()) {
                ++run;
            }
            track.push_back(static_cast<std::uint8_t>(0x100 - run));
            row += run;
            continue;
        }
        append_noisepacker_cell(track, cell, version);
        ++row;
        if (version == 3 && cell.command == 0xD) {
            for (; row < 64; ++row) {
                if (!cell_at(mod, pattern, row, channel).empty()) {
                    throw std::invalid_argument("NoisePacker 3 ends a track at a pattern break");
                }
            }
        }
    }
    return track;
}

// NoisePacker: the sample count's two nibbles and 0xC, twice the song
// length, a word unread, the tracks' size; each sample's header of 16
// bytes (the sample's and the loop's addresses, which the depackers do not
// read, written 0); the words 2 and 0; eight times each position's
// pattern; each pattern's four track offsets, channel 4's first; the
// tracks (in version 3 padded to an even size); the sample data.
Bytes pack_noisepacker(const Bytes& mod, int version) {
    const int patterns = highest_named(mod) + 1;
    const unsigned song_length = mod[950];
    Bytes packed = {0x01, 0xFC};
    append_16(packed, 2 * song_length);
    append_16(packed, 0);
    append_16(packed, 0);
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = header_at(sample);
        const unsigned length = word_at(mod, header + 22);
        const unsigned loop_start = word_at(mod, header + 26);
        const unsigned loop_length = word_at(mod, header + 28);
        if (version == 3) {
            packed.push_back(mod[header + 24]);
            packed.push_back(mod[header + 25]);
            append_32(packed, 0);
            append_16(packed, length);
        } else {
            append_32(packed, 0);
            append_16(packed, length);
            packed.push_back(mod[header + 24]);
            packed.push_back(mod[header + 25]);
        }
        append_32(packed, 0);
        append_16(packed, loop_length);
        // Version 1 keeps the loop start in bytes.
        append_16(packed, version == 1 ? 2 * loop_start : loop_start);
    }
    append_16(packed, 2);
    append_16(packed, 0);
    for (std::size_t position = 0; position < song_length; ++position) {
        append_16(packed, 8U * mod[952 + position]);
    }
    const std::size_t offsets_at = packed.size();
    packed.resize(offsets_at + 8 * static_cast<std::size_t>(patterns), 0);
    const std::size_t tracks_at = packed.size();
    for (int pattern = 0; pattern < patterns; ++pattern) {
        for (int channel = 0; channel < 4; ++channel) {
            put_16(
                packed,
                offsets_at + 8 * static_cast<std::size_t>(pattern) + std::size_t{2} * (3 - channel),
                static_cast<unsigned>(packed.size() - tracks_at));
            append(packed, noisepacker_track(mod, pattern, channel, version));
        }
    }
    put_16(packed, 6, static_cast<unsigned>(packed.size() - tracks_at));
    if (version == 3 && packed.size() % 2 != 0) {
        packed.push_back(0);
    }
    append(packed, sample_data_of(mod));
    return packed;
}

Bytes pack_noisepacker2(const Bytes& mod) {
    return pack_noisepacker(mod, 2);
}

Bytes pack_noisepacker1(const Bytes& mod) {
    return pack_noisepacker(mod, 1);
}

Bytes pack_noisepacker3(const Bytes& mod) {
    return pack_noisepacker(mod, 3);
}

// Zen Packer: the song's offset, the highest pattern, the song length; 31
// headers (72 times the finetune, a byte 0, the volume, the length, the
// loop length, the sample's and its loop's offsets); each pattern's cells
// that are not empty, the last always, each its place (row and channel),
// the note index twice with the sample's bit 4, the sample's low bits and
// the command, the parameter; the song as the patterns' offsets, ended by
// 0xFFFFFFFF; the sample data.
Bytes pack_zen(const Bytes& mod) {
    const int patterns = highest_named(mod) + 1;
    const unsigned song_length = mod[950];
    Bytes packed(6 + 31 * 16, 0);
    packed[4] = static_cast<std::uint8_t>(patterns - 1);
    packed[5] = static_cast<std::uint8_t>(song_length);
    std::vector<std::uint32_t> pattern_at;
    for (int pattern = 0; pattern < patterns; ++pattern) {
        pattern_at.push_back(static_cast<std::uint32_t>(packed.size()));
        for (int place = 0; place < 256; ++place) {
            const Cell cell = cell_at(mod, pattern, place / 4, place % 4);
            if (cell.empty() && place != 255) {
                continue;
            }
            packed.push_back(static_cast<std::uint8_t>(place));
            packed.push_back(
                static_cast<std::uint8_t>((cell.note << 1) | ((cell.sample >> 4) & 1)));
            packed.push_back(static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | cell.command));
            packed.push_back(static_cast<std::uint8_t>(cell.parameter));
        }
    }
    put_32(packed, 0, static_cast<std::uint32_t>(packed.size()));
    for (std::size_t position = 0; position < song_length; ++position) {
        append_32(packed, pattern_at[mod[952 + position]]);
    }
    append_32(packed, 0xFFFFFFFF);
    auto sample_at = static_cast<std::uint32_t>(packed.size());
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = header_at(sample);
        const std::size_t at = 6 + 16 * sample;
        put_16(packed, at, 72U * mod[header + 24]);
        packed[at + 3] = mod[header + 25];
        put_16(packed, at + 4, word_at(mod, header + 22));
        put_16(packed, at + 6, word_at(mod, header + 28));
        put_32(packed, at + 8, sample_at);
        put_32(packed, at + 12, sample_at + 2 * word_at(mod, header + 26));
        sample_at += 2 * word_at(mod, header + 22);
    }
    append(packed, sample_data_of(mod));
    return packed;
}

// NoisePacker's and Zen Packer's probes ask for every track: a cut file is
// not the format. Damaged instead: pattern 0's first track offset, or its
// offset in Zen Packer's song, past the file's end.
Bytes damage_noisepacker(const Bytes& packed) {
    Bytes damaged = packed;
    const std::size_t count = ((packed[0] << 4) & 0xF0U) | (packed[1] >> 4);
    put_16(damaged, 8 + 16 * count + 4 + word_at(packed, 2), 0xFFF0);
    return damaged;
}

Bytes damage_zen(const Bytes& packed) {
    Bytes damaged = packed;
    put_32(damaged,
           (std::size_t{packed[0]} << 24) | (std::size_t{packed[1]} << 16) |
               (std::size_t{packed[2]} << 8) | packed[3],
           0x00FFFFFF);
    return damaged;
}

}  // namespace

std::vector<PackedFormat> noisepacker_formats() {
    return {
        {"DigitalIllusions", pack_digital_illusions, "a module packed with Digital Illusions",
         "Digital Illusions"},
        {"EurekaPacker", pack_eureka, "a module packed with Eureka Packer", "Eureka Packer"},
        {"NoisePacker2", pack_noisepacker2, "a module packed with NoisePacker 2", "NoisePacker v2",
         FixtureCells{}, damage_noisepacker},
        // Looping samples: a loop start stored in bytes, as version 1 stores
        // it, is one version 2 does not take, as libxmp tells the two.
        {"NoisePacker1", pack_noisepacker1, "a module packed with NoisePacker 1", "NoisePacker v1",
         FixtureCells{31, 36, 2}, damage_noisepacker},
        {"NoisePacker3", pack_noisepacker3, "a module packed with NoisePacker 3", "NoisePacker v3",
         FixtureCells{}, damage_noisepacker},
        {"ZenPacker", pack_zen, "a module packed with Zen Packer", "Zen Packer", FixtureCells{},
         damage_zen},
    };
}

}  // namespace zrvn::test
