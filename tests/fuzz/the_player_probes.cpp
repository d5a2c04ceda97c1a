// The oracle's own probes of The Player 5.0a, 6.0a and 6.1a formats, from
// libxmp's tests: the counts at bytes 2 and 3, six bytes a sample (length,
// finetune, volume, loop start), four track offsets a pattern, the song
// ended by 0xFF, then the first bytes of each event up to the sample
// data's offset (the word at 0). A test needs the file to hold what it
// reads.
#include "packed_probes.hpp"

namespace zrvn::test {

namespace {

enum class Release { k50a, k60a, k61a };

// Where the song starts, 0 where the counts, samples or offsets fail.
std::size_t song_offset(const std::uint8_t* d, std::size_t n) {
    if (n < 4) {
        return 0;
    }
    const unsigned patterns = d[2];
    const unsigned samples = d[3] & 0x3FU;
    if (patterns < 1 || patterns > 127 || samples < 1 || samples > 31 || n < 4 + 6 * samples) {
        return 0;
    }
    for (unsigned s = 0; s < samples; ++s) {
        if (d[4 + 6 * s + 3] > 64 || d[4 + 6 * s + 2] > 15) {
            return 0;
        }
    }
    for (unsigned s = 0; s < samples; ++s) {
        const unsigned words = be16(d, n, 4 + 6 * s);
        const unsigned loop = be16(d, n, 4 + 6 * s + 4);
        const bool shares = words >= 0xFFE0;
        if (words == 0 || (words > 0x8000 && !shares) || (loop != 0xFFFF && loop >= words) ||
            (shares && 0xFFFF - words > samples)) {
            return 0;
        }
    }
    const std::size_t song = 4 + 6 * samples + 8 * patterns;
    const std::size_t sample_data = be16(d, n, 0);
    if (sample_data < song || n < song) {
        return 0;
    }
    for (std::size_t track = 0; track < std::size_t{4} * patterns; ++track) {
        if (song + be16(d, n, 4 + 6 * samples + 2 * track) > sample_data) {
            return 0;
        }
    }
    return song;
}

// 5.0a's and 6.0a's events: a note byte below 0x80 (at most 0x49) opens
// three bytes, one from 0x80 up four.
bool wide_events_hold(const std::uint8_t* d, std::size_t from, std::size_t to, unsigned samples) {
    std::size_t i = from;
    while (i < to) {
        if (d[i] >= 0x80) {
            i += 4;
            continue;
        }
        if (d[i] > 0x49 || ((d[i] & 1U) << 4 | d[i + 1] >> 4) > samples) {
            return false;
        }
        i += 3;
    }
    return true;
}

// 6.1a's events: 0xFF and a count or a reference of two to four bytes,
// 0x7F alone, the 0x70 and 0x60 kinds two bytes (three counted), the rest
// three (four counted).
bool narrow_events_hold(const std::uint8_t* d, std::size_t from, std::size_t to, unsigned samples) {
    std::size_t i = from;
    while (i < to) {
        const unsigned a = d[i];
        const unsigned b = d[i + 1];
        const unsigned top = b >> 6;
        if (a == 0xFF && top != 2) {
            i += top == 0 ? 2 : top == 1 ? 3 : 4;
        } else if (a == 0x7F) {
            i += 1;
        } else if ((a & 0x70) == 0x70) {
            if ((b & 0x1F) > samples) {
                return false;
            }
            i += a >= 0x80 ? 3 : 2;
        } else if ((a & 0x70) == 0x60) {
            i += a >= 0x80 ? 3 : 2;
        } else {
            if (((a & 1U) << 4 | b >> 4) > samples) {
                return false;
            }
            i += a >= 0x80 ? 4 : 3;
        }
    }
    return true;
}

bool is_the_player(const std::uint8_t* d, std::size_t n, Release release) {
    const std::size_t song = song_offset(d, n);
    if (song == 0) {
        return false;
    }
    const unsigned patterns = d[2];
    const unsigned samples = d[3] & 0x3FU;
    const std::size_t sample_data = be16(d, n, 0);
    std::size_t length = 0;
    if (release == Release::k61a) {
        if (n < sample_data) {
            return false;
        }
        while (true) {
            if (length == 128 || song + length >= sample_data) {
                return false;
            }
            if (d[song + length] == 0xFF) {
                break;
            }
            if (d[song + length] >= patterns) {
                return false;
            }
            ++length;
        }
        return length != 0 && narrow_events_hold(d, song + length + 1, sample_data - 1, samples);
    }
    if (n < song + 128) {
        return false;
    }
    for (; length < 128 && d[song + length] != 0xFF; ++length) {
        const unsigned pattern = d[song + length];
        const bool bad = release == Release::k60a ? pattern >= patterns
                                                  : (pattern % 2 != 0 || pattern > 2 * patterns);
        if (bad) {
            return false;
        }
    }
    if (song + length > sample_data || length == 0 || length == 128 || n < sample_data + 1) {
        return false;
    }
    return wide_events_hold(d, song + length + 1, sample_data, samples);
}

}  // namespace

bool is_the_player50a(const std::uint8_t* d, std::size_t n) {
    return is_the_player(d, n, Release::k50a);
}

bool is_the_player60a(const std::uint8_t* d, std::size_t n) {
    return is_the_player(d, n, Release::k60a);
}

bool is_the_player61a(const std::uint8_t* d, std::size_t n) {
    return is_the_player(d, n, Release::k61a);
}

}  // namespace zrvn::test
