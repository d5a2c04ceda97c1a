// The oracle's own probes of XANN Packer, ProPacker 2.1, 3.0 and 1.0 and
// Module Protector without its ID, each as ProWizard's test reads the
// file: a file shorter than the bytes a test asks for is not the format.
#include <algorithm>

#include "packed_probes.hpp"

namespace zrvn::test {

namespace {

// ProPacker's 31 records of 8 bytes: length, finetune, volume, loop start,
// loop length, the lengths in words.
struct Record {
    long length;  // in bytes, as the loop's
    unsigned finetune;
    unsigned volume;
    long start;
    long loop;
};

Record record_at(const std::uint8_t* d, std::size_t n, std::size_t sample) {
    const std::size_t at = 8 * sample;
    return Record{2L * be16(d, n, at), id_byte(d, n, at + 2), id_byte(d, n, at + 3),
                  2L * be16(d, n, at + 4), 2L * be16(d, n, at + 6)};
}

// The highest of ProPacker's 512 track numbers at 250, plus one.
std::size_t tracks_named(const std::uint8_t* d, std::size_t n) {
    unsigned most = 0;
    for (std::size_t at = 250; at < 762; ++at) {
        most = std::max(most, id_byte(d, n, at));
    }
    return std::size_t{most} + 1;
}

// ProPacker 2.1's and 3.0's first tests: a tracker's finetune, volume and
// loop start, more than 2 bytes of sample data, 1..127 positions, the
// tracks and the table's size in the file. The words' count, or 0.
std::size_t propacker_track_words(const std::uint8_t* d, std::size_t n) {
    if (n < 762) {
        return 0;
    }
    long total = 0;
    for (std::size_t s = 0; s < 31; ++s) {
        const Record r = record_at(d, n, s);
        if (r.finetune > 15 || r.volume > 64 || r.start > r.length) {
            return 0;
        }
        total += r.length;
    }
    if (total <= 2 || d[248] == 0 || d[248] > 127) {
        return 0;
    }
    const std::size_t words = 64 * tracks_named(d, n);
    return n >= 762 + 2 * words + 4 ? words : 0;
}

}  // namespace

// The 128 pattern addresses multiples of 4 to 132156, the first's low byte
// 0x3C and each of the first 64's 0x3C or 0; volumes to 64; each sample's
// address from 2108 on and at most the next one's loop address.
bool is_xann(const std::uint8_t* d, std::size_t n) {
    if (n < 2048 || d[3] != 0x3C) {
        return false;
    }
    for (std::size_t i = 0; i < 128; ++i) {
        const std::uint32_t address = be32(d, n, 4 * i);
        if (address % 4 != 0 || address > 132156) {
            return false;
        }
        if (i < 64 && d[4 * i + 3] != 0x3C && d[4 * i + 3] != 0) {
            return false;
        }
    }
    for (std::size_t s = 0; s < 31; ++s) {
        if (d[0x206 + 16 * s + 1] > 0x40) {
            return false;
        }
    }
    for (std::size_t s = 0; s < 30; ++s) {
        const std::uint32_t start = be32(d, n, 0x206 + 16 * s + 8);
        const std::uint32_t next_loop = be32(d, n, 0x206 + 16 * (s + 1) + 2);
        if (start < 2108 || next_loop < 2108 || start > next_loop) {
            return false;
        }
    }
    return true;
}

// Cell numbers to 0x4000, the table's size four times the highest plus 4.
bool is_propacker21(const std::uint8_t* d, std::size_t n) {
    const std::size_t words = propacker_track_words(d, n);
    if (words == 0) {
        return false;
    }
    unsigned most = 0;
    for (std::size_t i = 0; i < words; ++i) {
        const unsigned number = be16(d, n, 762 + 2 * i);
        if (number > 0x4000) {
            return false;
        }
        most = std::max(most, number);
    }
    return be32(d, n, 762 + 2 * words) == 4 * (most + 1);
}

// Cell offsets in fours, the table's size at most 0xFFFF and four past the
// highest; in the table no volume above 0x41, no break past 64 or out of
// decimal, no jump past 127, no sample's high half above 1.
bool is_propacker30(const std::uint8_t* d, std::size_t n) {
    const std::size_t words = propacker_track_words(d, n);
    if (words == 0) {
        return false;
    }
    unsigned most = 0;
    for (std::size_t i = 0; i < words; ++i) {
        const unsigned offset = be16(d, n, 762 + 2 * i);
        if (offset % 4 != 0) {
            return false;
        }
        most = std::max(most, offset);
    }
    const std::uint32_t size = be32(d, n, 762 + 2 * words);
    if (size > 0xFFFF || size != 4 * (most / 4 + 1)) {
        return false;
    }
    const std::size_t table = 762 + 2 * words + 4;
    if (n < table + size) {
        return false;
    }
    for (std::size_t at = table; at < table + size; at += 4) {
        const unsigned command = d[at + 2] & 0x0F;
        const unsigned parameter = d[at + 3];
        if ((command == 0x0C && parameter > 0x41) ||
            (command == 0x0D && (parameter > 0x64 || parameter % 16 > 9)) ||
            (command == 0x0B && parameter > 0x7F) || (d[at] & 0xF0) > 0x10) {
            return false;
        }
    }
    return true;
}

// A restart byte to 0x7F; loops of a word at least, past the sample by a
// word at most, a loop start only with a loop of more than a word;
// finetunes, volumes, lengths in range; more than 2 bytes of sample data,
// 1..127 positions; every track's b0s at most 0x13.
bool is_propacker10(const std::uint8_t* d, std::size_t n) {
    if (n < 1024 || d[249] > 0x7F) {
        return false;
    }
    long total = 0;
    for (std::size_t s = 0; s < 31; ++s) {
        const Record r = record_at(d, n, s);
        if (r.loop == 0 || (r.start != 0 && r.loop <= 2) || r.start + r.loop > r.length + 2 ||
            r.finetune > 15 || r.volume > 64 || r.start > r.length || r.length > 0xFFFF) {
            return false;
        }
        total += r.length;
    }
    if (total <= 2 || d[248] == 0 || d[248] > 127) {
        return false;
    }
    const std::size_t end = 762 + 256 * tracks_named(d, n);
    if (n < end) {
        return false;
    }
    for (std::size_t at = 762; at < end; at += 4) {
        if (d[at] > 0x13) {
            return false;
        }
    }
    return true;
}

// Finetunes to 15; loops within the sample (one of a word aside, a word's
// slack), a loop start only with a loop of more than a word, a loop length
// wherever there is a sample; more than 2 bytes of sample data; 1..127
// positions; patterns to 127, zero past the song's end and 3 more; from
// 378, every cell's b0 at most 19 or 74, its period 0 or from 0x71.
bool is_module_protector_no_id(const std::uint8_t* d, std::size_t n) {
    if (n < 378) {
        return false;
    }
    long total = 0;
    for (std::size_t s = 0; s < 31; ++s) {
        const Record r = record_at(d, n, s);
        if (r.finetune > 15 || (r.loop != 2 && r.start + r.loop > r.length) ||
            r.loop > r.length + 2 || (r.start != 0 && r.loop <= 2) ||
            (r.length != 0 && r.loop == 0)) {
            return false;
        }
        total += r.length;
    }
    const unsigned length = d[248];
    if (total <= 2 || length == 0 || length > 0x7F) {
        return false;
    }
    unsigned most = 0;
    for (std::size_t i = 0; i < 128; ++i) {
        const unsigned pattern = d[250 + i];
        if (pattern > 0x7F || (i > length + 3 && pattern != 0)) {
            return false;
        }
        most = std::max(most, pattern);
    }
    const std::size_t end = 378 + 1024 * (std::size_t{most} + 1);
    if (n < end) {
        return false;
    }
    for (std::size_t at = 378; at < end; at += 4) {
        const unsigned period = be16(d, n, at) & 0x0FFF;
        if ((d[at] > 19 && d[at] != 74) || (period > 0 && period < 0x71)) {
            return false;
        }
    }
    for (std::size_t s = 0; s < 31; ++s) {
        const Record r = record_at(d, n, s);
        if (r.start + r.loop > r.length + 2) {
            return false;
        }
    }
    return true;
}

}  // namespace zrvn::test
