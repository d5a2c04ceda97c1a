// Promizer's, ProRunner 2.0's and Pha Packer's writers: each a
// module_to_rebuild() MOD packed as the packer writes the format.
#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

#include "image/period_table.hpp"
#include "packed_mod_writers.hpp"

namespace zrvn::test {

namespace {

std::size_t cell_offset(std::size_t pattern, std::size_t cell) {
    return kModPatternData + kModPatternSize * pattern + 4 * cell;
}

std::uint32_t word_of(const Bytes& mod, std::size_t at) {
    return (std::uint32_t{mod[at]} << 24) | (std::uint32_t{mod[at + 1]} << 16) |
           (std::uint32_t{mod[at + 2]} << 8) | mod[at + 3];
}

// A MOD sample header's fields after the name, as packers keep them.
Bytes sample_records(const Bytes& mod) {
    Bytes records;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const auto header = mod.begin() + 20 + 30 * static_cast<long>(sample);
        records.insert(records.end(), header + 22, header + 30);
    }
    return records;
}

// Promizer: the replay code (only the bytes the depackers test), the
// sample data's offset from the field after it, the pattern data's size,
// the records, the song length of 4 bytes a position, an address for each
// position, the patterns as 16-bit numbers of cells up to a row that breaks
// or jumps, the table of cells, and the sample data. The notes stand in the
// finetune row of their channel's last sample.
struct PromizerVersion {
    std::size_t code_size;
    std::uint8_t version;
    std::uint8_t mark[2];
};

Bytes pack_promizer(const Bytes& mod, const PromizerVersion& version) {
    static constexpr std::uint8_t kCode[] = {0x60, 0x38, 0x60, 0x00, 0x00, 0xA0, 0x60, 0x00,
                                             0x01, 0x3E, 0x60, 0x00, 0x01, 0x0C, 0x48, 0xE7};
    Bytes packed(version.code_size, 0);
    std::copy(std::begin(kCode), std::end(kCode), packed.begin());
    packed[21] = version.version;
    packed[36] = version.mark[0];
    packed[37] = version.mark[1];
    const int highest = highest_named(mod);
    std::map<std::uint32_t, unsigned> numbers = {{0, 0}};
    Bytes table(4, 0);
    Bytes stream;
    std::vector<std::size_t> addresses;
    std::array<unsigned, 4> last_sample{};
    for (int pattern = 0; pattern <= highest; ++pattern) {
        addresses.push_back(stream.size());
        for (std::size_t row = 0; row < 64; ++row) {
            bool breaks = false;
            for (std::size_t channel = 0; channel < 4; ++channel) {
                const std::size_t at =
                    cell_offset(static_cast<std::size_t>(pattern), 4 * row + channel);
                const ModCell cell = mod_cell_at(mod, at);
                last_sample[channel] = cell.sample != 0 ? cell.sample : last_sample[channel];
                const unsigned sample = last_sample[channel];
                const unsigned finetune =
                    sample != 0 ? mod[20 + 30 * (sample - 1) + 24] & 0x0FU : 0;
                const unsigned period =
                    cell.period != 0 ? kPeriodTable[finetune][note_index(cell.period) - 1U] : 0;
                const std::uint32_t word = ((cell.sample & 0xF0U) << 24) | (period << 16) |
                                           ((cell.sample & 0x0FU) << 12) | (cell.command << 8) |
                                           cell.parameter;
                const auto [entry, added] =
                    numbers.try_emplace(word, static_cast<unsigned>(numbers.size()));
                if (added) {
                    append_32(table, word);
                }
                append_16(stream, entry->second);
                breaks = breaks || cell.command == 0x0B || cell.command == 0x0D;
            }
            if (breaks) {
                break;
            }
        }
    }
    const std::size_t sample_base = version.code_size + 4;
    const std::size_t pattern_data =
        sample_base + 4 + std::size_t{31} * 8 + 2 + std::size_t{128} * 4;
    append_32(packed, static_cast<std::uint32_t>(pattern_data + stream.size() + table.size() -
                                                 sample_base));
    append_32(packed, static_cast<std::uint32_t>(stream.size()));
    const Bytes records = sample_records(mod);
    packed.insert(packed.end(), records.begin(), records.end());
    append_16(packed, 4U * mod[950]);
    for (std::size_t position = 0; position < 128; ++position) {
        append_32(packed, position < mod[950]
                              ? static_cast<std::uint32_t>(addresses[mod[952 + position]])
                              : 0);
    }
    packed.insert(packed.end(), stream.begin(), stream.end());
    packed.insert(packed.end(), table.begin(), table.end());
    const Bytes samples = sample_data_of(mod);
    packed.insert(packed.end(), samples.begin(), samples.end());
    return packed;
}

}  // namespace

Bytes pack_promizer18a(const Bytes& mod) {
    return pack_promizer(mod, PromizerVersion{4456, 0xD2, {0x11, 0x00}});
}

Bytes pack_promizer10c(const Bytes& mod) {
    return pack_promizer(mod, PromizerVersion{4452, 0xCE, {0x10, 0xFC}});
}

// "SNT!", the sample data's address, the records, the song length, the
// restart byte and the order table, the cells from 770, then the sample
// data. A cell is 0x80 when empty, 0xC0 when the cell four before (its
// channel's above) is the same, else the note index and the sample.
Bytes pack_prorunner2(const Bytes& mod) {
    Bytes packed = {'S', 'N', 'T', '!', 0, 0, 0, 0};
    const Bytes records = sample_records(mod);
    packed.insert(packed.end(), records.begin(), records.end());
    packed.insert(packed.end(), mod.begin() + 950, mod.begin() + 1080);
    packed.resize(770, 0);
    std::array<std::uint32_t, 4> before{};
    const int highest = highest_named(mod);
    for (std::size_t cell = 0; cell < std::size_t{256} * (highest + 1U); ++cell) {
        const std::size_t at = kModPatternData + 4 * cell;
        const std::uint32_t word = word_of(mod, at);
        const ModCell fields = mod_cell_at(mod, at);
        if (word == 0) {
            packed.push_back(0x80);
        } else if (word == before[cell % 4]) {
            packed.push_back(0xC0);
        } else {
            packed.push_back(
                static_cast<std::uint8_t>((note_index(fields.period) << 1) | (fields.sample & 1)));
            packed.push_back(static_cast<std::uint8_t>(((fields.sample & 0x10) << 3) |
                                                       (((fields.sample >> 1) & 7) << 4) |
                                                       fields.command));
            packed.push_back(static_cast<std::uint8_t>(fields.parameter));
        }
        before[cell % 4] = word;
    }
    put_32(packed, 4, static_cast<std::uint32_t>(packed.size()));
    const Bytes samples = sample_data_of(mod);
    packed.insert(packed.end(), samples.begin(), samples.end());
    return packed;
}

// Each sample's header (length, a byte, volume, loop start and length, its
// data's address, a byte, the finetune less 11), 14 bytes, each position's
// pattern address, the sample data from 960, then the patterns: a cell's
// sample number, note index times two, command and parameter, and after a
// cell 0xFF and 0xFF less how many rows below repeat it in its channel.
Bytes pack_pha(const Bytes& mod) {
    Bytes packed;
    const Bytes samples = sample_data_of(mod);
    std::uint32_t sample_at = 960;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = 20 + 30 * sample;
        const unsigned finetune = mod[header + 24];
        append_16(packed, (mod[header + 22] << 8U) | mod[header + 23]);
        packed.push_back(0);
        packed.push_back(mod[header + 25]);
        packed.insert(packed.end(), mod.begin() + static_cast<long>(header) + 26,
                      mod.begin() + static_cast<long>(header) + 30);
        append_32(packed, sample_at);
        sample_at += 2U * ((mod[header + 22] << 8U) | mod[header + 23]);
        packed.push_back(0);
        packed.push_back(static_cast<std::uint8_t>(finetune != 0 ? finetune - 11 : 0));
    }
    packed.resize(448, 0);
    const int highest = highest_named(mod);
    Bytes stream;
    std::vector<std::uint32_t> addresses;
    for (int pattern = 0; pattern <= highest; ++pattern) {
        addresses.push_back(static_cast<std::uint32_t>(960 + samples.size() + stream.size()));
        std::array<unsigned, 4> repeating{};
        for (std::size_t row = 0; row < 64; ++row) {
            for (std::size_t channel = 0; channel < 4; ++channel) {
                if (repeating[channel] != 0) {
                    --repeating[channel];
                    continue;
                }
                const auto at = [&](std::size_t r) {
                    return cell_offset(static_cast<std::size_t>(pattern), 4 * r + channel);
                };
                const ModCell cell = mod_cell_at(mod, at(row));
                stream.push_back(static_cast<std::uint8_t>(cell.sample));
                stream.push_back(static_cast<std::uint8_t>(2 * note_index(cell.period)));
                stream.push_back(static_cast<std::uint8_t>(cell.command));
                stream.push_back(static_cast<std::uint8_t>(cell.parameter));
                unsigned same = 0;
                while (row + same + 1 < 64 &&
                       word_of(mod, at(row + same + 1)) == word_of(mod, at(row))) {
                    ++same;
                }
                if (same != 0) {
                    stream.push_back(0xFF);
                    stream.push_back(static_cast<std::uint8_t>(0xFF - same));
                    repeating[channel] = same;
                }
            }
        }
        // The depacker takes a gap of more than a pattern for an unnamed one.
        if (pattern > 0 && addresses.back() - addresses[addresses.size() - 2] > 1024) {
            throw std::invalid_argument("a Pha pattern packed to more than 1024 bytes");
        }
    }
    for (std::size_t position = 0; position < 128; ++position) {
        append_32(packed, addresses[position < mod[950] ? mod[952 + position] : 0]);
    }
    packed.insert(packed.end(), samples.begin(), samples.end());
    packed.insert(packed.end(), stream.begin(), stream.end());
    return packed;
}

}  // namespace zrvn::test
