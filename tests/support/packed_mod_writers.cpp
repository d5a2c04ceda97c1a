#include "packed_mod_writers.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "formats/identification.hpp"
#include "image/period_table.hpp"

namespace zrvn::test {

namespace {

std::size_t pattern_bytes(const Bytes& mod) {
    return kModPatternSize * (static_cast<std::size_t>(highest_named(mod)) + 1);
}

void append(Bytes& bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

void append(Bytes& bytes, const char* text) {
    bytes.insert(bytes.end(), text, text + std::char_traits<char>::length(text));
}

// One channel of a pattern as AC1D Packer codes it: a run of empty rows as
// 0x80 + its length; a cell as the sample's bit 4 in bit 6 and the note
// (0x0B + its index, 0x3F for none), the sample's low bits and the
// command, and the parameter, left out with command 7 for "none".
void append_ac1d_track(Bytes& out, const Bytes& mod, std::size_t pattern_at, std::size_t channel) {
    unsigned empty = 0;
    for (std::size_t row = 0; row < 64; ++row) {
        const ModCell cell = mod_cell_at(mod, pattern_at + 16 * row + 4 * channel);
        if (cell.sample == 0 && cell.period == 0 && cell.command == 0 && cell.parameter == 0) {
            ++empty;
            continue;
        }
        if (empty != 0) {
            out.push_back(static_cast<std::uint8_t>(0x80 | empty));
            empty = 0;
        }
        if (cell.command == 7) {
            throw std::invalid_argument("AC1D Packer holds no command 7");
        }
        const unsigned note = cell.period == 0 ? 0x3F : 0x0B + note_index(cell.period);
        out.push_back(static_cast<std::uint8_t>(((cell.sample & 0x10) << 2) | note));
        const bool bare = cell.command == 0 && cell.parameter == 0;
        out.push_back(
            static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | (bare ? 7 : cell.command)));
        if (!bare) {
            out.push_back(static_cast<std::uint8_t>(cell.parameter));
        }
    }
    if (empty != 0) {
        out.push_back(static_cast<std::uint8_t>(0x80 | empty));
    }
}

}  // namespace

// The note index of a period of the untuned row (0 for none).
std::uint8_t note_index(unsigned period) {
    if (period == 0) {
        return 0;
    }
    for (std::size_t note = 0; note < kPeriodTable[0].size(); ++note) {
        if (kPeriodTable[0][note] == period) {
            return static_cast<std::uint8_t>(note + 1);
        }
    }
    throw std::invalid_argument("no note of the untuned row");
}

int highest_named(const Bytes& mod) {
    int highest = 0;
    for (std::size_t entry = 0; entry < 128; ++entry) {
        highest = std::max(highest, static_cast<int>(mod[952 + entry]));
    }
    return highest;
}

ModCell mod_cell_at(const Bytes& mod, std::size_t at) {
    return ModCell{(mod[at] & 0xF0U) | (mod[at + 2] >> 4U), ((mod[at] & 0x0FU) << 8) | mod[at + 1],
                   mod[at + 2] & 0x0FU, mod[at + 3]};
}

Bytes sample_data_of(const Bytes& mod) {
    const std::size_t start =
        kModPatternData + kModPatternSize * (static_cast<std::size_t>(highest_named(mod)) + 1);
    return {mod.begin() + static_cast<long>(start), mod.end()};
}

void append_16(Bytes& bytes, unsigned value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

void append_32(Bytes& bytes, std::uint32_t value) {
    append_16(bytes, value >> 16);
    append_16(bytes, value & 0xFFFF);
}

Bytes module_to_rebuild(int patterns, FixtureCells cells) {
    TestModule module(patterns);
    for (int position = 0; position < patterns; ++position) {
        module.order(position, static_cast<std::uint8_t>(position));
    }
    Bytes bytes = module.bytes();
    bytes[950] = static_cast<std::uint8_t>(patterns);
    bytes[951] = 0x7F;
    std::copy_n("rebuilt module", 14, bytes.begin());
    // Each sample used: a name, 4 words of data, volume 64; none loops
    // unless `cells.loop_start` says so.
    const auto used = static_cast<std::size_t>(cells.samples);
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = 20 + 30 * sample;
        put_16(bytes, header + 28, 1);
        if (sample < used) {
            bytes[header] = static_cast<std::uint8_t>('a' + sample % 26);
            put_16(bytes, header + 22, 4);
            bytes[header + 25] = 64;
            if (cells.loop_start != 0) {
                put_16(bytes, header + 26, static_cast<unsigned>(cells.loop_start));
                put_16(bytes, header + 28, 4 - static_cast<unsigned>(cells.loop_start));
            }
        }
    }
    // Cell by cell through the untuned row and the samples, every fourth
    // cell empty, some with an effect.
    for (int pattern = 0; pattern < patterns; ++pattern) {
        for (int cell = 0; cell < 256; ++cell) {
            const int step = pattern * 256 + cell;
            const std::size_t at = kModPatternData +
                                   kModPatternSize * static_cast<std::size_t>(pattern) +
                                   4 * static_cast<std::size_t>(cell);
            if (step % 4 == 3) {
                continue;
            }
            const unsigned period = kPeriodTable[0][static_cast<std::size_t>(step % cells.notes)];
            const unsigned sample = 1 + static_cast<unsigned>(step % cells.samples);
            const unsigned command = step % cells.effects_every == 0 ? 0x0C : 0;
            bytes[at] = static_cast<std::uint8_t>((sample & 0xF0) | (period >> 8));
            bytes[at + 1] = static_cast<std::uint8_t>(period & 0xFF);
            bytes[at + 2] = static_cast<std::uint8_t>(((sample & 0x0F) << 4) | command);
            bytes[at + 3] = command != 0 ? 0x20 : 0;
        }
    }
    for (std::size_t sample = 0; sample < used * 8; ++sample) {
        bytes.push_back(static_cast<std::uint8_t>(sample * 7));
    }
    return bytes;
}

// The song length and restart byte, 0xAC1D, the sample data's address, each
// sample's header without its name, the patterns' addresses and one past
// the last, the order table at 0x300; then each pattern: three words (here
// its tracks' offsets), its four tracks; then the sample data.
Bytes pack_ac1d(const Bytes& mod) {
    Bytes packed(896, 0);
    packed[0] = mod[950];
    packed[1] = mod[951];
    packed[2] = 0xAC;
    packed[3] = 0x1D;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        std::copy_n(mod.begin() + static_cast<long>(20 + 30 * sample + 22), 8,
                    packed.begin() + static_cast<long>(8 + 8 * sample));
    }
    std::copy_n(mod.begin() + 952, 128, packed.begin() + 0x300);
    const int patterns = highest_named(mod) + 1;
    for (int pattern = 0; pattern < patterns; ++pattern) {
        const std::size_t start = packed.size();
        put_32(packed, 256 + 4 * static_cast<std::size_t>(pattern),
               static_cast<std::uint32_t>(start));
        packed.resize(start + 12);
        for (std::size_t channel = 0; channel < 4; ++channel) {
            if (channel != 0) {
                put_32(packed, start + 4 * (channel - 1),
                       static_cast<std::uint32_t>(packed.size() - start));
            }
            append_ac1d_track(packed, mod,
                              kModPatternData + kModPatternSize * static_cast<std::size_t>(pattern),
                              channel);
        }
    }
    put_32(packed, 256 + 4 * static_cast<std::size_t>(patterns),
           static_cast<std::uint32_t>(packed.size()));
    put_32(packed, 4, static_cast<std::uint32_t>(packed.size()));
    append(packed, sample_data_of(mod));
    return packed;
}

// A 10-byte title, the sample data's size, 16 samples' lengths, volumes and
// loop starts as words (in bytes), the song length and 40 order entries as
// words, "SONG", the pattern data's size and its cells, each Cxx's volume
// in decimal digits, then "INST" and the sample data. No finetune, no loop
// that ends before the sample does.
Bytes pack_fuchs(const Bytes& mod) {
    Bytes packed(mod.begin(), mod.begin() + 10);
    Bytes lengths;
    Bytes volumes;
    Bytes loop_starts;
    std::uint32_t all = 0;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = 20 + 30 * sample;
        const unsigned words = (mod[header + 22] << 8U) | mod[header + 23];
        const unsigned loop_words = (mod[header + 28] << 8U) | mod[header + 29];
        if (mod[header + 24] != 0 || loop_words > 1 || (sample >= 16 && words != 0)) {
            throw std::invalid_argument("Fuchs Tracker holds 16 samples, no finetune, no loop");
        }
        if (sample < 16) {
            append_16(lengths, 2 * words);
            append_16(volumes, mod[header + 25]);
            append_16(loop_starts, 2 * ((mod[header + 26] << 8U) | mod[header + 27]));
            all += 2 * words;
        }
    }
    append_32(packed, all);
    append(packed, lengths);
    append(packed, volumes);
    append(packed, loop_starts);
    append_16(packed, mod[950]);
    for (std::size_t entry = 0; entry < 40; ++entry) {
        append_16(packed, mod[952 + entry]);
    }
    append(packed, "SONG");
    const std::size_t cells = pattern_bytes(mod);
    append_32(packed, static_cast<std::uint32_t>(cells));
    for (std::size_t at = kModPatternData; at < kModPatternData + cells; at += 4) {
        const ModCell cell = mod_cell_at(mod, at);
        packed.insert(packed.end(), mod.begin() + static_cast<long>(at),
                      mod.begin() + static_cast<long>(at) + 3);
        packed.push_back(static_cast<std::uint8_t>(
            cell.command == 0x0C ? (cell.parameter / 10) << 4 | cell.parameter % 10
                                 : cell.parameter));
    }
    append(packed, "INST");
    append(packed, sample_data_of(mod));
    return packed;
}

// "FC-M", version 1.0, then chunks: NAME the title, INST each sample's
// header without its name, LONG the song length and restart byte, PATT the
// song's order entries, SONG the patterns as they are, SAMP the samples.
Bytes pack_fcm(const Bytes& mod) {
    Bytes packed;
    append(packed, "FC-M");
    append_16(packed, 0x0100);
    append(packed, "NAME");
    packed.insert(packed.end(), mod.begin(), mod.begin() + 20);
    append(packed, "INST");
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const auto header = mod.begin() + static_cast<long>(20 + 30 * sample);
        packed.insert(packed.end(), header + 22, header + 30);
    }
    append(packed, "LONG");
    packed.push_back(mod[950]);
    packed.push_back(mod[951]);
    append(packed, "PATT");
    packed.insert(packed.end(), mod.begin() + 952, mod.begin() + 952 + mod[950]);
    append(packed, "SONG");
    packed.insert(packed.end(), mod.begin() + static_cast<long>(kModPatternData),
                  mod.begin() + static_cast<long>(kModPatternData + pattern_bytes(mod)));
    append(packed, "SAMP");
    append(packed, sample_data_of(mod));
    return packed;
}

// "M1.0" and two bytes, 31 headers of 68 bytes (the name, 38 bytes, the
// length, loop start and loop length, finetune and volume), the song
// length, the number of tracks, two bytes, each channel's list of the
// tracks the song plays (the number, three bytes), then the tracks of 64
// cells, "SEnd" and the sample data. Here pattern p's channel c is track
// 4 p + c.
Bytes pack_fuzzac(const Bytes& mod) {
    Bytes packed;
    append(packed, "M1.0");
    append_16(packed, 0);
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const auto header = mod.begin() + static_cast<long>(20 + 30 * sample);
        packed.insert(packed.end(), header, header + 22);
        packed.resize(packed.size() + 38, 0);
        packed.insert(packed.end(), header + 22, header + 24);
        packed.insert(packed.end(), header + 26, header + 30);
        packed.insert(packed.end(), header + 24, header + 26);
    }
    const int patterns = highest_named(mod) + 1;
    if (4 * patterns > 255) {
        throw std::invalid_argument("Fuzzac Packer numbers 255 tracks");
    }
    const std::size_t positions = mod[950];
    packed.push_back(static_cast<std::uint8_t>(positions));
    packed.push_back(static_cast<std::uint8_t>(4 * patterns));
    append_16(packed, 0);
    for (unsigned channel = 0; channel < 4; ++channel) {
        for (std::size_t position = 0; position < positions; ++position) {
            append_32(packed, (4U * mod[952 + position] + channel) << 24);
        }
    }
    for (int pattern = 0; pattern < patterns; ++pattern) {
        for (std::size_t channel = 0; channel < 4; ++channel) {
            for (std::size_t row = 0; row < 64; ++row) {
                const auto cell =
                    mod.begin() +
                    static_cast<long>(kModPatternData +
                                      kModPatternSize * static_cast<std::size_t>(pattern) +
                                      16 * row + 4 * channel);
                packed.insert(packed.end(), cell, cell + 4);
            }
        }
    }
    append(packed, "SEnd");
    append(packed, sample_data_of(mod));
    return packed;
}

// "HRT!" at 1080; each sample's address in the last four bytes of its
// name; each cell twice the sample number, twice the note index, the
// command and the parameter.
Bytes pack_hornet(const Bytes& mod) {
    Bytes packed = mod;
    std::copy_n("HRT!", 4, packed.begin() + 1080);
    const int highest = highest_named(mod);
    const std::size_t samples = kModPatternData + kModPatternSize * (highest + 1U);
    std::size_t address = samples;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = 20 + 30 * sample;
        put_16(packed, header + 18, static_cast<unsigned>(address >> 16));
        put_16(packed, header + 20, static_cast<unsigned>(address & 0xFFFF));
        address += std::size_t{2} * ((mod[header + 22] << 8U) | mod[header + 23]);
    }
    for (std::size_t at = kModPatternData; at < samples; at += 4) {
        const unsigned period = ((mod[at] & 0x0FU) << 8) | mod[at + 1];
        const unsigned sample = (mod[at] & 0xF0U) | (mod[at + 2] >> 4);
        packed[at] = static_cast<std::uint8_t>(2 * sample);
        packed[at + 1] = static_cast<std::uint8_t>(2 * note_index(period));
        packed[at + 2] = mod[at + 2] & 0x0F;
        packed[at + 3] = mod[at + 3];
    }
    return packed;
}

// "M." and the title's first 13 bytes, "a"; 15 sample headers of 32 bytes
// (lengths and loop starts in bytes) from 32; a position a pattern from 512,
// its four tracks' numbers, then 0xFF; the tracks from 1536, each
// distinct one once, 64 cells of the note index, the sample number and
// command (the MOD's volume slide A as D) and the parameter; the samples.
Bytes pack_kefrens(const Bytes& mod) {
    Bytes packed(1536, 0);
    packed[0] = 'M';
    packed[1] = '.';
    std::copy_n(mod.begin(), 13, packed.begin() + 2);
    packed[15] = 'a';
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = 20 + 30 * sample;
        const unsigned length = (mod[header + 22] << 8U) | mod[header + 23];
        const unsigned loop_start = (mod[header + 26] << 8U) | mod[header + 27];
        const unsigned loop_length = (mod[header + 28] << 8U) | mod[header + 29];
        if (sample >= 15) {
            if (length != 0) {
                throw std::invalid_argument("Kefrens Sound Machine holds 15 samples");
            }
            continue;
        }
        if (loop_length > 1 ? loop_start + loop_length != length : loop_start != 0) {
            throw std::invalid_argument("a Kefrens Sound Machine loop runs to the sample's end");
        }
        const std::size_t out = 32 + 32 * sample;
        put_16(packed, out + 20, 2 * length);
        packed[out + 22] = mod[header + 25];
        put_16(packed, out + 24, 2 * loop_start);
    }
    const int highest = highest_named(mod);
    std::vector<Bytes> tracks;
    std::vector<std::uint8_t> numbers;
    for (int pattern = 0; pattern <= highest; ++pattern) {
        for (std::size_t channel = 0; channel < 4; ++channel) {
            Bytes track;
            for (std::size_t row = 0; row < 64; ++row) {
                const std::size_t at =
                    kModPatternData + kModPatternSize * pattern + 16 * row + 4 * channel;
                const unsigned period = ((mod[at] & 0x0FU) << 8) | mod[at + 1];
                unsigned command = mod[at + 2];
                if ((mod[at] & 0xF0) != 0 || (command & 0x0F) == 0x0D) {
                    throw std::invalid_argument("no such cell in Kefrens Sound Machine");
                }
                command += (command & 0x0F) == 0x0A ? 3 : 0;
                track.push_back(note_index(period));
                track.push_back(static_cast<std::uint8_t>(command));
                track.push_back(mod[at + 3]);
            }
            const auto found = std::find(tracks.begin(), tracks.end(), track);
            numbers.push_back(static_cast<std::uint8_t>(found - tracks.begin()));
            if (found == tracks.end()) {
                tracks.push_back(track);
            }
        }
    }
    const std::size_t length = mod[950];
    for (std::size_t position = 0; position < length; ++position) {
        const std::size_t pattern = mod[952 + position];
        std::copy_n(numbers.begin() + static_cast<long>(4 * pattern), 4,
                    packed.begin() + static_cast<long>(512 + 4 * position));
    }
    packed[512 + 4 * length] = 0xFF;
    for (const Bytes& track : tracks) {
        packed.insert(packed.end(), track.begin(), track.end());
    }
    packed.insert(
        packed.end(),
        mod.begin() + static_cast<long>(kModPatternData + kModPatternSize * (highest + 1U)),
        mod.end());
    return packed;
}

// "TRK1"; each sample header without its name; the song length, the
// restart byte and the order table; four zero bytes; the patterns and the
// samples as the MOD holds them.
Bytes pack_module_protector(const Bytes& mod) {
    Bytes packed(4);
    std::copy_n("TRK1", 4, packed.begin());
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = 20 + 30 * sample;
        packed.insert(packed.end(), mod.begin() + static_cast<long>(header + 22),
                      mod.begin() + static_cast<long>(header + 30));
    }
    packed.insert(packed.end(), mod.begin() + 950, mod.begin() + 1080);
    packed.insert(packed.end(), 4, 0);
    packed.insert(packed.end(), mod.begin() + 1084, mod.end());
    return packed;
}

// "MODU", the title's first 16 bytes, the header's words (BODY's offset
// less 4, the records, the song length, the patterns, SAMP's offset from
// BODY's data); a record of each sample that has data (its number from 0,
// volume, length, loop start, loop length); the song's pattern words; each
// pattern's address in BODY's data; "BODY" and the patterns, a row a mask
// word of the cells that are not empty (bit 0 channel 1) and those cells;
// "SAMP" and the samples.
Bytes pack_novotrade(const Bytes& mod) {
    Bytes records;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = 20 + 30 * sample;
        if (mod[header + 22] == 0 && mod[header + 23] == 0) {
            continue;
        }
        records.push_back(static_cast<std::uint8_t>(sample));
        records.push_back(mod[header + 25]);
        records.insert(records.end(), mod.begin() + static_cast<long>(header + 22),
                       mod.begin() + static_cast<long>(header + 24));
        records.insert(records.end(), mod.begin() + static_cast<long>(header + 26),
                       mod.begin() + static_cast<long>(header + 30));
    }
    const unsigned length = mod[950];
    const unsigned patterns = static_cast<unsigned>(highest_named(mod)) + 1;
    Bytes body;
    Bytes addresses;
    for (std::size_t pattern = 0; pattern < patterns; ++pattern) {
        addresses.push_back(static_cast<std::uint8_t>(body.size() >> 8));
        addresses.push_back(static_cast<std::uint8_t>(body.size()));
        for (std::size_t row = 0; row < 64; ++row) {
            const std::size_t at = kModPatternData + kModPatternSize * pattern + 16 * row;
            unsigned mask = 0;
            Bytes cells;
            for (std::size_t channel = 0; channel < 4; ++channel) {
                const auto cell = mod.begin() + static_cast<long>(at + 4 * channel);
                if (std::any_of(cell, cell + 4, [](std::uint8_t byte) { return byte != 0; })) {
                    mask |= 1U << channel;
                    cells.insert(cells.end(), cell, cell + 4);
                }
            }
            body.push_back(0);
            body.push_back(static_cast<std::uint8_t>(mask));
            body.insert(body.end(), cells.begin(), cells.end());
        }
    }
    Bytes packed(30, 0);
    std::copy_n("MODU", 4, packed.begin());
    std::copy_n(mod.begin(), 16, packed.begin() + 4);
    const std::size_t body_tag = 30 + records.size() + std::size_t{2} * length + addresses.size();
    put_16(packed, 20, static_cast<unsigned>(body_tag - 4));
    put_16(packed, 22, static_cast<unsigned>(records.size() / 8));
    put_16(packed, 24, length);
    put_16(packed, 26, patterns);
    put_16(packed, 28, static_cast<unsigned>(body.size()));
    packed.insert(packed.end(), records.begin(), records.end());
    for (std::size_t position = 0; position < length; ++position) {
        packed.push_back(0);
        packed.push_back(mod[952 + position]);
    }
    packed.insert(packed.end(), addresses.begin(), addresses.end());
    const auto put_tag = [&packed](const char* tag) { packed.insert(packed.end(), tag, tag + 4); };
    put_tag("BODY");
    packed.insert(packed.end(), body.begin(), body.end());
    put_tag("SAMP");
    packed.insert(packed.end(),
                  mod.begin() + static_cast<long>(kModPatternData + kModPatternSize * patterns),
                  mod.end());
    return packed;
}

// "SNT." at 1080, the restart byte 0x7F; each cell the sample number, the
// note index, the command and the parameter.
Bytes pack_prorunner1(const Bytes& mod) {
    Bytes packed = mod;
    std::copy_n("SNT.", 4, packed.begin() + 1080);
    packed[951] = 0x7F;
    const int highest = highest_named(mod);
    for (std::size_t at = kModPatternData; at < kModPatternData + kModPatternSize * (highest + 1U);
         at += 4) {
        const unsigned period = ((mod[at] & 0x0FU) << 8) | mod[at + 1];
        packed[at] = static_cast<std::uint8_t>((mod[at] & 0xF0) | (mod[at + 2] >> 4));
        packed[at + 1] = note_index(period);
        packed[at + 2] = mod[at + 2] & 0x0F;
        packed[at + 3] = mod[at + 3];
    }
    return packed;
}

// A song position naming pattern 255, past the patterns the file holds.
Bytes damage_novotrade(const Bytes& packed) {
    Bytes damaged = packed;
    const std::size_t records = (std::size_t{packed[22]} << 8) | packed[23];
    damaged[30 + 8 * records + 1] = 0xFF;
    return damaged;
}

const std::vector<PackedFormat>& packed_formats() {
    static const std::vector<PackedFormat> formats = {
        {"Ac1d", pack_ac1d, "a module packed with AC1D Packer", "AC1D Packer"},
        {"Fuchs", pack_fuchs, "a Fuchs Tracker module", "Fuchs Tracker", FixtureCells{16}},
        {"Fcm", pack_fcm, "a module packed with FC-M Packer", "FC-M Packer"},
        {"Fuzzac", pack_fuzzac, "a module packed with Fuzzac Packer", "Fuzzac Packer"},
        {"Hornet", pack_hornet, "a module packed with Hornet Packer", "Hornet Packer"},
        {"Kefrens", pack_kefrens, "a Kefrens Sound Machine module", "Kefrens Sound Machine",
         FixtureCells{15}},
        {"ModuleProtector", pack_module_protector, "a module packed with Module Protector",
         "Module Protector"},
        {"Novotrade", pack_novotrade, "a module packed with Novotrade Packer", "Novotrade Packer",
         FixtureCells{}, damage_novotrade, false},
        {"Promizer18a", pack_promizer18a, "a module packed with Promizer 1.8a", "Promizer 1.8a"},
        {"Promizer10c", pack_promizer10c, "a module packed with Promizer 1.0c", "Promizer 1.0c"},
        {"ProRunner1", pack_prorunner1, "a module packed with ProRunner 1.0", "Prorunner 1.0"},
        {"ProRunner2", pack_prorunner2, "a module packed with ProRunner 2.0", "Prorunner 2.0"},
        {"PhaPacker", pack_pha, "a module packed with Pha Packer", "Pha Packer"},
        {"WantonPacker", pack_wanton_packer, "a module packed with Wanton Packer", "Wanton Packer"},
        {"TrackerPacker3", pack_tracker_packer3, "a module packed with Tracker Packer 3",
         "Tracker Packer v3"},
        {"TrackerPacker2", pack_tracker_packer2, "a module packed with Tracker Packer 2",
         "Tracker Packer v2", FixtureCells{15, 31}},
        {"TrackerPacker1", pack_tracker_packer1, "a module packed with Tracker Packer 1",
         "Tracker Packer v1"},
        {"SkytPacker", pack_skyt_packer, "a module packed with SKYT Packer", "SKYT Packer"},
    };
    static const std::vector<PackedFormat> all = [] {
        std::vector<PackedFormat> every = formats;
        for (auto* more : {the_player4_formats, the_player_formats, propacker_formats,
                           noisepacker_formats, others_formats}) {
            const std::vector<PackedFormat> written = more();
            every.insert(every.end(), written.begin(), written.end());
        }
        return every;
    }();
    return all;
}

Bytes damaged_file(const PackedFormat& format) {
    const Bytes packed = format.pack(module_to_rebuild(2, format.cells));
    if (format.damage != nullptr) {
        return format.damage(packed);
    }
    const std::string damaged = format.read_as + ", and its packed data is damaged";
    std::size_t size = packed.size();
    while (size > 0 && identify_file(ModuleBytes{packed.data(), size}).refusal != damaged) {
        --size;
    }
    return {packed.begin(), packed.begin() + static_cast<long>(size)};
}

const PackedFormat& format_named(const std::vector<PackedFormat>& formats,
                                 const std::string& name) {
    const auto found = std::find_if(formats.begin(), formats.end(),
                                    [&name](const PackedFormat& row) { return row.name == name; });
    if (found == formats.end()) {
        throw std::invalid_argument("no format " + name);
    }
    return *found;
}

RebuiltFile rebuild_file(const Bytes& file) {
    MemorySource source(view_of(file));
    ModuleFile module(source);
    if (module.identity().refused()) {
        return RebuiltFile{module.identity().refusal, {}};
    }
    const ModuleBytes rebuilt = module.module_bytes(kMostUnpackedSize);
    return RebuiltFile{"", Bytes(rebuilt.data, rebuilt.data + rebuilt.size)};
}

}  // namespace zrvn::test
