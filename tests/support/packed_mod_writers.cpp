#include "packed_mod_writers.hpp"

#include <algorithm>
#include <stdexcept>

#include "formats/identification.hpp"
#include "image/period_table.hpp"

namespace zrvn::test {

namespace {

constexpr std::size_t kPatterns = 1084;
constexpr std::size_t kPatternSize = 1024;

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

}  // namespace

Bytes module_to_rebuild(int patterns, int samples) {
    TestModule module(patterns);
    for (int position = 0; position < patterns; ++position) {
        module.order(position, static_cast<std::uint8_t>(position));
    }
    Bytes bytes = module.bytes();
    bytes[950] = static_cast<std::uint8_t>(patterns);
    bytes[951] = 0x7F;
    std::copy_n("rebuilt module", 14, bytes.begin());
    // Each sample: a name, 4 words of data, volume 64, no loop.
    for (std::size_t sample = 0; sample < static_cast<std::size_t>(samples); ++sample) {
        const std::size_t header = 20 + 30 * sample;
        bytes[header] = static_cast<std::uint8_t>('a' + sample % 26);
        put_16(bytes, header + 22, 4);
        bytes[header + 25] = 64;
        put_16(bytes, header + 28, 1);
    }
    // Cell by cell through the untuned row and the samples, every fourth
    // cell empty, some with an effect.
    for (int pattern = 0; pattern < patterns; ++pattern) {
        for (int cell = 0; cell < 256; ++cell) {
            const int step = pattern * 256 + cell;
            const std::size_t at = kPatterns + kPatternSize * static_cast<std::size_t>(pattern) +
                                   4 * static_cast<std::size_t>(cell);
            if (step % 4 == 3) {
                continue;
            }
            const unsigned period = kPeriodTable[0][static_cast<std::size_t>(step % 36)];
            const unsigned sample = 1 + static_cast<unsigned>(step % samples);
            const unsigned command = step % 5 == 0 ? 0x0C : 0;
            bytes[at] = static_cast<std::uint8_t>((sample & 0xF0) | (period >> 8));
            bytes[at + 1] = static_cast<std::uint8_t>(period & 0xFF);
            bytes[at + 2] = static_cast<std::uint8_t>(((sample & 0x0F) << 4) | command);
            bytes[at + 3] = command != 0 ? 0x20 : 0;
        }
    }
    for (std::size_t sample = 0; sample < static_cast<std::size_t>(samples) * 8; ++sample) {
        bytes.push_back(static_cast<std::uint8_t>(sample * 7));
    }
    return bytes;
}

// "HRT!" at 1080; each sample's address in the last four bytes of its
// name; each cell twice the sample number, twice the note index, the
// command and the parameter.
Bytes pack_hornet(const Bytes& mod) {
    Bytes packed = mod;
    std::copy_n("HRT!", 4, packed.begin() + 1080);
    const int highest = highest_named(mod);
    const std::size_t samples = kPatterns + kPatternSize * (highest + 1U);
    std::size_t address = samples;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = 20 + 30 * sample;
        put_16(packed, header + 18, static_cast<unsigned>(address >> 16));
        put_16(packed, header + 20, static_cast<unsigned>(address & 0xFFFF));
        address += 2U * ((mod[header + 22] << 8U) | mod[header + 23]);
    }
    for (std::size_t at = kPatterns; at < samples; at += 4) {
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
                const std::size_t at = kPatterns + kPatternSize * pattern + 16 * row + 4 * channel;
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
    packed.insert(packed.end(),
                  mod.begin() + static_cast<long>(kPatterns + kPatternSize * (highest + 1U)),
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
            const std::size_t at = kPatterns + kPatternSize * pattern + 16 * row;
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
    const std::size_t body_tag = 30 + records.size() + 2 * length + addresses.size();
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
                  mod.begin() + static_cast<long>(kPatterns + kPatternSize * patterns), mod.end());
    return packed;
}

// "SNT." at 1080, the restart byte 0x7F; each cell the sample number, the
// note index, the command and the parameter.
Bytes pack_prorunner1(const Bytes& mod) {
    Bytes packed = mod;
    std::copy_n("SNT.", 4, packed.begin() + 1080);
    packed[951] = 0x7F;
    const int highest = highest_named(mod);
    for (std::size_t at = kPatterns; at < kPatterns + kPatternSize * (highest + 1U); at += 4) {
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
        {"Hornet", pack_hornet, "a module packed with Hornet Packer", "Hornet Packer"},
        {"Kefrens", pack_kefrens, "a Kefrens Sound Machine module", "Kefrens Sound Machine", 15},
        {"ModuleProtector", pack_module_protector, "a module packed with Module Protector",
         "Module Protector"},
        {"Novotrade", pack_novotrade, "a module packed with Novotrade Packer", "Novotrade Packer",
         31, true, damage_novotrade},
        {"ProRunner1", pack_prorunner1, "a module packed with ProRunner 1.0", "Prorunner 1.0"},
    };
    return formats;
}

Bytes damaged_file(const PackedFormat& format) {
    const Bytes packed = format.pack(module_to_rebuild(2, format.samples));
    if (format.damage != nullptr) {
        return format.damage(packed);
    }
    const std::string damaged = format.read_as + ", and its packed data is damaged";
    std::size_t size = packed.size();
    while (size > 0 && identify_file(ModuleBytes{packed.data(), size}).refusal != damaged) {
        --size;
    }
    return Bytes(packed.begin(), packed.begin() + static_cast<long>(size));
}

}  // namespace zrvn::test
