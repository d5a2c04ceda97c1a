// The oracle's own probes of Digital Illusions', Eureka Packer's,
// NoisePacker's and Zen Packer's formats: libxmp's tests, where a file
// shorter than a test asks for is not the format and a byte past the
// file's end reads 0.
#include <algorithm>

#include "packed_probes.hpp"

namespace zrvn::test {

namespace {

long signed32(const std::uint8_t* d, std::size_t n, std::size_t at) {
    return static_cast<long>(static_cast<std::int32_t>(be32(d, n, at)));
}

// NoisePacker's versions 1 to 3: sample count at 0 (0xC in the low
// nibble of byte 1), song size at 2, tracks' size at 6, 16-byte headers
// from 8.
bool is_noisepacker(const std::uint8_t* d, std::size_t n, int version) {
    if (n < 10) {
        return false;
    }
    const unsigned song = be16(d, n, 2);
    const unsigned count = ((d[0] << 4) & 0xF0) | (d[1] >> 4);
    if (song == 0 || song % 2 != 0 || song > 255 || (d[1] & 0x0F) != 0x0C || count == 0 ||
        count > 31 || n < 15 + 16 * std::size_t{count}) {
        return false;
    }
    unsigned total = 0;
    for (std::size_t h = 8; h < 8 + 16 * std::size_t{count}; h += 16) {
        const unsigned volume = d[version == 3 ? h + 1 : h + 7];
        const unsigned length = 2 * be16(d, n, version == 3 ? h + 6 : h + 4);
        const unsigned a = 2 * be16(d, n, h + 12);
        const unsigned b = (version == 1 ? 1 : 2) * be16(d, n, h + 14);
        if (volume > 64 || length > 0xFFFF || a > 0xFFFF || b > 0xFFFF || a + b > length + 2 ||
            (a == 0 && b != 0)) {
            return false;
        }
        total += length;
    }
    const std::size_t list = 12 + 16 * std::size_t{count};
    if (total <= 4 || n < list + song + 2) {
        return false;
    }
    unsigned top = 0;
    for (std::size_t at = list; at < list + song; at += 2) {
        const unsigned word = be16(d, n, at);
        if (word % 8 != 0 || word > (version == 2 ? 0x400U : 0x3F8U)) {
            return false;
        }
        top = std::max(top, word);
    }
    const std::size_t tracks = list + song + top + 8;
    const unsigned size = be16(d, n, 6);
    if (version == 3 ? size < 64 : size < 192 || size % 64 != 0) {
        return false;
    }
    if (n < tracks + size + (version == 2 ? 16 : version == 3 ? 2 : 0)) {
        return false;
    }
    for (std::size_t i = 0; i < size;) {
        // A cell's last bytes may lie past the file's end, which libxmp's
        // test reads as zeros.
        const std::uint8_t c[3] = {static_cast<std::uint8_t>(id_byte(d, n, tracks + i)),
                                   static_cast<std::uint8_t>(id_byte(d, n, tracks + i + 1)),
                                   static_cast<std::uint8_t>(id_byte(d, n, tracks + i + 2))};
        if (version == 3 && c[0] >= 0x80) {
            ++i;
            continue;
        }
        const unsigned sample = ((c[0] << 4) & 0x10) | (c[1] >> 4);
        if (c[0] > 0x49) {
            return false;
        }
        if (version == 2 && (sample > count || ((c[1] & 0x0F) == 0 && c[2] != 0))) {
            return false;
        }
        if (version == 3 &&
            ((c[1] & 0x0F) == 0x0A || ((c[1] & 0x0F) == 0x0D && c[2] > 0x40) || sample > count ||
             (c[0] == 0 && c[1] == 0 && c[2] == 0 && i + 3 < size))) {
            return false;
        }
        i += 3;
    }
    return true;
}

}  // namespace

// The sample count, the song's, patterns' and sample data's offsets, the
// first header's lengths (for every sample, as libxmp reads them), each
// header's finetune and volume, the song ended by 0xFF.
bool is_digital_illusions(const std::uint8_t* d, std::size_t n) {
    if (n < 21) {
        return false;
    }
    const unsigned count = be16(d, n, 0);
    if (count > 31) {
        return false;
    }
    long total = 0;
    for (unsigned s = 0; s < count; ++s) {
        const long length = 2L * be16(d, n, 14);
        const long start = 2L * be16(d, n, 18);
        const long loop = 2L * be16(d, n, 20);
        if (length > 0xFFFF || start > 0xFFFF || loop > 0xFFFF || start + loop > length ||
            id_byte(d, n, 16 + 8 * s) > 15 || id_byte(d, n, 17 + 8 * s) > 64) {
            return false;
        }
        total += length;
    }
    if (total <= 2) {
        return false;
    }
    const long song = signed32(d, n, 2);
    const long patterns = signed32(d, n, 6);
    const long samples = signed32(d, n, 10);
    if (patterns <= song || samples <= song || samples <= patterns || patterns - song > 128 ||
        song < 8L * count + 2 || static_cast<long>(n) < patterns) {
        return false;
    }
    for (long at = song; at < patterns - 1; ++at) {
        if (d[at] > 0x80) {
            return false;
        }
    }
    return d[patterns - 1] == 0xFF && samples <= 65535;
}

// A MOD's header, the sample data's offset at 1080, the track offsets from
// 1084, the tracks' rows walked from the first track to the last one's
// start.
bool is_eureka(const std::uint8_t* d, std::size_t n) {
    if (n < 1084 || d[950] == 0 || d[950] > 127) {
        return false;
    }
    for (std::size_t h = 20; h < 20 + 31 * 30; h += 30) {
        const unsigned length = 2 * be16(d, n, h + 22);
        const unsigned start = 2 * be16(d, n, h + 26);
        const unsigned loop = 2 * be16(d, n, h + 28);
        if (length > 0xFFFF || start > 0xFFFF || loop > 0xFFFF || start + loop > length + 2 ||
            d[h + 24] > 15 || d[h + 25] > 64) {
            return false;
        }
    }
    const long samples = signed32(d, n, 1080);
    if (samples < 1084) {
        return false;
    }
    unsigned top = 0;
    for (std::size_t i = 0; i < 128; ++i) {
        if (i < d[950] ? d[952 + i] > 127 : d[952 + i] != 0) {
            return false;
        }
        top = std::max<unsigned>(top, d[952 + i]);
    }
    const std::size_t tracks = 4 * (std::size_t{top} + 1);
    if (n < 1085 + 2 * tracks) {
        return false;
    }
    long low = 999999;
    long high = 0;
    for (std::size_t t = 0; t < tracks; ++t) {
        const long at = be16(d, n, 1084 + 2 * t);
        if (at > samples || at < 1084) {
            return false;
        }
        low = std::min(low, at);
        high = std::max(high, at);
    }
    if (static_cast<long>(n) < high) {
        return false;
    }
    for (long i = low; i < high; ++i) {
        const unsigned b = d[i];
        if ((b & 0xC0) == 0x80) {
            i += 2;
        } else if ((b & 0xC0) == 0x40) {
            if ((b & 0x3F) == 0 && id_byte(d, n, static_cast<std::size_t>(i) + 1) == 0) {
                return false;
            }
            i += 1;
        } else if ((b & 0xC0) == 0) {
            if (b > 0x13) {
                return false;
            }
            i += 3;
        }
    }
    return true;
}

bool is_noisepacker2(const std::uint8_t* d, std::size_t n) {
    return is_noisepacker(d, n, 2);
}

bool is_noisepacker1(const std::uint8_t* d, std::size_t n) {
    return is_noisepacker(d, n, 1);
}

bool is_noisepacker3(const std::uint8_t* d, std::size_t n) {
    return is_noisepacker(d, n, 3);
}

// The song's offset, 31 headers of 16 bytes from 6, the song length at 5
// and the song's end 0xFFFFFFFF.
bool is_zen(const std::uint8_t* d, std::size_t n) {
    if (n < 505) {
        return false;
    }
    const long song = signed32(d, n, 0);
    if (song < 502 || song > 2163190) {
        return false;
    }
    for (std::size_t h = 0; h < std::size_t{31} * 16; h += 16) {
        if (d[h + 9] > 64 || be16(d, n, h + 6) % 72 != 0 || 2 * be16(d, n, h + 10) > 0xFFFF ||
            2 * be16(d, n, h + 12) > 0xFFFF || signed32(d, n, h + 14) < song) {
            return false;
        }
    }
    const unsigned length = d[5];
    const std::size_t end = static_cast<std::size_t>(song) + 4 * std::size_t{length};
    return length != 0 && length <= 127 && n >= end + 4 && be32(d, n, end) == 0xFFFFFFFF;
}

}  // namespace zrvn::test
