// UNIC Tracker 2's, Heatseeker's, The Dark Demon's, Startrekker Packer's,
// Game Music Creator's and Titanics Player's writers: each packs a MOD as
// its packer lays the file out.
#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "packed_mod_writers.hpp"

namespace zrvn::test {

namespace {

constexpr std::size_t kHeaders = 20;

unsigned word_at(const Bytes& bytes, std::size_t at) {
    return (unsigned{bytes[at]} << 8) | bytes[at + 1];
}

std::size_t header_at(std::size_t sample) {
    return kHeaders + 30 * sample;
}

int patterns_of(const Bytes& mod) {
    return highest_named(mod) + 1;
}

ModCell cell_of(const Bytes& mod, int pattern, int row, int channel) {
    return mod_cell_at(mod, kModPatternData + kModPatternSize * static_cast<std::size_t>(pattern) +
                                16 * static_cast<std::size_t>(row) +
                                4 * static_cast<std::size_t>(channel));
}

bool is_empty(const ModCell& cell) {
    return cell.sample == 0 && cell.period == 0 && cell.command == 0 && cell.parameter == 0;
}

void append(Bytes& bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

void append_mod_cell(Bytes& bytes, const Bytes& mod, std::size_t at) {
    bytes.insert(bytes.end(), mod.begin() + static_cast<long>(at),
                 mod.begin() + static_cast<long>(at) + 4);
}

// The 8 bytes of a MOD's sample header after its name.
void append_record(Bytes& bytes, const Bytes& mod, std::size_t sample) {
    const std::size_t fields = header_at(sample) + 22;
    bytes.insert(bytes.end(), mod.begin() + static_cast<long>(fields),
                 mod.begin() + static_cast<long>(fields) + 8);
}

void require_samples_below_16(const Bytes& mod, const char* format) {
    for (std::size_t sample = 15; sample < 31; ++sample) {
        if (word_at(mod, header_at(sample) + 22) != 0) {
            throw std::invalid_argument(std::string(format) + " holds 15 samples");
        }
    }
}

// Each sample's name (20 bytes), its finetune as 16 less (0 for none), its
// length, a zero, the volume, the loop start (halved where the depacker
// would double it), the loop length; the song length, a zero, the order
// table; cells of three bytes: the sample's bit 4 in bit 6 and the note
// index, the sample's low bits and the command, the parameter (a pattern
// break's row in binary); then the sample data.
Bytes pack_unic_tracker2(const Bytes& mod) {
    Bytes packed;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = header_at(sample);
        packed.insert(packed.end(), mod.begin() + static_cast<long>(header),
                      mod.begin() + static_cast<long>(header) + 20);
        const unsigned finetune = mod[header + 24];
        const unsigned length = word_at(mod, header + 22);
        const unsigned loop_start = word_at(mod, header + 26);
        const unsigned loop_length = word_at(mod, header + 28);
        packed.push_back(0);
        packed.push_back(static_cast<std::uint8_t>(finetune == 0 ? 0 : 0x10 - finetune));
        append_16(packed, length);
        packed.push_back(0);
        packed.push_back(mod[header + 25]);
        if (loop_start != 0 && (loop_start % 2 != 0 || loop_start + loop_length > length) &&
            2 * loop_start + loop_length <= length) {
            throw std::invalid_argument("a loop start UNIC Tracker 2 reads doubled");
        }
        const bool halved =
            loop_start != 0 && loop_start % 2 == 0 && loop_start + loop_length <= length;
        append_16(packed, halved ? loop_start / 2 : loop_start);
        append_16(packed, loop_length);
    }
    packed.push_back(mod[950]);
    packed.push_back(0);
    packed.insert(packed.end(), mod.begin() + 952, mod.begin() + 1080);
    for (int pattern = 0; pattern < patterns_of(mod); ++pattern) {
        for (int at = 0; at < 256; ++at) {
            const ModCell cell = cell_of(mod, pattern, at / 4, at % 4);
            const unsigned parameter = cell.command == 0x0D
                                           ? (cell.parameter >> 4) * 10 + (cell.parameter & 0x0F)
                                           : cell.parameter;
            packed.push_back(
                static_cast<std::uint8_t>(((cell.sample & 0x10) << 2) | note_index(cell.period)));
            packed.push_back(static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | cell.command));
            packed.push_back(static_cast<std::uint8_t>(parameter));
        }
    }
    append(packed, sample_data_of(mod));
    return packed;
}

// Each sample's header without its name, the song length, restart byte and
// order table; each pattern's four tracks of entries of 4 bytes: a MOD
// cell, a run of empty rows as 0x80, 0, 0 and the rows less one, or a
// track like one stored before as 0xC0, 0 and four times its number; then
// the sample data.
Bytes pack_heatseeker(const Bytes& mod) {
    Bytes packed;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        append_record(packed, mod, sample);
    }
    packed.insert(packed.end(), mod.begin() + 950, mod.begin() + 1080);
    std::vector<Bytes> stored;  // each track's cells, by its number
    for (int pattern = 0; pattern < patterns_of(mod); ++pattern) {
        for (int channel = 0; channel < 4; ++channel) {
            Bytes cells;
            for (int row = 0; row < 64; ++row) {
                append_mod_cell(
                    cells, mod,
                    kModPatternData + kModPatternSize * static_cast<std::size_t>(pattern) +
                        16 * static_cast<std::size_t>(row) + 4 * static_cast<std::size_t>(channel));
            }
            const auto same = static_cast<unsigned>(std::find(stored.begin(), stored.end(), cells) -
                                                    stored.begin());
            const bool copied = same != stored.size();
            stored.push_back(cells);
            if (copied) {
                packed.push_back(0xC0);
                packed.push_back(0);
                append_16(packed, 4 * same);
                continue;
            }
            int empty = 0;
            for (int row = 0; row <= 64; ++row) {
                const bool blank = row < 64 && is_empty(cell_of(mod, pattern, row, channel));
                if (blank) {
                    ++empty;
                    continue;
                }
                if (empty != 0) {
                    const std::uint8_t run[] = {0x80, 0, 0, static_cast<std::uint8_t>(empty - 1)};
                    packed.insert(packed.end(), run, run + 4);
                    empty = 0;
                }
                if (row < 64) {
                    packed.insert(packed.end(), cells.begin() + 4L * row,
                                  cells.begin() + 4L * row + 4);
                }
            }
        }
    }
    append(packed, sample_data_of(mod));
    return packed;
}

// The song length, restart byte and order table; each sample's address in
// the file, length, finetune, volume, its loop's address and length; the
// sample data from 564, then the patterns: b0 the sample number, b1 twice
// the note index, b2 the command, b3 the parameter. No position jump.
Bytes pack_the_dark_demon(const Bytes& mod) {
    Bytes packed(mod.begin() + 950, mod.begin() + 1080);
    std::uint32_t address = 564;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = header_at(sample);
        const unsigned length = word_at(mod, header + 22);
        append_32(packed, address);
        append_16(packed, length);
        packed.push_back(mod[header + 24]);
        packed.push_back(mod[header + 25]);
        append_32(packed, address + 2 * word_at(mod, header + 26));
        append_16(packed, word_at(mod, header + 28));
        address += 2 * length;
    }
    append(packed, sample_data_of(mod));
    for (int pattern = 0; pattern < patterns_of(mod); ++pattern) {
        for (int at = 0; at < 256; ++at) {
            const ModCell cell = cell_of(mod, pattern, at / 4, at % 4);
            if (cell.command == 0x0B) {
                throw std::invalid_argument("The Dark Demon's packer holds no position jump");
            }
            packed.push_back(static_cast<std::uint8_t>(cell.sample));
            packed.push_back(static_cast<std::uint8_t>(2 * note_index(cell.period)));
            packed.push_back(static_cast<std::uint8_t>(cell.command));
            packed.push_back(static_cast<std::uint8_t>(cell.parameter));
        }
    }
    return packed;
}

// The title and each sample's header without its name, four times the
// song length, two zeros, each position's pattern's address in the pattern
// data (zeros past the song), the pattern data's size; from 788 the
// patterns, an empty cell the byte 0x80 and any other a MOD cell holding
// four times the sample number; then the sample data.
Bytes pack_startrekker_packer(const Bytes& mod) {
    Bytes packed(mod.begin(), mod.begin() + 20);
    for (std::size_t sample = 0; sample < 31; ++sample) {
        append_record(packed, mod, sample);
    }
    append_16(packed, 4U * mod[950]);
    append_16(packed, 0);
    Bytes cells;
    std::vector<std::uint32_t> starts;
    for (int pattern = 0; pattern < patterns_of(mod); ++pattern) {
        starts.push_back(static_cast<std::uint32_t>(cells.size()));
        for (int at = 0; at < 256; ++at) {
            const ModCell cell = cell_of(mod, pattern, at / 4, at % 4);
            if (is_empty(cell)) {
                cells.push_back(0x80);
                continue;
            }
            const unsigned sample = 4 * cell.sample;
            cells.push_back(static_cast<std::uint8_t>((sample & 0xF0) | (cell.period >> 8)));
            cells.push_back(static_cast<std::uint8_t>(cell.period & 0xFF));
            cells.push_back(static_cast<std::uint8_t>(((sample & 0x0F) << 4) | cell.command));
            cells.push_back(static_cast<std::uint8_t>(cell.parameter));
        }
    }
    for (std::size_t position = 0; position < 128; ++position) {
        append_32(packed, position < mod[950] ? starts.at(mod[952 + position]) : 0);
    }
    append_32(packed, static_cast<std::uint32_t>(cells.size()));
    append(packed, cells);
    append(packed, sample_data_of(mod));
    return packed;
}

// Each of 15 samples' address in the player's memory, length, a zero, the
// volume, the loop's address, the loop's length (0 for none: a loop runs to
// the sample's end) and two zeros; the song length at 243 and 100 positions
// as 1024 times their pattern; from 444 the patterns, MOD cells whose
// commands C, D, B, E0x and F are stored as 3, 4, 5, 6 and 8; then the
// sample data.
Bytes pack_game_music_creator(const Bytes& mod) {
    require_samples_below_16(mod, "Game Music Creator");
    Bytes packed;
    std::uint32_t address = 0x40000;
    for (std::size_t sample = 0; sample < 15; ++sample) {
        const std::size_t header = header_at(sample);
        const unsigned length = word_at(mod, header + 22);
        const unsigned loop_start = word_at(mod, header + 26);
        const unsigned loop_length = word_at(mod, header + 28);
        if (mod[header + 24] != 0 || (loop_length > 1 && loop_start + loop_length != length)) {
            throw std::invalid_argument("Game Music Creator holds no finetune, loops to the end");
        }
        append_32(packed, address);
        append_16(packed, length);
        packed.push_back(0);
        packed.push_back(mod[header + 25]);
        append_32(packed, address + 2 * loop_start);
        append_16(packed, loop_length > 1 ? loop_length : 0);
        append_16(packed, 0);
        address += 2 * length;
    }
    packed.resize(243, 0);
    packed.push_back(mod[950]);
    for (std::size_t position = 0; position < 100; ++position) {
        append_16(packed, position < mod[950] ? 1024U * mod[952 + position] : 0);
    }
    for (int pattern = 0; pattern < patterns_of(mod); ++pattern) {
        for (int at = 0; at < 256; ++at) {
            const std::size_t from = kModPatternData +
                                     kModPatternSize * static_cast<std::size_t>(pattern) +
                                     4 * static_cast<std::size_t>(at);
            const ModCell cell = mod_cell_at(mod, from);
            unsigned command = cell.command;
            switch (cell.command) {
                case 0x0C:
                    command = 3;
                    break;
                case 0x0D:
                    command = 4;
                    break;
                case 0x0B:
                    command = 5;
                    break;
                case 0x0F:
                    command = 8;
                    break;
                case 0x0E:
                    if (cell.parameter > 1) {
                        throw std::invalid_argument("Game Music Creator's E is the filter's alone");
                    }
                    command = 6;
                    break;
                default:
                    if (cell.command >= 3 && cell.command <= 8) {
                        throw std::invalid_argument("no such command in Game Music Creator");
                    }
            }
            append_mod_cell(packed, mod, from);
            packed.back() = static_cast<std::uint8_t>(cell.parameter);
            packed[packed.size() - 2] =
                static_cast<std::uint8_t>((packed[packed.size() - 2] & 0xF0) | command);
        }
    }
    append(packed, sample_data_of(mod));
    return packed;
}

// Each of 15 samples' address in the file (0 for none), length, finetune
// (none), volume, loop start and length; from 180 each position's pattern's
// address, then 0xFFFF; each pattern a list of events: a byte of the rows
// since the last event, bit 7 set on the last, then the channel in bits
// 6-7 and the note index, and the MOD cell's b2 and b3. The first event is
// on row 0: an empty one stands there where the pattern has none.
Bytes pack_titanics(const Bytes& mod) {
    require_samples_below_16(mod, "Titanics Player");
    const std::size_t positions = mod[950];
    const std::size_t song_end = 180 + 2 * positions + 2;
    Bytes patterns;
    std::vector<unsigned> starts;
    for (int pattern = 0; pattern < patterns_of(mod); ++pattern) {
        starts.push_back(static_cast<unsigned>(song_end + patterns.size()));
        std::vector<std::array<std::uint8_t, 4>> events;
        int last_row = 0;
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4; ++channel) {
                const ModCell cell = cell_of(mod, pattern, row, channel);
                if (is_empty(cell)) {
                    continue;
                }
                if (events.empty() && row != 0) {
                    events.push_back({0, 0, 0, 0});
                }
                events.push_back(
                    {static_cast<std::uint8_t>(row - last_row),
                     static_cast<std::uint8_t>((channel << 6) | note_index(cell.period)),
                     static_cast<std::uint8_t>((cell.sample << 4) | cell.command),
                     static_cast<std::uint8_t>(cell.parameter)});
                last_row = row;
            }
        }
        if (events.empty()) {
            events.push_back({0, 0, 0, 0});
        }
        events.back()[0] |= 0x80;
        for (const auto& event : events) {
            patterns.insert(patterns.end(), event.begin(), event.end());
        }
    }
    Bytes packed;
    auto address = static_cast<std::uint32_t>(song_end + patterns.size());
    for (std::size_t sample = 0; sample < 15; ++sample) {
        const std::size_t header = header_at(sample);
        const unsigned length = word_at(mod, header + 22);
        if (mod[header + 24] != 0) {
            throw std::invalid_argument("Titanics Player holds no finetune");
        }
        append_32(packed, length != 0 ? address : 0);
        append_16(packed, length);
        packed.push_back(0);
        packed.push_back(mod[header + 25]);
        append_16(packed, word_at(mod, header + 26));
        append_16(packed, word_at(mod, header + 28));
        address += 2 * length;
    }
    for (std::size_t position = 0; position < positions; ++position) {
        append_16(packed, starts.at(mod[952 + position]));
    }
    append_16(packed, 0xFFFF);
    append(packed, patterns);
    append(packed, sample_data_of(mod));
    return packed;
}

// A song position past the song's end and the next are left out of the
// test, not of the patterns the depacker reads: one naming pattern 64.
Bytes damage_unic_tracker2(const Bytes& packed) {
    Bytes damaged = packed;
    damaged[932 + packed[930]] = 64;
    return damaged;
}

// The first copied track's number past the 512 tracks.
Bytes damage_heatseeker(const Bytes& packed) {
    Bytes damaged = packed;
    for (std::size_t at = 378, row = 0; at + 4 <= packed.size(); at += 4) {
        if (packed[at] == 0xC0) {
            put_16(damaged, at + 2, 0x0800);
            return damaged;
        }
        row = packed[at] == 0x80 ? row + packed[at + 3] + 1 : row + 1;
    }
    throw std::invalid_argument("no copied track");
}

// Sample 1's data past the file's end, its loop with it.
Bytes damage_the_dark_demon(const Bytes& packed) {
    Bytes damaged = packed;
    const auto past = static_cast<std::uint32_t>(packed.size() + 16);
    put_32(damaged, 130, past);
    put_32(damaged, 130 + 8, past);
    return damaged;
}

}  // namespace

std::vector<PackedFormat> others_formats() {
    PackedFormat game_music_creator{"GameMusicCreator", pack_game_music_creator,
                                    "a Game Music Creator module", "Game Music Creator",
                                    // 15 samples.
                                    FixtureCells{15}};
    // No command 3-8 of a MOD's: its 3-8 are C, D, B, E0x and F.
    game_music_creator.holds_every_command = false;
    PackedFormat the_dark_demon{
        "TheDarkDemon",   pack_the_dark_demon, "a module packed with The Dark Demon",
        "The Dark Demon", FixtureCells{},      damage_the_dark_demon};
    the_dark_demon.ends_with_sample_data = false;
    return {
        // libxmp's test takes a zero word at 1080 (row 1's last cells) for
        // UNIC Tracker's empty signature: an effect every third cell fills
        // it. The test asks for every cell of the song's patterns.
        {"UnicTracker2", pack_unic_tracker2, "a UNIC Tracker 2 module", "Unic Tracker 2",
         FixtureCells{31, 36, 0, 3}, damage_unic_tracker2},
        // These tests ask for every cell.
        {"Heatseeker", pack_heatseeker, "a module packed with Heatseeker mc1.0", "Heatseeker 1.0",
         FixtureCells{}, damage_heatseeker},
        the_dark_demon,
        {"StartrekkerPacker", pack_startrekker_packer, "a module packed with Startrekker Packer",
         "Startrekker Packer"},
        game_music_creator,
        // 15 samples.
        {"Titanics", pack_titanics, "a Titanics Player module", "Titanics Player",
         FixtureCells{15}},
    };
}

}  // namespace zrvn::test
