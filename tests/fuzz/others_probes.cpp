// The oracle's own probes of UNIC Tracker 2, Heatseeker, The Dark Demon,
// Startrekker Packer, Game Music Creator and Titanics Player: each test
// as ProWizard makes it, step by step. "Holds" is its request for more of
// the file, which fails where the file is shorter; bytes read past the
// file's end are zeros.
#include <algorithm>
#include <cstdint>

#include "packed_probes.hpp"

namespace zrvn::test {

namespace {

// Converting to 32 bits before widening makes an address with its top bit set negative, so a lower
// limit such as address < 564 refuses it. The 64-bit result leaves room to subtract addresses
// without overflow.
std::int64_t signed32(const std::uint8_t* d, std::size_t n, std::size_t at) {
    return static_cast<std::int32_t>(be32(d, n, at));
}

}  // namespace

// Sample records of 30 bytes start at 0, the song length is at 930, the positions at 932 and the
// three-byte cells at 1060. The longword at 1080 that must not be zero therefore lies among the
// cells.
bool is_unic_tracker2(const std::uint8_t* d, std::size_t n) {
    if (n < 1084 || be32(d, n, 1080) == 0) {
        return false;
    }
    unsigned sample_bytes = 0;
    unsigned last_sample = 0;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t at = 30 * sample;
        const unsigned size = 2 * be16(d, n, at + 22);
        const unsigned start = 2 * be16(d, n, at + 26);
        const unsigned loop = 2 * be16(d, n, at + 28);
        const unsigned volume = id_byte(d, n, at + 25);
        // Sizes are doubled word counts, so the 0xFFFF limits refuse counts from 0x8000 up. A loop
        // may end two bytes past its sample: size 100 with start 60 passes with loop 42 and fails
        // with 44.
        if (size + 2 < start + loop || size > 0xFFFF || start > 0xFFFF || loop > 0xFFFF ||
            volume > 0x40 || (be16(d, n, at + 20) != 0 && size == 0) ||
            (volume != 0 && size == 0)) {
            return false;
        }
        sample_bytes += size;
        if (size != 0) {
            // Keeps the number of the last sample with data, not how many have data: if just
            // samples 1 and 5 are filled, this is 5.
            last_sample = static_cast<unsigned>(sample) + 1;
        }
    }
    const unsigned length = id_byte(d, n, 930);
    // 127 positions: the test's scan for the table's zero end starts past
    // the table and meets the pattern data.
    if (sample_bytes <= 2 || length == 0 || length >= 127) {
        return false;
    }
    unsigned highest = 0;
    for (std::size_t position = 0; position < length; ++position) {
        const unsigned pattern = id_byte(d, n, 932 + position);
        if (pattern > 127) {
            return false;
        }
        highest = std::max(highest, pattern);
    }
    // The two entries right after the song are not tested. With length 10, entries 10 and 11 may
    // hold anything, and 12 to 127 must be zero.
    for (std::size_t position = length + 2; position < 128; ++position) {
        if (id_byte(d, n, 932 + position) != 0) {
            return false;
        }
    }
    const std::size_t cells = 256 * (std::size_t{highest} + 1);
    // A pattern is 256 cells, so highest 3 gives 1024 cells or 3072 bytes. This request must stay
    // ahead of the loop below, which indexes d directly.
    if (n < 1060 + 3 * cells + 2) {
        return false;
    }
    for (std::size_t cell = 0; cell < cells; ++cell) {
        const std::size_t at = 1060 + 3 * cell;
        const unsigned b0 = d[at];
        const unsigned b1 = d[at + 1];
        const unsigned b2 = d[at + 2];
        const unsigned command = b1 & 0x0F;
        // The two limits on b0 work together: bit 7 must be clear and the low six bits at most
        // 0x24, so the largest b0 that passes is 0x64.
        if (b0 > 0x74 || (b0 & 0x3F) > 0x24 || (command == 0x0C && b2 > 0x40) ||
            (command == 0x0B && b2 > 0x7F) || (command == 0x0D && b2 > 0x40) ||
            (((b0 >> 2) & 0x30) | (b2 >> 4)) > last_sample) {
            return false;
        }
    }
    return true;
}

bool is_heatseeker(const std::uint8_t* d, std::size_t n) {
    if (n < 378 || d[248] > 0x7F || d[248] == 0 || d[249] != 0x7F) {
        return false;
    }
    unsigned sample_bytes = 0;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::uint8_t* const record = d + 8 * sample;
        const unsigned size = 2 * be16(record, 8, 0);
        const unsigned start = 2 * be16(record, 8, 4);
        const unsigned loop = 2 * be16(record, 8, 6);
        // A loop of 0 or 2 skips the extent test. Any other loop must end within the sample, with
        // no two-byte allowance, and a start other than 0 needs a loop above 2.
        if (record[2] > 0x0F || record[3] > 0x40 || size > 0xFFFF || start > 0xFFFF ||
            loop > 0xFFFF || (loop != 0 && loop != 2 && start + loop > size) ||
            (start != 0 && loop <= 2)) {
            return false;
        }
        sample_bytes += size;
    }
    if (sample_bytes <= 4) {
        return false;
    }
    unsigned patterns = 0;
    // All 128 entries count, even those past the song length, so an unused entry can raise the
    // pattern count and with it the tracks walked.
    for (std::size_t position = 0; position < 128; ++position) {
        if (d[250 + position] > 0x7F) {
            return false;
        }
        patterns = std::max(patterns, unsigned{d[250 + position]});
    }
    ++patterns;
    // Two patterns and 3000 sample bytes give 2048. The walk asks for more of the file only from
    // this index on; before it, a cell reaching past the end reads zeros.
    const std::size_t first_asked = std::min(1024U * patterns, sample_bytes);
    if (n < 378 + first_asked) {
        return false;
    }
    std::size_t index = 0;
    for (unsigned track = 0; track < 4 * patterns; ++track) {
        for (unsigned row = 0; row < 64; ++row) {
            const std::size_t at = 378 + index;
            if (index >= first_asked && n < at + 4) {
                return false;
            }
            const unsigned kind = id_byte(d, n, at) & 0xC0;
            // This kind leaves index where it is, so the next row reads the same four bytes again.
            if (kind == 0x40) {
                continue;
            }
            if (kind == 0x00 && (id_byte(d, n, at) & 0x0F) > 3) {
                return false;
            }
            if (kind != 0x00 && id_byte(d, n, at + 1) != 0) {
                return false;
            }
            if (kind == 0x80) {
                // The fourth byte counts extra rows to skip: 5 moves on six rows with the loop's
                // own step. A count that passes row 63 just ends the track.
                row += id_byte(d, n, at + 3);
            } else if (kind == 0xC0) {
                // Any value of 63 or more ends the track here; the next track starts at the
                // following four bytes.
                row = 100;
            }
            index += 4;
        }
    }
    return true;
}

bool is_the_dark_demon(const std::uint8_t* d, std::size_t n) {
    if (n < 564) {
        return false;
    }
    std::int64_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t at = 130 + 14 * sample;
        const std::int64_t address = signed32(d, n, at);
        const std::int64_t size = 2 * std::int64_t{be16(d, n, at + 4)};
        const std::int64_t loop_address = signed32(d, n, at + 8);
        const std::int64_t loop_length = be16(d, n, at + 12);
        // Addresses count from the file's start, and 564 is where the 31 records of 14 bytes from
        // 130 end. The loop's place in the sample is the difference of the two addresses.
        if (d[at + 7] > 0x40 || loop_address < address || address < 564 || loop_address < 564 ||
            loop_address - address > size || loop_address - address + loop_length > size + 2) {
            return false;
        }
        sample_bytes += size;
    }
    if (sample_bytes <= 2 || sample_bytes > std::int64_t{31} * 65535 || d[0] == 0 || d[0] > 0x7F) {
        return false;
    }
    unsigned highest = 0;
    for (std::size_t position = 0; position < 128; ++position) {
        if (d[2 + position] > 0x7F) {
            return false;
        }
        highest = std::max(highest, unsigned{d[2 + position]});
    }
    // Unused positions must be zero right from the song's end, with no entries passed over.
    for (std::size_t position = d[0]; position < 128; ++position) {
        if (d[2 + position] != 0) {
            return false;
        }
    }
    // The cells are found from the sum of the sizes, not from the sample addresses. A sum of 5000
    // with highest 2 puts them from 5564 up to 8636.
    const std::size_t cells_at = 564 + static_cast<std::size_t>(sample_bytes);
    const std::size_t cells_size = 1024 * (std::size_t{highest} + 1);
    if (n < cells_at + cells_size) {
        return false;
    }
    for (std::size_t at = cells_at; at < cells_at + cells_size; at += 4) {
        const unsigned command = d[at + 2] & 0x0F;
        // The second byte must be even and at most 0x48, and command 0x0B is refused whatever its
        // parameter.
        if (d[at] > 0x1F || d[at + 1] > 0x48 || (d[at + 1] & 1) != 0 ||
            (command == 0x0C && d[at + 3] > 0x40) || (command == 0x0D && d[at + 3] > 0x40) ||
            command == 0x0B) {
            return false;
        }
    }
    return true;
}

bool is_startrekker_packer(const std::uint8_t* d, std::size_t n) {
    if (n < 788) {
        return false;
    }
    const unsigned song_bytes = be16(d, n, 268);
    // The word at 268 counts bytes of four-byte addresses, so 40 means 10 positions; a value that
    // is not a multiple of four is refused.
    const unsigned length = song_bytes >> 2;
    if ((song_bytes & 3) != 0 || length == 0 || length > 127 || d[784] != 0) {
        return false;
    }
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t at = 20 + 8 * sample;
        if (2 * (be16(d, n, at + 4) + be16(d, n, at + 6)) > 2 * be16(d, n, at) + 2) {
            return false;
        }
    }
    for (std::size_t sample = 0; sample < 31; ++sample) {
        if (d[22 + 8 * sample] > 0x0F || d[23 + 8 * sample] > 0x40) {
            return false;
        }
    }
    const std::uint32_t sample_data = be32(d, n, 784);
    if (sample_data < 788) {
        return false;
    }
    for (std::size_t position = 0; position < 128; ++position) {
        const std::uint32_t address = be32(d, n, 272 + 4 * position);
        // A used address may equal the sample data's offset but not exceed it; entries past the
        // song must be zero.
        if (position < length ? address > sample_data : address != 0) {
            return false;
        }
    }
    if (n < std::size_t{sample_data} + 4) {
        return false;
    }
    // Cells vary in size, so the walk must go in order from 788: 0x80 is a whole cell in one byte,
    // and anything else takes four, starts below 0x80 and is not all zero.
    for (std::size_t at = 788; at < std::size_t{sample_data} + 4;) {
        if (d[at] == 0x80) {
            ++at;
            continue;
        }
        if (d[at] > 0x80 || be32(d, n, at) == 0) {
            return false;
        }
        at += 4;
    }
    return true;
}

bool is_game_music_creator(const std::uint8_t* d, std::size_t n) {
    if (n < 1024) {
        return false;
    }
    unsigned sample_bytes = 0;
    for (std::size_t sample = 0; sample < 15; ++sample) {
        const std::size_t at = 16 * sample;
        const unsigned size = 2 * be16(d, n, at + 4);
        if (d[at + 7] > 0x40 || size > 0xFFFF || be16(d, n, at + 12) > size) {
            return false;
        }
        sample_bytes += size;
    }
    if (sample_bytes <= 4 || d[243] > 0x64 || d[243] == 0) {
        return false;
    }
    unsigned patterns = 0;
    unsigned word = 0;
    for (std::size_t position = 0; position < 100; ++position) {
        word = be16(d, n, 244 + 2 * position);
        // The low ten bits must be clear because a pattern is stored as its byte offset: 0x0C00 is
        // pattern 3.
        if ((word & 0x03FF) != 0) {
            return false;
        }
        patterns = std::max(patterns, word >> 10);
    }
    ++patterns;
    // The first request counts the last position's word, not its pattern.
    if (patterns == 1 || patterns > 100 || n < 444 + std::size_t{word} * 1024 + 400 + 3) {
        return false;
    }
    for (std::size_t at = 444; at < 444 + 1024 * std::size_t{patterns}; at += 4) {
        // Cells must start no later than 65532. That admits 63 patterns, ending at 64956, but
        // refuses 64, which would end at 65980.
        if (n < at + 4 || at > 0x10000 - 4) {
            return false;
        }
        const unsigned command = d[at + 2] & 0x0F;
        const unsigned parameter = d[at + 3];
        // The limit for command 5 follows the song length at 243: a length of 20 allows parameters
        // up to 21.
        if ((command == 3 && parameter > 0x40) || (command == 4 && parameter > 0x63) ||
            (command == 5 && parameter > d[243] + 1U) || (command == 6 && parameter >= 2) ||
            (command == 7 && parameter >= 2)) {
            return false;
        }
    }
    return true;
}

bool is_titanics(const std::uint8_t* d, std::size_t n) {
    if (n < 182) {
        return false;
    }
    unsigned words = 0;
    for (std::size_t sample = 0; sample < 15; ++sample) {
        const std::size_t at = 12 * sample;
        const std::int64_t address = signed32(d, n, at);
        const unsigned size = be16(d, n, at + 4);
        const unsigned start = be16(d, n, at + 8);
        const unsigned loop = be16(d, n, at + 10);
        // Sizes stay in words here, so 32768 is 65536 bytes. Address 0 is accepted, but others
        // must lie past the 180 bytes of records. An empty sample needs start 0 and loop 1.
        if (d[at + 7] > 0x40 || d[at + 6] != 0 || (address != 0 && address < 180) || start > size ||
            loop > size + 1 || size > 32768 || loop == 0 ||
            (size == 0 && (start != 0 || loop != 1))) {
            return false;
        }
        words += size;
    }
    if (words < 2) {
        return false;
    }
    // The list has room for 128 words including its end mark 0xFFFF, so at most 127 addresses
    // pass. Reaching the limit without the mark refuses the file.
    for (std::size_t at = 180; at < 180 + 256; at += 2) {
        if (n < at + 2) {
            return false;
        }
        const unsigned address = be16(d, n, at);
        if (address == 0xFFFF) {
            return true;
        }
        if (address < 180) {
            return false;
        }
    }
    return false;
}

}  // namespace zrvn::test
