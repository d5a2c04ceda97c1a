// XANN Packer's, ProPacker's and Module Protector's (no ID) writers, each as
// its packer lays a MOD out.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

#include "packed_mod_writers.hpp"

namespace zrvn::test {

namespace {

constexpr std::size_t kHeaderFields = 22;  // a MOD sample header's fields after the name

unsigned mod_16(const Bytes& mod, std::size_t at) {
    return (unsigned{mod[at]} << 8) | mod[at + 1];
}

std::size_t mod_header(std::size_t sample) {
    return 20 + 30 * sample + kHeaderFields;
}

// The MOD's 31 sample headers without their names, 8 bytes each.
Bytes sample_records(const Bytes& mod) {
    Bytes records;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        records.insert(records.end(), mod.begin() + static_cast<long>(mod_header(sample)),
                       mod.begin() + static_cast<long>(mod_header(sample) + 8));
    }
    return records;
}

std::uint8_t swapped_halves(unsigned byte) {
    return static_cast<std::uint8_t>(((byte << 4) | (byte >> 4)) & 0xFF);
}

// XANN's effect code and parameter of a MOD command: a code of four times
// a number, a slide up of volume (Axy, 6xy with y 0) stored with its
// halves swapped, an Exy as its own code and y.
std::pair<std::uint8_t, std::uint8_t> xann_effect(unsigned command, unsigned parameter) {
    const auto p = static_cast<std::uint8_t>(parameter);
    const bool slides_up = (parameter & 0x0F) == 0 && parameter != 0;
    switch (command) {
        case 0x0:
            return {static_cast<std::uint8_t>(parameter == 0 ? 0x00 : 0x04), p};
        case 0x1:
            return {0x08, p};
        case 0x2:
            return {0x0C, p};
        case 0x3:
            return {static_cast<std::uint8_t>(parameter == 0 ? 0x10 : 0x14), p};
        case 0x4:
            return {static_cast<std::uint8_t>(parameter == 0 ? 0x18 : 0x1C), p};
        case 0x5:
            return {0x24, p};
        case 0x6:
            return slides_up ? std::pair<std::uint8_t, std::uint8_t>{0x28, swapped_halves(p)}
                             : std::pair<std::uint8_t, std::uint8_t>{0x2C, p};
        case 0x9:
            return {0x38, p};
        case 0xA:
            return slides_up ? std::pair<std::uint8_t, std::uint8_t>{0x3C, swapped_halves(p)}
                             : std::pair<std::uint8_t, std::uint8_t>{0x40, p};
        case 0xB:
            return {0x44, p};
        case 0xC:
            return {0x48, p};
        case 0xD:
            return {0x4C, p};
        case 0xF:
            return {0x50, p};
        case 0xE: {
            static const std::map<unsigned, std::uint8_t> extended = {
                {0x1, 0x5C}, {0x2, 0x60}, {0x9, 0x84}, {0xA, 0x88},
                {0xB, 0x8C}, {0xD, 0x94}, {0xE, 0x98}};
            if (parameter == 0x01) {
                return {0x58, 0};
            }
            const auto code = extended.find(parameter >> 4);
            if (code != extended.end()) {
                return {code->second, static_cast<std::uint8_t>(parameter & 0x0F)};
            }
            break;
        }
        default:
            break;
    }
    throw std::invalid_argument("XANN Packer holds no such command");
}

// The order table as 128 addresses of the patterns (0x43C for pattern 0,
// a zero after the song), 6 bytes, each sample's 16 bytes from 0x206
// (finetune, volume, the loop's address, its length, the sample's address
// and length, 2 bytes), the patterns from 0x43C; a cell the sample number
// times 8, the note index times 2, the effect code and parameter. The
// sample data follows the patterns, where the addresses point.
Bytes pack_xann(const Bytes& mod) {
    Bytes packed(1084, 0);
    for (std::size_t position = 0; position < mod[950]; ++position) {
        put_32(packed, 4 * position, 0x43CU + 0x400U * mod[952 + position]);
    }
    const std::size_t patterns = static_cast<std::size_t>(highest_named(mod)) + 1;
    auto address = static_cast<std::uint32_t>(kModPatternData + kModPatternSize * patterns);
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = mod_header(sample);
        const std::size_t at = 0x206 + 16 * sample;
        packed[at] = mod[header + 2];
        packed[at + 1] = mod[header + 3];
        put_32(packed, at + 2, address + 2 * mod_16(mod, header + 4));
        put_16(packed, at + 6, mod_16(mod, header + 6));
        put_32(packed, at + 8, address);
        put_16(packed, at + 12, mod_16(mod, header));
        address += 2 * mod_16(mod, header);
    }
    for (std::size_t at = kModPatternData; at < kModPatternData + kModPatternSize * patterns;
         at += 4) {
        const ModCell cell = mod_cell_at(mod, at);
        const auto effect = xann_effect(cell.command, cell.parameter);
        packed.push_back(static_cast<std::uint8_t>(cell.sample << 3));
        packed.push_back(static_cast<std::uint8_t>(2 * note_index(cell.period)));
        packed.push_back(effect.first);
        packed.push_back(effect.second);
    }
    const Bytes samples = sample_data_of(mod);
    packed.insert(packed.end(), samples.begin(), samples.end());
    return packed;
}

// ProPacker's song: each position's four channels as tracks, a track kept
// once and numbered in the order first met; the track numbers of channel
// 1's positions, then channel 2's and so on, 128 each.
struct PackedTracks {
    std::vector<std::vector<std::uint32_t>> tracks;  // 64 cells each, a cell b0 highest
    Bytes numbers = Bytes(512, 0);
};

PackedTracks tracks_of(const Bytes& mod) {
    PackedTracks packed;
    std::map<std::vector<std::uint32_t>, std::size_t> numbered;
    for (std::size_t position = 0; position < mod[950]; ++position) {
        const std::size_t pattern_at = kModPatternData + kModPatternSize * mod[952 + position];
        for (std::size_t channel = 0; channel < 4; ++channel) {
            std::vector<std::uint32_t> track;
            for (std::size_t row = 0; row < 64; ++row) {
                const std::size_t at = pattern_at + 16 * row + 4 * channel;
                track.push_back((std::uint32_t{mod[at]} << 24) |
                                (std::uint32_t{mod[at + 1]} << 16) |
                                (std::uint32_t{mod[at + 2]} << 8) | mod[at + 3]);
            }
            const auto found = numbered.emplace(track, packed.tracks.size());
            if (found.second) {
                packed.tracks.push_back(track);
            }
            packed.numbers[128 * channel + position] =
                static_cast<std::uint8_t>(found.first->second);
        }
    }
    if (packed.tracks.size() > 256) {
        throw std::invalid_argument("more than 256 tracks");
    }
    return packed;
}

// The 31 records, the song length, the restart byte and the track numbers:
// the 762 bytes every ProPacker version starts with.
Bytes propacker_head(const Bytes& mod, const PackedTracks& tracks) {
    Bytes packed = sample_records(mod);
    packed.push_back(mod[950]);
    packed.push_back(mod[951]);
    packed.insert(packed.end(), tracks.numbers.begin(), tracks.numbers.end());
    return packed;
}

// ProPacker 2.1 and 3.0: after the head, each track's 64 words (a cell's
// number in the table of the song's cells, each cell once; 3.0 stores the
// cell's offset in the table, four times it), the table's size in bytes
// and its cells, then the sample data.
Bytes pack_propacker2x(const Bytes& mod, unsigned reference_scale) {
    const PackedTracks tracks = tracks_of(mod);
    Bytes packed = propacker_head(mod, tracks);
    std::map<std::uint32_t, unsigned> numbered;
    Bytes table;
    for (const auto& track : tracks.tracks) {
        for (const std::uint32_t cell : track) {
            const auto found = numbered.emplace(cell, static_cast<unsigned>(numbered.size()));
            if (found.second) {
                append_32(table, cell);
            }
            append_16(packed, reference_scale * found.first->second);
        }
    }
    append_32(packed, static_cast<std::uint32_t>(table.size()));
    packed.insert(packed.end(), table.begin(), table.end());
    const Bytes samples = sample_data_of(mod);
    packed.insert(packed.end(), samples.begin(), samples.end());
    return packed;
}

Bytes pack_propacker21(const Bytes& mod) {
    return pack_propacker2x(mod, 1);
}

Bytes pack_propacker30(const Bytes& mod) {
    return pack_propacker2x(mod, 4);
}

// ProPacker 1.0: after the head, the tracks of 64 MOD cells each, then the
// sample data.
Bytes pack_propacker10(const Bytes& mod) {
    const PackedTracks tracks = tracks_of(mod);
    Bytes packed = propacker_head(mod, tracks);
    for (const auto& track : tracks.tracks) {
        for (const std::uint32_t cell : track) {
            append_32(packed, cell);
        }
    }
    const Bytes samples = sample_data_of(mod);
    packed.insert(packed.end(), samples.begin(), samples.end());
    return packed;
}

// Module Protector without its ID: the MOD's records, its song and order
// table, the four zero bytes the packer writes, its patterns and samples.
Bytes pack_module_protector_no_id(const Bytes& mod) {
    Bytes packed = sample_records(mod);
    packed.insert(packed.end(), mod.begin() + 950, mod.begin() + 1080);
    packed.insert(packed.end(), 4, 0);
    packed.insert(packed.end(), mod.begin() + 1084, mod.end());
    return packed;
}

}  // namespace

std::vector<PackedFormat> propacker_formats() {
    return {
        {"XannPacker", pack_xann, "a module packed with XANN Packer", "XANN Packer"},
        {"ProPacker21", pack_propacker21, "a module packed with ProPacker 2.1", "ProPacker 2.1"},
        {"ProPacker30", pack_propacker30, "a module packed with ProPacker 3.0", "ProPacker 3.0"},
        {"ProPacker10", pack_propacker10, "a module packed with ProPacker 1.0", "ProPacker 1.0"},
        {"ModuleProtectorNoId", pack_module_protector_no_id,
         "a module packed with Module Protector", "Module Protector noID"},
    };
}

}  // namespace zrvn::test
