/*
 * Works out from a file's raw bytes what converting it should give, then holds the converter to
 * that and returns the first difference as text, or an empty string when nothing differs. An
 * Expectation is built first: a packed file is unpacked, its layout is told by signature, magic
 * and format tests, a packed MOD is rebuilt, and the cells then yield the image, the loss counts
 * and the printed text. check_conversion compares these with the converter's own calls, from
 * identity to image. check_run compares them with a whole run in a scratch directory. Unpacking
 * and rebuilding borrow the converter's own result, with libancient and libxmp as outside judges
 * where they are built in.
 */
#include "conversion_check.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "cli/conversion_run.hpp"
#include "formats/identification.hpp"
#include "formats/module_conversion.hpp"
#include "oracle_bytes.hpp"
#include "packed_mod_writers.hpp"
#include "packed_probes.hpp"
#include "test_support.hpp"
#include "unpack/unpacking.hpp"

#if defined(ZRVN_HAVE_XMP)
#include <xmp.h>

#include "libxmp_load.hpp"
#endif

#if defined(ZRVN_HAVE_ANCIENT)
#include <ancient/ancient.hpp>
#endif

// Everything here is worked out from the module's bytes by the format's
// rules, independently of the converter's reader and of its period table,
// so that a fault in either shows as a difference.
namespace zrvn::test {

namespace {

// The table as published, from tests/data, not the converter's copy.
constexpr int kPublishedPeriods[16][36] = {
#include "published_period_table.inc"
};

// A byte of the module: -1 at and past the end of the file. A cut cell
// therefore decodes with sample bits 0xF0 or 0x0F set by the missing bytes,
// and a missing finetune byte gives row 15.
int module_byte(const std::uint8_t* data, std::size_t size, std::size_t offset) {
    // The bound is tested before the read, so an offset far past the end may be passed. The -1
    // lets a caller tell a missing byte from a zero one.
    return offset < size ? data[offset] : -1;
}

// At most one of the three texts is set, and with all three empty the file is a plain MOD. The
// defaults describe the 31-sample, four-channel MOD: song length at 950, 128 order entries from
// 952, signature at 1080, patterns from 1084.
struct ExpectedLayout {
    std::string refusal;  // empty for a module
    std::string tracker;  // another tracker's module: what it is read as
    std::string packed;   // a MOD packed into a format of its own: what it is read as
    int channels = 4;
    // A split module keeps each eight-channel pattern as two four-channel blocks of 1024 bytes,
    // one after the other, so its order entries count blocks and are halved to give a pattern.
    bool split = false;
    // The song length is read two bytes before this offset: at 950 for 952, and at 470 for the
    // 15-sample layout's 472.
    std::size_t order_table = 952;
    std::size_t pattern_data = 1084;
    // Where the module starts inside a wrapper. The order table and pattern offsets count from
    // here, not from the start of the file.
    std::size_t module_offset = 0;
};

// Control characters and bytes from 128 up do not count as name text. Zero is allowed, since names
// are padded with it.
bool bad(unsigned c) {
    return (c >= 1 && c <= 31) || c >= 128;
}

// Covers the bytes from `at` up to but not including `at + count`. Callers pass the title or a
// sample name; is_unic and is_ims accept no bad byte there, while is_soundtracker weighs the total
// against a limit.
int bad_count(const std::uint8_t* d, std::size_t n, std::size_t at, std::size_t count) {
    int total = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        total += bad(id_byte(d, n, i)) ? 1 : 0;
    }
    return total;
}

// What the table of refusals says of each magic, in the order looked for.
struct ForeignMagic {
    std::size_t offset;
    std::string bytes;
    std::string what;
};

// Searched from front to back with the first match winning, so an entry whose bytes begin
// another's at the same offset has to stand after the longer one.
const std::vector<ForeignMagic>& foreign_magics() {
    // The string FD 7zXZ is joined from two pieces because a hex escape takes in each hex digit
    // that follows it, and the 7 would become part of the escape.
    static const std::vector<ForeignMagic> magics = {
        {0, "Extended Module: ", "an XM module (Extended Module)"},
        {44, "SCRM", "an S3M module (Scream Tracker 3)"},
        {0, "IMPM", "an IT module (Impulse Tracker)"},
        {0, "MTM\x10", "an MTM module (MultiTracker)"},
        {0, "MMD0", "a MED module (OctaMED)"},
        {0, "MMD1", "a MED module (OctaMED)"},
        {0, "MMD2", "a MED module (OctaMED)"},
        {0, "MMD3", "a MED module (OctaMED)"},
        {0, "OKTASONG", "an Oktalyzer module"},
        {0, "MAS_UTrack_V00", "a ULT module (UltraTracker)"},
        {0, "FAR\xFE", "a FAR module (Farandole Composer)"},
        {44, "PTMF", "a PTM module (PolyTracker)"},
        {0, "DBM0", "a DigiBooster Pro module"},
        {0, "DIGI Booster module", "a DigiBooster module"},
        {0, "ziRCONia", "packed with MMCMP"},
        {0, "PP20", "packed with PowerPacker"},
        {0, "XPKF", "packed with XPK"},
        {0, std::string("PK\x03\x04", 4), "a zip archive"},
        {0, "\x1F\x8B", "a gzip file"},
        {0, "RIFF", "a RIFF file (WAV or other)"},
        {0, "MO3", "an MO3 module (compressed)"},
        {0, "Rar!", "a RAR archive"},
        {0, "7z\xBC\xAF", "a 7-Zip archive"},
        {0, std::string("\xFD") + "7zXZ", "an xz file"},
        {0, "FORM", "an IFF file"},
        {0, "OggS", "Ogg audio"},
        {0, "ID3", "MP3 audio (ID3 tag)"},
        {0, "fLaC", "FLAC audio"},
        {0, "MThd", "a MIDI file"},
        {0, "\x89PNG\r\n\x1A\n", "a PNG image"},
        {0, "%PDF-", "a PDF document"},
    };
    return magics;
}

// An empty result means that no magic matched. layout_of_module asks this once the signature at
// 1080 has not settled the file, so a MOD whose title happens to begin with one of these texts is
// still read as a MOD.
std::string magic_refusal(const std::uint8_t* d, std::size_t n) {
    for (const ForeignMagic& magic : foreign_magics()) {
        if (starts_with(d, n, magic.offset, magic.bytes)) {
            return magic.what;
        }
    }
    return "";
}

// Channel count named by the signature text, 0 for none.
int signature_channels(const std::string& s, bool& split, std::size_t& pattern_data) {
    // Both outputs are set before the first return, so they have a value even when no channel
    // count is found.
    split = s == "FLT8" || s == "EXO8" || s == "FLTM";
    pattern_data = 1084;
    for (const char* four : {"M.K.", "M!K!", "M&K!", "N.T.", "PATT", "NSMS", "LARD", "FEST"}) {
        if (s == four) {
            return 4;
        }
    }
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The text must be four characters long, or substr and s[3] would reach past its end. 6CHN
    // gives 6.
    if (s.substr(1) == "CHN" && s[0] >= '1' && s[0] <= '9') {
        return s[0] - '0';
    }
    // Two digits before the letters: 16CN gives 10 * 1 + 6 = 16. A leading zero is not taken, so
    // 08CH names no count here.
    if ((s.substr(2) == "CH" || s.substr(2) == "CN") && s[0] >= '1' && s[0] <= '9' && digit(s[1])) {
        return 10 * (s[0] - '0') + (s[1] - '0');
    }
    if (s.substr(0, 3) == "TDZ" && s[3] >= '1' && s[3] <= '9') {
        return s[3] - '0';
    }
    // Of these, FLT8 and EXO8 are split, as set above. FLT6 gives six channels with split false,
    // so its rows hold six cells side by side.
    if ((s.substr(0, 3) == "FLT" || s.substr(0, 3) == "EXO") && s[3] >= '4' && s[3] <= '9') {
        return s[3] - '0';
    }
    // In these modules the patterns begin four bytes later than usual, at 1088, so the offset has
    // to change together with the channel count.
    if (s.substr(0, 3) == "FA0" && s[3] >= '4' && s[3] <= '8') {
        pattern_data = 1088;
        return s[3] - '0';
    }
    if (s == "CD61") {
        return 6;
    }
    // The explicit length keeps the three zeros, which a plain C string would drop. So weak a
    // signature counts only when headers_score agrees, which layout_of_module sees to.
    if (s == std::string("M\0\0\0", 4)) {
        return 4;
    }
    // FLTM gets as far as this because its last letter is no digit for the FLT rule above; its
    // split flag was set at the top.
    return s == "CD81" || s == "OKTA" || s == "OCTA" || s == "FLTM" || s == "WARD" ||
                   s == std::string("8\0\0\0", 4)
               ? 8
               : 0;
}

// Broken values of the 31 headers at 20: volume, finetune, loop start.
int score_of_header(const std::uint8_t* d, std::size_t n, std::size_t h) {
    // One point for each broken rule, so 0 to 3 for a header. Length and loop start are words at
    // 22 and 26; a length of 100 accepts a loop start up to 200 and scores one of 201, which lets
    // a loop start counted in bytes pass.
    return (id_byte(d, n, h + 25) > 64 ? 1 : 0) + (id_byte(d, n, h + 24) > 15 ? 1 : 0) +
           (be16(d, n, h + 26) > 2 * be16(d, n, h + 22) ? 1 : 0);
}

// The total runs from 0 to 93. layout_of_module accepts its two weakest signatures with a total of
// at most 1.
int headers_score(const std::uint8_t* d, std::size_t n) {
    int score = 0;
    for (std::size_t s = 0; s < 31; ++s) {
        score += score_of_header(d, n, 20 + 30 * s);
    }
    return score;
}

// Mod's Grave's 8-channel M.K. files, told by their size and pattern data.
bool is_eight_channel_mk(const std::uint8_t* d, std::size_t size) {
    // Reads the header directly, so the file must hold at least 1084 bytes, as the caller has made
    // sure. A wrong answer here would halve or double the pattern stride and so misread each
    // pattern after the first.
    long long sample_bytes = 0;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t h = 20 + 30 * sample;
        const unsigned words = be16(d, size, h + 22);
        // The finetune byte must be 0 in all 31 headers, and a sample that has data must have
        // volume 64.
        if (d[h + 24] != 0 || (words != 0 && d[h + 25] != 64)) {
            return false;
        }
        sample_bytes += 2LL * words;
    }
    int highest = 0;
    // The scan ends at the first entry above 127; the entries before it decide the highest
    // pattern.
    for (std::size_t entry = 0; entry < 128 && d[952 + entry] <= 127; ++entry) {
        highest = std::max<int>(highest, d[952 + entry]);
    }
    // The size has to fit exactly with 2048 bytes to a pattern, an odd last byte aside. With
    // highest pattern 3 and 10000 bytes of samples that is 1084 + 4 * 2048 + 10000 = 19276.
    if (d[951] != 0 || sample_bytes == 0 ||
        static_cast<long long>(size & ~std::size_t{1}) !=
            1084 + 2048LL * (highest + 1) + sample_bytes) {
        return false;
    }
    // The block right after the patterns if they had four channels. With eight channels this is
    // still pattern data; with four it would be sample data. A set bit in 0xE0 of a cell's first
    // byte would mean a sample number of 32 or more, so more than 16 such cells in 256 speak
    // against patterns.
    const std::size_t block = 1084 + 1024 * static_cast<std::size_t>(highest + 1);
    int high = 0;
    for (std::size_t cell = 0; cell < 256; ++cell) {
        high += (id_byte(d, size, block + 4 * cell) & 0xE0) != 0 ? 1 : 0;
    }
    return high <= 16;
}

bool is_unic(const std::uint8_t* d, std::size_t n) {
    // The header and one pattern of 64 rows, four channels and three bytes a cell, 768 bytes. The
    // direct reads of the header below rest on this test.
    if (n < 1084 + 768) {
        return false;
    }
    const std::string signature(d + 1080, d + 1084);
    // An ordinary MOD carries M.K. too, so the signature settles nothing by itself, and the tests
    // that follow have to tell the two apart.
    if (signature != "M.K." && signature != "UNIC" && signature != std::string(4, '\0')) {
        return false;
    }
    if (bad_count(d, n, 0, 20) != 0) {
        return false;
    }
    long long words = 0;
    unsigned last = 0;
    for (std::size_t s = 0; s < 31; ++s) {
        const std::size_t h = 20 + 30 * s;
        // The last two bytes of what a MOD uses as the 22-byte name hold a signed number here,
        // which is why the name test covers 20 bytes.
        const int number = static_cast<std::int16_t>(be16(d, n, h + 20));
        const unsigned length = be16(d, n, h + 22);
        const unsigned loop_start = be16(d, n, h + 26);
        const unsigned loop_length = be16(d, n, h + 28);
        if (bad_count(d, n, h, 20) != 0 || number < -42 || number > 8 || d[h + 24] != 0 ||
            d[h + 25] > 64 || length >= 0x8000 || loop_start >= 0x8000 || loop_length >= 0x8000) {
            return false;
        }
        // A sample with no data may have nothing else set, save a loop length of up to 1.
        if (length == 0 && (loop_start != 0 || loop_length > 1 || number != 0)) {
            return false;
        }
        if (length != 0 && length < loop_start + loop_length) {
            return false;
        }
        // Ends as the number of the last sample that has data. A cell that names a higher one
        // rules the format out further down.
        if (length != 0) {
            last = static_cast<unsigned>(s + 1);
        }
        words += length;
    }
    const unsigned song = d[950];
    if (2 * words < 256 || song < 1 || song > 127) {
        return false;
    }
    unsigned largest = 0;
    for (unsigned i = 0; i < 128; ++i) {
        // Entries up to and including song + 1 may be any pattern below 128; those after it must
        // be 0. The largest is taken over the whole table, so patterns the song does not play
        // count in the size test too.
        if (d[952 + i] >= 128 || (i > song + 1 && d[952 + i] != 0)) {
            return false;
        }
        largest = std::max<unsigned>(largest, d[952 + i]);
    }
    const std::size_t patterns = largest + 1;
    // The file must hold all the patterns and all the sample data. This also keeps the direct cell
    // reads below inside the file.
    if (static_cast<long long>(n) < static_cast<long long>(1084 + 768 * patterns) + 2 * words) {
        return false;
    }
    int notes = 0;
    bool sample_named = false;
    for (std::size_t at = 1084; at < 1084 + 768 * patterns; at += 3) {
        const unsigned b0 = d[at];
        const unsigned b1 = d[at + 1];
        const unsigned b2 = d[at + 2];
        // The sample's upper two bits are bits 6 and 7 of the first byte and its lower four are
        // the upper half of the second. With b0 0x4C and b1 0x3A the note is 12, the sample 16 + 3
        // = 19 and the command 10.
        const unsigned sample = ((b0 >> 2) & 0x30) | (b1 >> 4);
        if (b0 > 0x74 || (b0 & 0x3F) > 0x24 || sample > last) {
            return false;
        }
        // Limits on the parameters of set volume (12), position jump (11) and pattern break (13),
        // numbered as in a MOD. In a MOD's four-byte cells read three at a time, values soon fall
        // outside such limits.
        if (((b1 & 15) == 12 && b2 > 80) || ((b1 & 15) == 11 && b2 > 127) ||
            ((b1 & 15) == 13 && b2 > 64)) {
            return false;
        }
        notes += (b0 & 0x3F) != 0 ? 1 : 0;
        sample_named = sample_named || sample != 0;
    }
    // Blank patterns would pass each test so far, so at least 16 notes and one sample number are
    // asked for as well.
    return notes >= 16 && sample_named;
}

bool is_noiserunner(const std::uint8_t* d, std::size_t n) {
    // The caller has already found M.K. and at least 1084 bytes, which the direct reads need. The
    // headers are 16 bytes each from the very start of the file, where a MOD has its title.
    long long words = 0;
    for (std::size_t s = 0; s < 31; ++s) {
        const std::size_t h = 16 * s;
        const unsigned volume = be16(d, n, h);
        const long long address = be32(d, n, h + 2);
        const long long length = be16(d, n, h + 6);
        const long long loop = be32(d, n, h + 8);
        const long long loop_length = be16(d, n, h + 12);
        const int finetune = static_cast<std::int16_t>(be16(d, n, h + 14));
        if (volume > 64 || address > 0x1FFFFF || address % 2 == 1) {
            return false;
        }
        // A negative finetune must be a multiple of 72 no lower than -1080, which is 15 steps of
        // 72. Zero and positive values pass.
        if (finetune < 0 && (finetune < -1080 || -finetune % 72 != 0)) {
            return false;
        }
        // An empty sample loops at its own address with length 1. Otherwise the loop must begin
        // and end within the data: with 100 words, or 200 bytes, and a loop starting 50 bytes in,
        // the loop may be at most 75 words.
        if (length == 0 ? !(loop == address && loop_length == 1)
                        : !(length < 0x8000 && loop >= address && loop - address < 2 * length &&
                            loop - address + 2 * loop_length <= 2 * length)) {
            return false;
        }
        words += length;
    }
    const unsigned song = d[950];
    if (words < 32 || song < 1 || song > 127) {
        return false;
    }
    unsigned largest = 0;
    for (unsigned i = 0; i < 128; ++i) {
        // Played entries may go up to 63, and those from the song length on must be 0, with no
        // slack as in is_unic.
        if ((i < song && d[952 + i] > 63) || (i >= song && d[952 + i] != 0)) {
            return false;
        }
        largest = std::max<unsigned>(largest, d[952 + i]);
    }
    const std::size_t end = 1084 + 1024 * static_cast<std::size_t>(largest + 1);
    // Tested before the cells are read, since the loop below reads up to `end` without bounds of
    // its own.
    if (static_cast<long long>(n) < static_cast<long long>(end) + 2 * words) {
        return false;
    }
    for (std::size_t at = 1084; at < end; at += 4) {
        // The bits a cell must leave clear follow from how tracker_cell reads it: the first byte
        // is a multiple of 4 below 64, the third is twice a note of at most 36, and the fourth
        // holds the sample shifted up by three.
        if ((d[at] & 0xC3) != 0 || d[at + 2] % 2 != 0 || d[at + 2] > 72 || (d[at + 3] & 7) != 0) {
            return false;
        }
    }
    return true;
}

// Where ChipTracker's tracks start: 1984 and 64 bytes for each waveform the
// synth samples ask for. A synth header (name byte 0 is 0) takes the largest
// of name bytes 1, 5, 10 and 19 as signed bytes, kept as a byte m; when m is
// not 0 it asks for (m + 1) mod 256; the most any asks for counts.
std::size_t chiptracker_tracks_at(const std::uint8_t* d) {
    std::size_t waveforms = 0;
    for (std::size_t s = 0; s < 31; ++s) {
        const std::size_t h = 22 + 30 * s;
        if (d[h] != 0) {
            continue;
        }
        // Name bytes of 2, 255, 7 and 0 compare as 2, -1, 7 and 0, so 7 is the largest; that asks
        // for 8 waveforms and puts the tracks at 1984 + 64 * 8 = 2496.
        const int named = std::max({static_cast<int>(static_cast<std::int8_t>(d[h + 1])),
                                    static_cast<int>(static_cast<std::int8_t>(d[h + 5])),
                                    static_cast<int>(static_cast<std::int8_t>(d[h + 10])),
                                    static_cast<int>(static_cast<std::int8_t>(d[h + 19]))});
        const auto m = static_cast<std::uint8_t>(named);
        if (m != 0) {
            // The cast back to a byte matters when the largest is -1: m is then 255, and m + 1
            // wraps to 0, which asks for nothing.
            waveforms = std::max(waveforms, std::size_t{static_cast<std::uint8_t>(m + 1)});
        }
    }
    return 1984 + 64 * waveforms;
}

bool is_chiptracker(const std::uint8_t* d, std::size_t n) {
    // The table of 128 positions, eight bytes each from 958, ends at 1982, so a file that passes
    // the size test can have its headers and positions read directly.
    if (!starts_with(d, n, 952, "KRIS") || n < 1982 || id_byte(d, n, 956) > 128 ||
        id_byte(d, n, 957) > 127) {
        return false;
    }
    int score = 0;
    for (std::size_t s = 0; s < 31; ++s) {
        const std::size_t h = 22 + 30 * s;
        // A name that begins with 0 marks a synth header, whose bytes mean other things, so it is
        // left out of the score.
        if (d[h] != 0) {
            score += score_of_header(d, n, h);
        }
    }
    if (score > 40) {
        return false;
    }
    const std::size_t tracks = chiptracker_tracks_at(d);
    for (std::size_t p = 0; p < id_byte(d, n, 956); ++p) {
        for (std::size_t c = 0; c < 4; ++c) {
            // A position has four entries of two bytes, the track number and then the transpose.
            // Position 2, channel 3 has its entry at 958 + 2 * (4 * 2 + 3) = 980.
            const std::size_t track =
                tracks + std::size_t{256} * id_byte(d, n, 958 + 2 * (4 * p + c));
            // The whole 256-byte track must be in the file before its cells are read directly.
            if (track + 256 > n) {
                return false;
            }
            for (std::size_t at = track; at < track + 256; at += 4) {
                const unsigned b0 = d[at];
                // The first byte is twice a note number, hence even, or 0xA8, which tracker_cell
                // takes as no note. The third byte keeps its command in the lower half, so the
                // upper half must be clear.
                if (b0 % 2 != 0 || !((b0 >= 0x18 && b0 <= 0x9E) || b0 == 0xA8) || d[at + 2] >= 16) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Periods a tracker stores: 0, 4095, and within 1 of row 0's.
bool stored_period(unsigned period) {
    if (period == 0 || period == 4095) {
        return true;
    }
    return std::any_of(
        std::begin(kPublishedPeriods[0]), std::end(kPublishedPeriods[0]), [&](int p) {
            // Adding 1 to the period in place of taking 1 from the table's value keeps the whole
            // comparison unsigned. A table period of 428 accepts 427, 428 and 429.
            return period + 1 >= static_cast<unsigned>(p) && period <= static_cast<unsigned>(p) + 1;
        });
}

// Scores the 256 cells of one four-channel pattern, up to 3 points each. A first byte of 16 or
// more costs 1, because sample numbers up to 15 need no upper bits there, and a period no tracker
// stores costs 2.
int junk_of(const std::uint8_t* d, std::size_t n, std::size_t at) {
    int junk = 0;
    for (std::size_t cell = at; cell < at + 1024; cell += 4) {
        const unsigned b0 = id_byte(d, n, cell);
        junk +=
            (b0 >= 16 ? 1 : 0) + (stored_period((b0 & 15) * 256 + id_byte(d, n, cell + 1)) ? 0 : 2);
    }
    return junk;
}

bool is_soundtracker(const std::uint8_t* d, std::size_t n) {
    // The 600-byte header of the 15-sample layout and one pattern of 1024 bytes. Such a module has
    // no signature, so all that follows is weighing of evidence, and the direct header reads rely
    // on this size.
    if (n < 1624) {
        return false;
    }
    const int title_bad = bad_count(d, n, 0, 20);
    int bad_total = title_bad;
    int texts = 0;
    int broken = 0;
    long long lengths = 0;
    int volumes = 0;
    long long sample_bytes = 0;
    for (std::size_t s = 0; s < 15; ++s) {
        const std::size_t h = 20 + 30 * s;
        // A finetune byte other than 0 costs as much as 16 bad characters. Three of them with
        // otherwise clean text reach the limit of 48 and pass; a fourth does not.
        bad_total += bad_count(d, n, h, 22) + (d[h + 24] != 0 ? 16 : 0);
        const unsigned words = be16(d, n, h + 22);
        if (d[h + 25] > 64 || words > 37000) {
            return false;
        }
        lengths += words;
        volumes += d[h + 25];
        // A length of one word stands for no sample data, so it adds nothing to the size the file
        // is expected to have.
        sample_bytes += words == 1 ? 0 : 2LL * words;
        // text: no bad byte, some text, then zeros only; empty: all zero.
        const std::uint8_t* name = d + h;
        const std::uint8_t* first_zero = std::find(name, name + 22, 0);
        const bool all_zero = std::all_of(name, name + 22, [](std::uint8_t c) { return c == 0; });
        const bool zeros_after =
            std::all_of(first_zero, name + 22, [](std::uint8_t c) { return c == 0; });
        if (!all_zero) {
            // A name that fills all 22 bytes counts as broken even when each character is
            // printable, since no zero ends it.
            if (bad_count(d, n, h, 22) == 0 && first_zero != name + 22 && zeros_after) {
                ++texts;
            } else {
                ++broken;
            }
        }
    }
    // A title with more than five bad bytes is forgiven when at least four sample names are proper
    // text and no more than one is broken. All lengths zero or all volumes zero leaves nothing to
    // play.
    if (bad_total > 48 || (title_bad > 5 && (texts < 4 || broken > 1)) || lengths == 0 ||
        volumes == 0) {
        return false;
    }
    const unsigned song = d[470];
    const unsigned restart = d[471];
    unsigned largest = 0;
    unsigned song_largest = 0;
    for (unsigned i = 0; i < 128; ++i) {
        // Any entry above 63 rules the format out, in the unplayed part of the table too. The
        // largest entry is kept twice, over the whole table and over the played part, and the two
        // are weighed against each other below.
        if (d[472 + i] > 63) {
            return false;
        }
        largest = std::max<unsigned>(largest, d[472 + i]);
        if (i < song) {
            song_largest = std::max<unsigned>(song_largest, d[472 + i]);
        }
    }
    if (song > 128 || restart > 220 || (restart == 0 && song == 0 && largest == 0)) {
        return false;
    }
    // The first pattern alone is held to a strict limit, 16 of a possible 768 points, before the
    // size of the song is worked out.
    if (junk_of(d, n, 600) > 16) {
        return false;
    }
    long long patterns = largest + 1;
    const long long song_patterns = song == 0 ? 0 : song_largest + 1;
    // Entries after the song's end may name patterns that are not there. They count when the bytes
    // after the played patterns look like a pattern or the file's size fits them exactly;
    // otherwise the played patterns are all there are.
    if (patterns != song_patterns) {
        std::size_t look = 600 + 1024 * static_cast<std::size_t>(song_patterns);
        // Past the file's end the first pattern is looked at instead, which also keeps the
        // subtraction `n - look` from wrapping below zero.
        if (look > n) {
            look = 600;
        }
        bool looks_like_patterns = n - look >= 1024;
        if (looks_like_patterns) {
            int high = 0;
            for (std::size_t cell = look; cell < look + 1024; cell += 4) {
                high += (d[cell] & 0xE0) != 0 ? 1 : 0;
            }
            // Up to a quarter of the 256 cells may have one of the top three bits set and the
            // block still passes for a pattern.
            looks_like_patterns = high <= 64;
        }
        const bool exact = static_cast<long long>(n & ~std::size_t{1}) ==
                           600 + 1024LL * (largest + 1) + sample_bytes;
        if (!looks_like_patterns && !exact) {
            patterns = song_patterns;
        }
    }
    if (restart == 0 && song == 0 && patterns <= 1) {
        return false;
    }
    // Up to 65536 bytes may be missing. When 100000 are needed, the file must hold at least 34464
    // after the header; when 65536 or fewer are needed, this test cannot fail.
    const long long needed = 1024 * patterns + sample_bytes;
    if (static_cast<long long>(n) - 600 < needed - std::min(needed, 65536LL)) {
        return false;
    }
    // A set, so that a pattern played many times is scored once. Patterns cut off by the end of
    // the file are not scored.
    std::set<unsigned> used;
    for (unsigned i = 0; i < song; ++i) {
        if (d[472 + i] < patterns) {
            used.insert(d[472 + i]);
        }
    }
    long long junk = 0;
    for (const unsigned pattern : used) {
        const std::size_t at = 600 + 1024 * static_cast<std::size_t>(pattern);
        if (at + 1024 <= n) {
            junk += junk_of(d, n, at);
        }
    }
    // The limit is 128 points a pattern with a floor of 512, so songs of up to four patterns share
    // the same limit and ten patterns may have 1280.
    return junk <= std::max(512LL, 128 * patterns);
}

bool is_ims(const std::uint8_t* d, std::size_t n) {
    // The size is tested first, since the header bytes below are read directly.
    if (n < 1084 || bad_count(d, n, 0, 20) != 0) {
        return false;
    }
    bool some_length = false;
    for (std::size_t s = 0; s < 31; ++s) {
        const std::size_t h = 20 + 30 * s;
        if (be16(d, n, h + 22) > 0x8000 || d[h + 24] != 0 || score_of_header(d, n, h) != 0) {
            return false;
        }
        some_length = some_length || be16(d, n, h + 22) != 0;
    }
    const unsigned song = d[950];
    // Where a MOD has its signature, this format keeps the offset at which the patterns end. An
    // offset of 4156 means (4156 - 1084) / 768 = 4 patterns, and an offset that gives no whole
    // number of patterns is refused.
    const std::uint32_t end = be32(d, n, 1080);
    if (!some_length || song < 1 || song > 128 || d[951] > song || end <= 1084 ||
        (end - 1084) % 768 != 0 || (end - 1084) / 768 > 128) {
        return false;
    }
    const std::uint32_t patterns = (end - 1084) / 768;
    // All 128 entries must name a pattern that exists, the unplayed ones too.
    for (std::size_t i = 0; i < 128; ++i) {
        if (d[952 + i] >= patterns) {
            return false;
        }
    }
    // Has to come before the loop, which reads cells up to `end` directly.
    if (n < end) {
        return false;
    }
    for (std::size_t at = 1084; at < end; at += 3) {
        // Notes are 0 to 47, and 63 stands for none. The six sample bits could reach 63, so the
        // limit of 31 is a real test.
        const unsigned note = d[at] & 0x3F;
        const unsigned sample = ((d[at] & 0xC0) >> 2) | (d[at + 1] >> 4);
        if ((note >= 48 && note != 63) || sample > 31) {
            return false;
        }
    }
    return true;
}

// No sample header the file holds has a finetune byte above 15 or a volume
// above 64.
bool has_sane_sample_headers(const std::uint8_t* d, std::size_t size) {
    // Stops at the first header whose volume byte lies past the end, so a short file is judged by
    // the headers it has. One of fewer than 46 bytes has none and passes.
    for (std::size_t h = 20; h + 25 < size && h < 20 + 31 * 30; h += 30) {
        if (d[h + 24] > 15 || d[h + 25] > 64) {
            return false;
        }
    }
    return true;
}

// The channel count and offsets keep their defaults. They are not compared for a refused file,
// since check_conversion returns before check_layout.
ExpectedLayout refused_as(const std::string& what) {
    ExpectedLayout layout;
    layout.refusal = what;
    return layout;
}

// These texts serve twice: they are printed after "read as", and they are the keys by which
// of_positions, track_at and tracker_cell choose a format. They must equal the converter's read_as
// texts letter for letter.
const std::string kUnic = "a UNIC Tracker module";
const std::string kNoiseRunner = "a NoiseRunner module";
const std::string kChipTracker = "a ChipTracker module";
const std::string kIms = "an Images Music System module";
const std::string kIceTracker = "a Soundtracker 2.6 or Ice Tracker module";

// The default layout stays in place, and check_layout holds the converter to it even for the
// trackers whose cells lie elsewhere.
ExpectedLayout tracker_as(const std::string& what) {
    ExpectedLayout layout;
    layout.tracker = what;
    return layout;
}

// The defaults here describe the rebuilt module, not the packed file.
ExpectedLayout packed_as(const std::string& what) {
    ExpectedLayout layout;
    layout.packed = what;
    return layout;
}

// The packed MOD formats with a signature of their own, as ProWizard's
// tests tell them, in the order the converter tries them.
bool is_ac1d(const std::uint8_t* d, std::size_t n) {
    // The order table of 128 entries from 768 ends at 896, so the size test covers each direct
    // read below it.
    if (n < 896 || d[2] != 0xAC || d[3] != 0x1D || d[0] > 0x7F) {
        return false;
    }
    for (std::size_t sample = 0; sample < 31; ++sample) {
        if (d[10 + 8 * sample] > 0x0F) {
            return false;
        }
    }
    for (std::size_t entry = 0; entry < 128; ++entry) {
        if (d[768 + entry] > 0x7F) {
            return false;
        }
    }
    return true;
}

// Its volume test reads each volume word's high byte.
bool is_fuchs(const std::uint8_t* d, std::size_t n) {
    if (n < 196 || !starts_with(d, n, 192, "SONG")) {
        return false;
    }
    // The long at 10 is the total size of the samples. The lengths of the 16 samples must add up
    // to no more than it, and each loop start must stay within its sample's length.
    const std::uint32_t all = be32(d, n, 10);
    if (all <= 2 || all >= 65535U * 16) {
        return false;
    }
    std::uint32_t lengths = 0;
    for (std::size_t sample = 0; sample < 16; ++sample) {
        const unsigned length = be16(d, n, 14 + 2 * sample);
        if (d[46 + 2 * sample] > 0x40 || length < be16(d, n, 78 + 2 * sample)) {
            return false;
        }
        lengths += length;
    }
    if (lengths <= 2 || lengths > all) {
        return false;
    }
    // The song has 40 positions of two bytes each, and the lower byte of each is tested.
    for (std::size_t entry = 0; entry < 40; ++entry) {
        if (d[113 + 2 * entry] > 40) {
            return false;
        }
    }
    return true;
}

bool is_fcm(const std::uint8_t* d, std::size_t n) {
    // After the name, the volumes are the main evidence: one in each eight bytes from 37.
    if (n < 285 || !starts_with(d, n, 0, "FC-M") || d[4] != 1 || d[5] != 0) {
        return false;
    }
    for (std::size_t sample = 0; sample < 31; ++sample) {
        if (d[37 + 8 * sample] > 0x40) {
            return false;
        }
    }
    return true;
}

bool is_fuzzac(const std::uint8_t* d, std::size_t n) {
    if (n < 2115 || !starts_with(d, n, 0, "M1.0")) {
        return false;
    }
    for (std::size_t sample = 0; sample < 31; ++sample) {
        // The 31 headers of 68 bytes from offset 6 end at 6 + 31 * 68 = 2114, where the next field
        // must not be 0. That is why 2115 bytes are the least.
        const std::size_t h = 6 + 68 * sample;
        if (d[h + 66] > 0x0F || d[h + 67] > 0x40 || be16(d, n, h + 60) > 0x8000) {
            return false;
        }
    }
    return d[2114] != 0;
}

bool is_hornet(const std::uint8_t* d, std::size_t n) {
    // The header is laid out as a MOD's, with a signature of its own that signature_channels gives
    // 0 for, which is how the file gets this far.
    if (n < 1084 || !starts_with(d, n, 1080, "HRT!")) {
        return false;
    }
    for (std::size_t h = 20; h < 20 + 31 * 30; h += 30) {
        if (d[h + 24] > 0x0F || d[h + 25] > 0x40) {
            return false;
        }
    }
    return true;
}

// The note bytes of tracks 0..highest, the last one a byte past the file
// asked for: 0 where the file ends there.
bool is_kefrens(const std::uint8_t* d, std::size_t n) {
    if (n < 1536 || d[0] != 'M' || d[1] != '.' || d[15] != 'a') {
        return false;
    }
    for (std::size_t s = 0; s < 15; ++s) {
        if (d[54 + 32 * s] > 0x40) {
            return false;
        }
    }
    // The track list from 512 runs until a 0xFF, which must come before 1536. The highest track it
    // names decides how much of the file has to be there.
    std::size_t i = 512;
    unsigned most = 0;
    for (; i < 1536 && d[i] != 0xFF; ++i) {
        most = std::max<unsigned>(most, d[i]);
    }
    // A track is 64 rows of 3 bytes, and this is the note byte of the last row of the highest one.
    // With highest track 2 it is 1536 + 384 + 189 = 2109.
    const std::size_t last = 1536 + 192 * std::size_t{most} + 189;
    // A size equal to `last` is let through, so the final note byte may lie just past the end; the
    // loop reads it as 0.
    if (i == 1536 || most == 0 || n < last) {
        return false;
    }
    for (std::size_t at = 1536; at <= last; at += 3) {
        if ((at < n ? d[at] : 0) > 0x24) {
            return false;
        }
    }
    return true;
}

bool is_module_protector(const std::uint8_t* d, std::size_t n) {
    if (n < 382 || !starts_with(d, n, 0, "TRK1")) {
        return false;
    }
    for (std::size_t s = 0; s < 31; ++s) {
        if (d[6 + 8 * s] > 0x0F) {
            return false;
        }
    }
    if (d[252] == 0 || d[252] > 0x7F) {
        return false;
    }
    unsigned most = 0;
    for (std::size_t i = 254; i < 382; ++i) {
        if (d[i] > 0x7F) {
            return false;
        }
        most = std::max<unsigned>(most, d[i]);
    }
    // The patterns follow the 128 order entries directly, at 382, and all of them up to the
    // highest named must be in the file before the cells are read.
    const std::size_t end = 382 + 1024 * (std::size_t{most} + 1);
    if (n < end) {
        return false;
    }
    for (std::size_t at = 382; at < end; at += 4) {
        // 19 is 0x13, the top sample bit together with a period whose upper digit is 3. Higher
        // first bytes are taken as a sign of other data.
        if (d[at] > 19) {
            return false;
        }
    }
    return true;
}

bool is_novotrade(const std::uint8_t* d, std::size_t n) {
    if (n < 64 || !starts_with(d, n, 0, "MODU")) {
        return false;
    }
    // Two sizes lead from one mark to the next, each followed by the four bytes of the mark. Words
    // of 100 and 50 put BODY at 104 and SAMP at 50 + 104 + 4 = 158.
    const std::size_t body = be16(d, n, 20) + 4;
    const std::size_t samp = be16(d, n, 28) + body + 4;
    return starts_with(d, n, body, "BODY") && starts_with(d, n, samp, "SAMP");
}

// Promizer's replay code: its first 16 bytes, the version at 21, the code's
// bytes at 36 and 37, and a song length of whole positions at 4712.
bool is_promizer(const std::uint8_t* d, std::size_t n, std::uint8_t version, std::uint8_t mark0,
                 std::uint8_t mark1) {
    static const std::uint8_t code[16] = {0x60, 0x38, 0x60, 0x00, 0x00, 0xA0, 0x60, 0x00,
                                          0x01, 0x3E, 0x60, 0x00, 0x01, 0x0C, 0x48, 0xE7};
    // The size test stands first, so the fixed offsets after it are inside the file.
    return n >= 4714 && std::memcmp(d, code, sizeof code) == 0 && d[21] == version &&
           be16(d, n, 4712) % 4 == 0 && d[36] == mark0 && d[37] == mark1;
}

// Shares all but three bytes of its test with 1.0c: the version byte and the two marks, which keep
// the two from both matching.
bool is_promizer18a(const std::uint8_t* d, std::size_t n) {
    return is_promizer(d, n, 0xD2, 0x11, 0x00);
}

bool is_promizer10c(const std::uint8_t* d, std::size_t n) {
    return is_promizer(d, n, 0xCE, 0x10, 0xFC);
}

bool is_prorunner1(const std::uint8_t* d, std::size_t n) {
    // A MOD's header with another signature. The size is tested first so that bytes 950 and 951
    // may be read directly.
    return n >= 1084 && starts_with(d, n, 1080, "SNT.") && d[951] == 0x7F && d[950] <= 0x7F;
}

bool is_prorunner2(const std::uint8_t* d, std::size_t n) {
    // The 31 headers of eight bytes start at 8, with the finetune at 10 and the volume at 11 for
    // the first sample.
    if (n < 260 || !starts_with(d, n, 0, "SNT!")) {
        return false;
    }
    for (std::size_t sample = 0; sample < 31; ++sample) {
        if (d[11 + 8 * sample] > 64 || d[10 + 8 * sample] > 15) {
            return false;
        }
    }
    return true;
}

// Pha Packer: 14-byte sample headers, the first sample's data at 0x3C0,
// every address past the sample data less 2.
bool is_pha(const std::uint8_t* d, std::size_t n) {
    if (n < 963 || be16(d, n, 10) != 0x3C0) {
        return false;
    }
    long long sample_bytes = 0;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t h = 14 * sample;
        sample_bytes += 2LL * be16(d, n, h);
        if (d[h + 3] > 64 || 2LL * be16(d, n, h + 4) > sample_bytes || be32(d, n, h + 8) < 0x3C0) {
            return false;
        }
    }
    if (sample_bytes <= 2 || sample_bytes > 31LL * 65535) {
        return false;
    }
    for (std::size_t position = 0; position < 128; ++position) {
        // Read as signed, so an address with its top bit set becomes negative and fails the test.
        const auto address = static_cast<std::int32_t>(be32(d, n, 448 + 4 * position));
        if (address < sample_bytes + 958) {
            return false;
        }
    }
    return true;
}

bool is_wanton_packer(const std::uint8_t* d, std::size_t n) {
    return n >= 1082 && d[1080] == 'W' && d[1081] == 'N' && d[951] == 0x7F && d[950] <= 0x7F;
}

// Tracker Packer 2 and 3: the name, 8 x the used samples (1..31) at 28,
// their 8-byte headers from 30 (finetune, volume, length, loop start, loop
// length), then a byte and the song length.
bool is_tracker_packer(const std::uint8_t* d, std::size_t n, const char* name) {
    // The name must be eight characters long, since memcmp compares that many whatever is passed.
    if (n < 1024 || std::memcmp(d, name, 8) != 0) {
        return false;
    }
    const unsigned count = be16(d, n, 28);
    // The count is stored as bytes of headers, so four samples are 32. The upper limit also keeps
    // the header loop and the song length byte within the 1024 bytes tested above.
    if (count == 0 || count % 8 != 0 || count > 31 * 8) {
        return false;
    }
    unsigned total = 0;
    for (std::size_t h = 30; h < 30 + count; h += 8) {
        // The fields are words and are doubled to bytes, and each doubled value must still fit in
        // 16 bits. The loop's end may pass the sample's by one word: with 100 bytes, start plus
        // length may be 102. A loop start needs a loop length.
        const unsigned length = 2 * be16(d, n, h + 2);
        const unsigned start = 2 * be16(d, n, h + 4);
        const unsigned loop = 2 * be16(d, n, h + 6);
        if (d[h] > 15 || d[h + 1] > 64 || length > 0xFFFF || start > 0xFFFF || loop > 0xFFFF ||
            start + loop > length + 2 || (start != 0 && loop == 0)) {
            return false;
        }
        total += length;
    }
    // With four samples the headers take 32 bytes from 30, and the song length is at 30 + 32 + 1 =
    // 63.
    const unsigned song = d[30 + count + 1];
    return total > 4 && song >= 1 && song <= 128;
}

bool is_tracker_packer3(const std::uint8_t* d, std::size_t n) {
    return is_tracker_packer(d, n, "CPLX_TP3");
}

bool is_tracker_packer2(const std::uint8_t* d, std::size_t n) {
    return is_tracker_packer(d, n, "MEXX_TP2");
}

// "MEXX", the module's size, the sample data's offset at 28 (taken as
// signed), 31 headers from 32 as Tracker Packer 2's, the song length less
// one at 280.
bool is_tracker_packer1(const std::uint8_t* d, std::size_t n) {
    // The magic is also the beginning of Tracker Packer 2's name, so a file of that kind could
    // pass here; kPackedProbes tries the longer name first.
    if (n < 1024 || !starts_with(d, n, 0, "MEXX")) {
        return false;
    }
    const std::uint32_t size = be32(d, n, 4);
    const auto samples_at = static_cast<std::int32_t>(be32(d, n, 28));
    if (size < 794 || size > 2129178 || samples_at == 0 ||
        samples_at > static_cast<std::int32_t>(size)) {
        return false;
    }
    for (std::size_t h = 32; h < 32 + 31 * 8; h += 8) {
        const unsigned length = 2 * be16(d, n, h + 2);
        const unsigned start = 2 * be16(d, n, h + 4);
        const unsigned loop = 2 * be16(d, n, h + 6);
        if (d[h] > 15 || d[h + 1] > 64 || length > 0xFFFF || start > 0xFFFF || loop > 0xFFFF ||
            start + loop > length + 2 || (start != 0 && loop == 0)) {
            return false;
        }
    }
    // The field holds the length less one, so this allows songs of 1 to 128 positions.
    return be16(d, n, 280) < 128;
}

// "SKYT" at 256, and byte 4 of each of the 31 eight-byte headers at most
// 0x40.
bool is_skyt_packer(const std::uint8_t* d, std::size_t n) {
    if (n < 260 || !starts_with(d, n, 256, "SKYT")) {
        return false;
    }
    for (std::size_t h = 0; h < std::size_t{31} * 8; h += 8) {
        if (d[h + 4] > 0x40) {
            return false;
        }
    }
    return true;
}

// A plain function pointer and the text for a match. The text also selects the entry of
// packed_formats in check_with_libxmp, so it must be the same in both places.
struct PackedProbe {
    bool (*matches)(const std::uint8_t* d, std::size_t n);
    const char* what;
};

// The first match wins, so the order is part of the rule. Tracker Packer 2 has to stand before
// Tracker Packer 1, for example, because a name of MEXX_TP2 also begins with MEXX.
const PackedProbe kPackedProbes[] = {
    {is_ac1d, "a module packed with AC1D Packer"},
    {is_fuchs, "a Fuchs Tracker module"},
    {is_fcm, "a module packed with FC-M Packer"},
    {is_fuzzac, "a module packed with Fuzzac Packer"},
    {is_hornet, "a module packed with Hornet Packer"},
    {is_kefrens, "a Kefrens Sound Machine module"},
    {is_module_protector, "a module packed with Module Protector"},
    {is_novotrade, "a module packed with Novotrade Packer"},
    {is_promizer18a, "a module packed with Promizer 1.8a"},
    {is_promizer10c, "a module packed with Promizer 1.0c"},
    {is_prorunner1, "a module packed with ProRunner 1.0"},
    {is_prorunner2, "a module packed with ProRunner 2.0"},
    {is_pha, "a module packed with Pha Packer"},
    {is_wanton_packer, "a module packed with Wanton Packer"},
    {is_tracker_packer3, "a module packed with Tracker Packer 3"},
    {is_tracker_packer2, "a module packed with Tracker Packer 2"},
    {is_tracker_packer1, "a module packed with Tracker Packer 1"},
    {is_skyt_packer, "a module packed with SKYT Packer"},
    {is_xann, "a module packed with XANN Packer"},
    {is_digital_illusions, "a module packed with Digital Illusions"},
    {is_eureka, "a module packed with Eureka Packer"},
    {is_the_player4, "a module packed with The Player 4.x"},
    {is_propacker21, "a module packed with ProPacker 2.1"},
    {is_propacker30, "a module packed with ProPacker 3.0"},
    {is_propacker10, "a module packed with ProPacker 1.0"},
    {is_the_player50a, "a module packed with The Player 5.0a"},
    {is_the_player60a, "a module packed with The Player 6.0a"},
    {is_the_player61a, "a module packed with The Player 6.1a"},
    {is_module_protector_no_id, "a module packed with Module Protector"},
    {is_noisepacker2, "a module packed with NoisePacker 2"},
    {is_noisepacker1, "a module packed with NoisePacker 1"},
    {is_noisepacker3, "a module packed with NoisePacker 3"},
    {is_zen, "a module packed with Zen Packer"},
    {is_unic_tracker2, "a UNIC Tracker 2 module"},
    {is_heatseeker, "a module packed with Heatseeker mc1.0"},
    {is_the_dark_demon, "a module packed with The Dark Demon"},
    {is_startrekker_packer, "a module packed with Startrekker Packer"},
    {is_game_music_creator, "a Game Music Creator module"},
    {is_titanics, "a Titanics Player module"},
};

// An empty text means that no probe matched. The whole file is passed to each probe, which has to
// test the size itself before it reads.
std::string packed_format_of(const std::uint8_t* data, std::size_t size) {
    for (const PackedProbe& probe : kPackedProbes) {
        if (probe.matches(data, size)) {
            return probe.what;
        }
    }
    return "";
}

// The order of the tests is the rule itself: signature, foreign magics, trackers with marks or
// strict structure, packed formats, then the unsigned layouts, which are the easiest to mistake.
// Moving one would change what a file that passes two of them is read as.
ExpectedLayout layout_of_module(const std::uint8_t* data, std::size_t size) {
    ExpectedLayout layout;
    if (size >= 1084) {
        const std::string signature(data + 1080, data + 1084);
        const int channels = signature_channels(signature, layout.split, layout.pattern_data);
        const bool plain =
            signature == std::string("M\0\0\0", 4) || signature == std::string("8\0\0\0", 4);
        // The two signatures made of one letter and zeros could be chance bytes, so they also need
        // sound headers, with at most one broken value in all 31. The other signatures count by
        // themselves.
        if (channels != 0 && (!plain || headers_score(data, size) <= 1)) {
            layout.channels = channels;
            if (signature == "M.K.") {
                // M.K. is shared with UNIC Tracker and NoiseRunner modules, so their structure is
                // tested before the file is taken for a MOD and before its channels are counted.
                if (is_unic(data, size)) {
                    return tracker_as(kUnic);
                }
                if (is_noiserunner(data, size)) {
                    return tracker_as(kNoiseRunner);
                }
                layout.channels = is_eight_channel_mk(data, size) ? 8 : 4;
            }
            return layout;
        }
    }
    // Whatever signature_channels left in these two counts for nothing once the signature is not
    // accepted.
    layout.split = false;
    layout.pattern_data = 1084;
    const std::string magic = magic_refusal(data, size);
    if (!magic.empty()) {
        return refused_as(magic);
    }
    // Asked a second time for files with the UNIC signature or four zeros at 1080, which the M.K.
    // branch above does not cover.
    if (is_unic(data, size)) {
        return tracker_as(kUnic);
    }
    // The mark stands right after 128 positions of four track numbers, at 952 + 512 = 1464. The
    // tracks follow it at 1468.
    if (starts_with(data, size, 1464, std::string("MTN\0", 4)) ||
        starts_with(data, size, 1464, "IT10")) {
        return tracker_as(kIceTracker);
    }
    if (is_chiptracker(data, size)) {
        return tracker_as(kChipTracker);
    }
    // Comes before is_soundtracker, whose test has no signature to go by and might accept a packed
    // file.
    if (std::string what = packed_format_of(data, size); !what.empty()) {
        return packed_as(what);
    }
    if (is_soundtracker(data, size)) {
        // With 15 samples the headers end at 20 + 15 * 30 = 470. The song length and the restart
        // byte follow, then 128 entries from 472 and the patterns from 600.
        layout.order_table = 472;
        layout.pattern_data = 600;
        return layout;
    }
    if (is_ims(data, size)) {
        return tracker_as(kIms);
    }
    // The last test. What is left with no impossible header is taken for a four-channel MOD
    // without a signature, even a file too short to have patterns.
    if (!has_sane_sample_headers(data, size)) {
        return refused_as("no MOD signature, and sample headers no MOD module has");
    }
    return layout;
}

bool is_wrapper(const std::uint8_t* data, std::size_t size) {
    return starts_with(data, size, 0, "FORM") && starts_with(data, size, 8, "MODL");
}

// The start of a ProTracker 3.6 wrapper's PTDT data, or 0 for none.
std::size_t wrapped_module_start(const std::uint8_t* data, std::size_t size) {
    // The first chunk stands after the 12 bytes of FORM, the size and MODL. The loop asks for a
    // whole chunk header before it reads one.
    std::size_t chunk = 12;
    while (chunk + 8 <= size) {
        if (starts_with(data, size, chunk, "PTDT")) {
            return chunk + 8;
        }
        // The top byte is widened before the shift, so a length of 0x80000000 or more stays
        // positive.
        long long length = (static_cast<long long>(data[chunk + 4]) << 24) |
                           (data[chunk + 5] << 16) | (data[chunk + 6] << 8) | data[chunk + 7];
        if (chunk == 12) {
            length -= 4;  // the first size counts "MODL" too
        }
        // A length counts the chunk's own eight header bytes, so a smaller one is no valid chunk.
        // Stopping here also makes sure that the walk moves forward each time. A first length of
        // 24 leads from 12 to 12 + 24 - 4 = 32.
        if (length < 8) {
            return 0;
        }
        chunk += static_cast<std::size_t>(length);
    }
    return 0;
}

// From the wrapper step on: the file as it is, or as it unpacked.
ExpectedLayout expected_layout(const std::uint8_t* data, std::size_t size) {
    // Tested before the layout, because a wrapper begins with FORM and the table of magics would
    // refuse it as an IFF file.
    if (!is_wrapper(data, size)) {
        return layout_of_module(data, size);
    }
    const std::size_t start = wrapped_module_start(data, size);
    // A wrapper inside a wrapper is refused as well, so the unwrapping goes one level deep.
    if (start == 0 || is_wrapper(data + start, size - start)) {
        return refused_as("a ProTracker 3.6 IFF file with no module in it");
    }
    // The inner module is judged by its own bytes and by the size that remains after its start, so
    // its signature is looked for 1080 bytes into it. The start is recorded afterwards.
    ExpectedLayout layout = layout_of_module(data + start, size - start);
    layout.module_offset = start;
    return layout;
}

// Packed files ----------------------------------------------------------------

const char* packer_at_start(const std::uint8_t* data, std::size_t size) {
    // The same three magics are in foreign_magics, which refuses them where no unpacking is tried,
    // as for a packed file inside a wrapper.
    if (starts_with(data, size, 0, "PP20")) {
        return "PowerPacker";
    }
    if (starts_with(data, size, 0, "XPKF")) {
        return "XPK";
    }
    return starts_with(data, size, 0, "ziRCONia") ? "MMCMP" : nullptr;
}

// What the packed file holds: libancient's unpacking, where it is
// installed, is the oracle; the converter's own stands in elsewhere.
struct PackedExpectation {
    std::string refusal;
    Bytes bytes;
    std::string fault;  // where the converter and libancient disagree
};

#if defined(ZRVN_HAVE_ANCIENT)

// MMCMP keeps its fields low byte first, unlike a MOD. Each byte is widened before its shift so
// that the top one cannot reach a sign bit.
std::uint32_t le32(const std::uint8_t* d) {
    return d[0] | (std::uint32_t{d[1]} << 8) | (std::uint32_t{d[2]} << 16) |
           (std::uint32_t{d[3]} << 24);
}

// Streams libancient reads and the converter does not, on purpose: each a
// framing its packer never writes (packed_formats.md, the last table).
bool stricter_on_purpose(const std::uint8_t* d, std::size_t n, const std::string& packer) {
    // Asked when libancient read a stream and the converter refused it; true excuses the
    // difference. PowerPacker files are whole longwords, so any other size is excused.
    if (packer == "PowerPacker") {
        return n % 4 != 0;
    }
    if (packer == "XPK") {
        // Long or extended headers; a stored chunk of an unaligned length
        // before the last; a chunk whose data is not what it says.
        if ((d[32] & 0x05) != 0) {
            return true;
        }
        // Walks the chunks from 36, each an eight-byte header with its sizes at 4 and 6. The loop
        // ends when no whole header is left.
        for (std::size_t at = 36; at + 8 <= n;) {
            const std::size_t packed = be16(d, n, at + 4);
            const std::size_t unpacked = be16(d, n, at + 6);
            // Type 15 closes the stream. Reaching it with no oddity found means that the refusal
            // is not excused.
            if (d[at] == 15) {
                return false;
            }
            if (d[at] == 0 && (packed != unpacked || packed % 4 != 0)) {
                return true;
            }
            // The data is padded to a multiple of four: 10 packed bytes move the walk on by 8 + 12
            // = 20.
            at += 8 + (packed + 3) / 4 * 4;
        }
        return false;
    }
    // MMCMP: no blocks; empty sub-blocks; blocks that leave bytes unwritten
    // or write one twice (in any order they may come); stored blocks of
    // several sub-blocks; odd 16-bit sub-blocks; a block's size below its
    // sub-blocks'; stereo deltas; the end code.
    const unsigned blocks = d[12] | (unsigned{d[13]} << 8);
    const std::uint32_t size = le32(d + 14);
    const std::uint32_t table = le32(d + 18);
    // The sum is made in 64 bits, so a table offset near the top of the 32-bit range cannot wrap
    // round to a small one and seem to fit.
    if ((d[8] | (unsigned{d[9]} << 8)) != 14 || size == 0 || blocks == 0 ||
        table + 4ULL * blocks > n) {
        return true;
    }
    if (size > (16U << 20)) {
        return true;
    }
    // One flag for each unpacked byte, made after the size is known to be at most 16 MiB, so it
    // takes no more than 2 MiB.
    std::vector<bool> covered(size);
    std::uint64_t written = 0;
    for (unsigned block = 0; block < blocks; ++block) {
        const std::uint32_t at = le32(d + table + std::size_t{4} * block);
        if (at + 20ULL > n) {
            return true;
        }
        const std::uint8_t* h = d + at;
        const unsigned subs = h[12] | (unsigned{h[13]} << 8);
        const unsigned flags = h[14] | (unsigned{h[15]} << 8);
        const unsigned entries = h[16] | (unsigned{h[17]} << 8);
        const unsigned width = h[18] | (unsigned{h[19]} << 8);
        // The order of these conditions matters: the sub-block table is shown to be in the file
        // before the last one reads the first entry's length at 24. Bit 0 of the flags tells a
        // compressed block from a stored one, and bit 2 tells 16-bit data, which allows a code
        // width up to 15 in place of 7.
        if (subs == 0 || at + 20ULL + 8ULL * subs > n ||
            ((flags & 1) != 0 && width >= ((flags & 4) != 0 ? 16U : 8U)) ||
            ((flags & 1) == 0 && (entries != 0 || le32(h + 4) != le32(h + 24)))) {
            return true;
        }
        std::uint64_t total = 0;
        for (unsigned sub = 0; sub < subs; ++sub) {
            const std::uint32_t offset = le32(h + 20 + std::size_t{8} * sub);
            const std::uint32_t length = le32(h + 24 + std::size_t{8} * sub);
            // The offset is tested first, so `size - offset` cannot wrap, and the flags below are
            // set within the vector.
            if (length == 0 || offset > size || length > size - offset ||
                ((flags & 4) != 0 && length % 2 != 0)) {
                return true;
            }
            for (std::uint32_t at_byte = offset; at_byte < offset + length; ++at_byte) {
                // A flag already set means that two sub-blocks write the same byte, in the same
                // block or in different ones.
                if (covered[at_byte]) {
                    return true;
                }
                covered[at_byte] = true;
            }
            total += length;
        }
        written += total;
        // A stored block of 16-bit data may give a size one byte below its sub-block's. A
        // compressed block must match the sum exactly, as the next condition asks.
        const std::uint64_t least = (flags & 4) != 0 && total != 0 ? total - 1 : total;
        if (((flags & 1) == 0 && subs > 1) || ((flags & 1) != 0 && le32(h) != total) ||
            le32(h) < least || ((flags & 0x102) == 0x102)) {
            return true;
        }
    }
    // No byte was counted twice, so the sum equals the size exactly when no byte was left
    // unwritten.
    return written != size;
}

#endif

// The method's four letters stand at 8 to 11, so the file must be longer than that. Bytes outside
// printable ASCII become question marks, which keeps the message on one line.
std::string method_of(const std::uint8_t* d) {
    std::string method;
    for (std::size_t i = 8; i < 12; ++i) {
        method.push_back(d[i] >= 0x20 && d[i] < 0x7F ? static_cast<char>(d[i]) : '?');
    }
    return method;
}

PackedExpectation expected_unpacking(const std::uint8_t* data, std::size_t size,
                                     const std::string& packer) {
    PackedExpectation expected;
    const std::string damaged = "packed with " + packer + ", and the packed data is damaged";
    // SQSH is the one XPK method that goes on to the unpacker. A file under 36 bytes goes there
    // too, whatever its method bytes are.
    if (packer == "XPK" && size >= 36 && !starts_with(data, size, 8, "SQSH")) {
        expected.refusal = "packed with XPK (method " + method_of(data) + "), which is not read";
        return expected;
    }
    // The converter's unpacker always gives the bytes that the check carries on with; libancient's
    // result is used to judge them and is then dropped.
    const UnpackedFile ours = unpack_file(ModuleBytes{data, size});
    expected.bytes.assign(ours.bytes.begin(), ours.bytes.end());
    // Any refusal by the unpacker is expected under this one text, so a refusal the converter
    // words otherwise shows as a difference later.
    expected.refusal = ours.refusal.empty() ? "" : damaged;
#if defined(ZRVN_HAVE_ANCIENT)
    // libancient 2.0.0 sets MMCMP no limit of its own.
    if (packer == "MMCMP" && (size < 18 || le32(data + 14) > (16U << 20))) {
        // The size field could otherwise ask libancient for close to 4 GiB. The test for 18 bytes
        // guards the read of that field at 14.
        return expected;
    }
    Bytes theirs;
    bool read = false;
    // The decompressor reads the bytes it was made with when it unpacks.
    const Bytes packed(data, data + size);
    try {
        ancient::Decompressor decompressor(packed, true, true);
        theirs = decompressor.decompress(true);
        read = true;
    } catch (const std::exception&) {
        read = false;
    }
    // Both refusing counts as agreement. Reading more than libancient is a fault without
    // exception, while reading less is one unless stricter_on_purpose excuses it.
    if (!read && ours.refusal.empty()) {
        expected.fault = "unpacked a stream libancient refuses";
    } else if (read && ours.refusal.empty() && theirs != expected.bytes) {
        expected.fault = "unpacked to other bytes than libancient";
    } else if (read && !ours.refusal.empty() && !stricter_on_purpose(data, size, packer)) {
        expected.fault = "refused a stream libancient reads";
    }
#else
    // The unpacked bytes are then only what the converter's own unpacker
    // gives: the check goes on with the conversion of them, and says once
    // that the unpacking itself is not checked.
    static const bool said = [] {
        std::fputs("conversion check: no libancient here, so unpacking is not checked\n", stderr);
        return true;
    }();
    static_cast<void>(said);
#endif
    return expected;
}

// Entries from 128 up are markers; a split table names blocks.
int highest_pattern_of(const std::uint8_t* data, std::size_t size, const ExpectedLayout& layout,
                       int& named) {
    named = 0;
    for (std::size_t entry = 0; entry < 128; ++entry) {
        const int value = module_byte(data, size, layout.order_table + entry);
        if (value >= 0 && value < 128) {
            // In a split module an entry of 6 names block 6, which is the first half of pattern 3.
            named = std::max(named, layout.split ? value / 2 : value);
        }
    }
    // The image holds 13 patterns, so the result stops at 12, while `named` keeps the true highest
    // for the message about what is left out. A table of nothing but markers gives 0 for both.
    return std::min(named, 12);
}

// The song's length when it is there (1..128), 0 otherwise; `in_turn` when
// its positions are the patterns 0..highest, each once.
int song_length_of(const std::uint8_t* data, std::size_t size, const ExpectedLayout& layout,
                   int highest, bool& in_turn) {
    const int length = module_byte(data, size, layout.order_table - 2);
    // A length byte past the end of the file reads as -1 and is refused here too. The flag is then
    // left as the caller set it.
    if (length < 1 || length > 128) {
        return 0;
    }
    in_turn = length == highest + 1;
    for (int position = 0; position < length; ++position) {
        const int value =
            module_byte(data, size, layout.order_table + static_cast<std::size_t>(position));
        // For highest pattern 3 the order must be 0, 1, 2, 3 with length 4. In a split module it
        // may be 0, 2, 4, 6, since entries are halved first.
        in_turn = in_turn && value >= 0 && (layout.split ? value / 2 : value) == position;
    }
    return length;
}

// For each row of the published table, the note of every period 0..4095
// that it holds: the fuzzer looks up every cell of every input.
using PublishedNotes = std::array<std::array<std::uint8_t, 4096>, 16>;

PublishedNotes make_published_notes() {
    PublishedNotes notes{};
    for (std::size_t row = 0; row < 16; ++row) {
        for (std::size_t entry = 0; entry < 36; ++entry) {
            // Notes are stored from 1, so that the zeros the table starts with mean that the row
            // does not hold the period.
            notes[row][static_cast<std::size_t>(kPublishedPeriods[row][entry])] =
                static_cast<std::uint8_t>(entry + 1);
        }
    }
    return notes;
}

// The nearest of row 0's periods and of 907 and 107, which stand for no
// note; at a tie the smaller period.
std::array<std::uint8_t, 4096> make_nearest_notes() {
    std::array<std::uint8_t, 4096> nearest{};
    // Periods 0 and 4095 are left out and keep note 0, since neither is a pitch.
    for (int period = 1; period < 4095; ++period) {
        int best_distance = std::abs(period - 107);
        int best_note = 0;
        // Goes from the highest note to the lowest, so the periods rise, and the strict comparison
        // lets the earlier, smaller one win a tie. Period 110 is 3 away from both 107 and 113; 107
        // was taken first, so it gives no note. Note 0 in the loop stands for 907.
        for (int note = 36; note >= 0; --note) {
            const int candidate = note == 0 ? 907 : kPublishedPeriods[0][note - 1];
            if (std::abs(period - candidate) < best_distance) {
                best_distance = std::abs(period - candidate);
                best_note = note;
            }
        }
        nearest[static_cast<std::size_t>(period)] = static_cast<std::uint8_t>(best_note);
    }
    return nearest;
}

// Built once before the checks run. Both tables draw on the constexpr one above, so they do not
// depend on each other's order.
const std::array<std::uint8_t, 4096> kNearestNotes = make_nearest_notes();

const PublishedNotes kPublishedNotes = make_published_notes();

// A note by the lookup rule: row 0 first, then the first sample's row, then
// the nearest note.
int expected_note(int finetune_row, int period) {
    // When the second byte is missing, OR with -1 sets all bits and the period is -1, which ends
    // here as no note.
    if (period < 0 || period > 4095) {
        return 0;
    }
    const auto at = static_cast<std::size_t>(period);
    const int untuned = kPublishedNotes[0][at];
    const int tuned = kPublishedNotes[static_cast<std::size_t>(finetune_row)][at];
    return untuned != 0 ? untuned : tuned != 0 ? tuned : kNearestNotes[at];
}

struct Expectation {
    ExpectedLayout layout;
    int highest = 0;
    bool clipped = false;
    // The highest pattern or position the song names, before the cut to 12 that `highest` has.
    int named = 0;
    Bytes image;
    std::string console;
    std::string errors;  // what the run tells on standard error
    int lost_notes = 0;
    int effects = 0;
    int other_notes = 0;  // in channels 5 and up
    int moved_notes = 0;  // ChipTracker's, kept within the three octaves
    int song_length = 0;
    bool song_in_turn = false;
    bool cut_short = false;
    std::string packer;  // what unpacked the file, empty when it was not packed
    Bytes unpacked;
    std::string unpack_fault;
    Bytes rebuilt;  // a packed MOD format's module, as rebuilt
};

// Fits run_on_file, which passes the name "fuzz". check_run compares the whole text, so the line
// breaks count too.
const std::string kNames = "\n\nInput file: fuzz.mod\nOutput file: fuzz.sav\n";

// The image, and what its cells lose: a period that is a pitch but no note,
// with its two bytes in the file; an effect, with all four.
Bytes expected_image(const std::uint8_t* data, std::size_t size, const ExpectedLayout& layout,
                     int highest, Expectation& losses) {
    // The head depends on the highest pattern. The rest of the 8192 bytes is filled with zeros, so
    // patterns that are not written must be zero in the converter's image as well.
    Bytes image = expected_finished_head(highest);
    image.resize(8192, 0);
    // The first sample's finetune byte, at 20 + 24, sets the table row for the whole module,
    // whichever sample a cell names.
    const int finetune_row = module_byte(data, size, 44) & 0x0F;
    const std::size_t pattern_stride = 256 * static_cast<std::size_t>(layout.channels);
    // A split module has eight channels but four cells to a row, so its rows are 16 bytes apart
    // while its patterns are still 2048 bytes apart.
    const std::size_t row_stride = 4 * static_cast<std::size_t>(layout.split ? 4 : layout.channels);
    for (int pattern = 0; pattern <= highest; ++pattern) {
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < layout.channels; ++channel) {
                // A split pattern keeps channels 5-8 in a second block of 1024.
                const std::size_t block = layout.split && channel >= 4 ? 1024 : 0;
                const auto in_row = static_cast<std::size_t>(layout.split ? channel % 4 : channel);
                // Counting from 0, pattern 2, row 3, channel 5 of a split module is at 1084 + 2 *
                // 2048 + 1024 + 3 * 16 + 4 = 6256.
                const std::size_t cell =
                    layout.pattern_data + pattern_stride * static_cast<std::size_t>(pattern) +
                    block + row_stride * static_cast<std::size_t>(row) + 4 * in_row;
                const int b0 = module_byte(data, size, cell);
                const int b1 = module_byte(data, size, cell + 1);
                const int b2 = module_byte(data, size, cell + 2);
                const int b3 = module_byte(data, size, cell + 3);
                const int period = ((b0 & 0x0F) << 8) | b1;
                const int note = expected_note(finetune_row, period);
                // The image has four channels, so for the others the notes are counted and nothing
                // is written. The step has to come before the image offset is worked out. Their
                // effects and lost pitches are not counted.
                if (channel >= 4) {
                    losses.other_notes += note != 0 ? 1 : 0;
                    continue;
                }
                const std::size_t at = image_offset_of(pattern, row, channel);
                image[at] = static_cast<std::uint8_t>(note);
                // The sample number is split over two bytes: b0 of 0x11 and b2 of 0x2C give 0x10 |
                // 0x02 = 18.
                image[at + 1] = static_cast<std::uint8_t>((b0 & 0xF0) | ((b2 & 0xF0) >> 4));
                if (b1 >= 0 && period >= 1 && period <= 4094 && note == 0) {
                    ++losses.lost_notes;
                }
                if (b3 >= 0 && ((b2 & 0x0F) != 0 || b3 != 0)) {
                    ++losses.effects;
                }
            }
        }
    }
    // Measured to the end of the last converted pattern. Missing sample data, or missing patterns
    // past the thirteenth, do not make a module cut short.
    losses.cut_short =
        size < layout.pattern_data + pattern_stride * static_cast<std::size_t>(highest + 1);
    return image;
}

// Other trackers' modules, as the facts of their formats read them ----------

struct TrackerCell {
    int note = 0;  // the image's
    int sample = 0;
    // Set for a note with no place in the three octaves, which is then 0 in the image; `moved` is
    // set when the note was shifted to fit and is still there.
    bool outside = false;
    bool moved = false;
    bool effect = false;
};

// ChipTracker and Ice Tracker: their song positions are the image's
// patterns, each of four tracks.
bool of_positions(const std::string& what) {
    return what == kChipTracker || what == kIceTracker;
}

int positions_of(const std::uint8_t* d, std::size_t n, const std::string& what) {
    // The lower limit of 0 takes in the -1 of a missing byte. ChipTracker needs no upper limit
    // here, as its identification has already refused more than 128.
    return what == kChipTracker ? std::max(module_byte(d, n, 956), 0)
                                : std::min(std::max(module_byte(d, n, 950), 0), 128);
}

// Where the track of position p, channel c starts.
std::size_t track_at(const std::uint8_t* d, std::size_t n, const std::string& what, int p, int c) {
    const auto pc = 4 * static_cast<std::size_t>(p) + static_cast<std::size_t>(c);
    if (what == kChipTracker) {
        return chiptracker_tracks_at(d) +
               256 * static_cast<std::size_t>(id_byte(d, n, 958 + 2 * pc));
    }
    // One byte for each track from 952 and no transpose: position 1, channel 2 has its track
    // number at 952 + 4 + 2 = 958.
    return 1468 + 256 * static_cast<std::size_t>(id_byte(d, n, 952 + pc));
}

// A MOD cell's effect, as Soundtracker 2.6's player has them: no 5..9, no
// E1x..EFx.
bool ice_effect(int command, int parameter) {
    return (command | parameter) != 0 && !(command >= 5 && command <= 9) &&
           !(command == 0xE && parameter >= 0x10);
}

// Finds the cell by the format's own addressing, then brings it to the image's terms. Each format
// has its own place for note, sample and effect, so the branches must match those in
// tracker_cells_end and the identification tests.
TrackerCell tracker_cell(const std::uint8_t* d, std::size_t n, const std::string& what, int p,
                         int r, int c) {
    TrackerCell cell;
    std::size_t at = 0;
    if (what == kUnic || what == kIms) {
        // Three bytes a cell, so 12 a row and 768 a pattern.
        at = 1084 + 768 * static_cast<std::size_t>(p) + 12 * static_cast<std::size_t>(r) +
             3 * static_cast<std::size_t>(c);
    } else if (what == kNoiseRunner) {
        at = 1084 + 1024 * static_cast<std::size_t>(p) + 16 * static_cast<std::size_t>(r) +
             4 * static_cast<std::size_t>(c);
    } else {
        // A song without positions still gives one pattern in the image, and it is blank for this
        // reason.
        if (p >= positions_of(d, n, what)) {
            return cell;  // no position: an empty pattern
        }
        at = track_at(d, n, what, p, c) + 4 * static_cast<std::size_t>(r);
    }
    const int b0 = module_byte(d, n, at);
    const int b1 = module_byte(d, n, at + 1);
    const int b2 = module_byte(d, n, at + 2);
    const int b3 = module_byte(d, n, at + 3);
    if (what == kIceTracker) {
        const int period = ((b0 & 0x0F) << 8) | b1;
        cell.note = expected_note(module_byte(d, n, 44) & 0x0F, period);
        cell.sample = (b0 & 0xF0) | ((b2 & 0xF0) >> 4);
        cell.outside = b1 >= 0 && period >= 1 && period <= 4094 && cell.note == 0;
        cell.effect = b3 >= 0 && ice_effect(b2 & 0x0F, b3);
        return cell;
    }
    // The other four: every byte is in the file, as their identification
    // sees to; a cut cell would read as a MOD's past the end.
    if ((what == kNoiseRunner || what == kChipTracker ? b3 : b2) < 0) {
        // What the MOD rule gives when both sample bytes are missing: 0xF0 | 0x0F.
        cell.sample = 0xFF;
        return cell;
    }
    if (what == kUnic || what == kIms) {
        const int number = b0 & 0x3F;
        cell.sample = ((b0 & 0xC0) >> 2) | (b1 >> 4);
        cell.effect = ((b1 & 0x0F) | b2) != 0;
        if (what == kUnic) {
            cell.note = number <= 36 ? number : 0;
            cell.outside = number > 36;
        } else if (number < 48) {
            // IMS note 12 is C-1; 0..11 the octave below.
            cell.note = number >= 12 ? number - 11 : 0;
            // Numbers from 12 to 47 become notes 1 to 36, and the octave below is counted as lost.
            // Numbers from 48 up, such as the 63 for no note, are neither.
            cell.outside = number < 12;
        }
    } else if (what == kNoiseRunner) {
        // The commands are stored times four with 0 and 3 changed about: a byte of 0 is command 3,
        // 0x0C is command 0, and 0x04 is command 1. An empty cell therefore has 0x0C here, not 0.
        const int command = b0 == 0 ? 3 : b0 == 0x0C ? 0 : b0 / 4;
        cell.effect = (command | b1) != 0;
        cell.note = b2 / 2 <= 36 ? b2 / 2 : 0;
        cell.outside = b2 / 2 > 36;
        cell.sample = b3 >> 3;
    } else {
        cell.sample = b1;
        cell.effect = ((b2 & 0x0F) | b3) != 0;
        if (b0 != 0xA8) {
            const auto transpose = static_cast<std::int8_t>(id_byte(
                d, n, 958 + 8 * static_cast<std::size_t>(p) + 2 * static_cast<std::size_t>(c) + 1));
            // A byte of 0x48 is 72 / 2 - 35 = 1, the lowest note. With a transpose of -1 it would
            // be 0, so it is raised back to 1 and counted as moved.
            const int held = b0 / 2 - 35 + transpose;
            cell.note = std::min(std::max(held, 1), 36);
            cell.moved = cell.note != held;
        }
    }
    return cell;
}

// Where the cells of patterns (positions) 0..highest end.
std::size_t tracker_cells_end(const std::uint8_t* d, std::size_t n, const std::string& what,
                              int highest) {
    const auto patterns = static_cast<std::size_t>(highest) + 1;
    if (!of_positions(what)) {
        return 1084 + (what == kNoiseRunner ? 1024 : 768) * patterns;
    }
    // Tracks may be shared and stand in any order, so the end is that of the furthest one any
    // converted position uses.
    std::size_t end = 0;
    for (int p = 0; p <= highest && p < positions_of(d, n, what); ++p) {
        for (int c = 0; c < 4; ++c) {
            end = std::max(end, track_at(d, n, what, p, c) + 256);
        }
    }
    return end;
}

void expect_tracker(const std::uint8_t* d, std::size_t n, Expectation& expected) {
    const std::string& what = expected.layout.tracker;
    if (of_positions(what)) {
        // Each position becomes a pattern of the image, so the highest is the position count less
        // one, not the largest track number.
        expected.named = std::max(positions_of(d, n, what) - 1, 0);
    } else {
        for (std::size_t entry = 0; entry < 128; ++entry) {
            expected.named = std::max(expected.named, std::max(module_byte(d, n, 952 + entry), 0));
        }
    }
    expected.highest = std::min(expected.named, 12);
    expected.clipped = expected.named > 12;
    expected.image = expected_finished_head(expected.highest);
    expected.image.resize(8192, 0);
    for (int p = 0; p <= expected.highest; ++p) {
        for (int r = 0; r < 64; ++r) {
            for (int c = 0; c < 4; ++c) {
                const TrackerCell cell = tracker_cell(d, n, what, p, r, c);
                const std::size_t at = image_offset_of(p, r, c);
                expected.image[at] = static_cast<std::uint8_t>(cell.note);
                expected.image[at + 1] = static_cast<std::uint8_t>(cell.sample);
                expected.lost_notes += cell.outside ? 1 : 0;
                expected.moved_notes += cell.moved ? 1 : 0;
                expected.effects += cell.effect ? 1 : 0;
            }
        }
    }
    // Counts the converted patterns alone, as expected_image does for a MOD.
    expected.cut_short = n < tracker_cells_end(d, n, what, expected.highest);
    // Where positions are already the image's patterns, the song order is kept by the conversion
    // itself. The length then stays 0, and no loss of order is told.
    if (!of_positions(what)) {
        bool in_turn = false;
        // A default layout is enough here: it gives the order table at 952 and no split.
        expected.song_length = song_length_of(d, n, ExpectedLayout{}, expected.highest, in_turn);
        expected.song_in_turn = in_turn;
    }
}

// What a packed MOD format's file rebuilds to: the converter's own rebuild
// stands in, as its unpacking does where libancient is missing; libxmp's
// reading of the notes, where it is installed, checks it (check_conversion).
// The rebuilt module is a four-channel MOD at its own start.
void expect_rebuild(const std::uint8_t* data, std::size_t size, Expectation& expected) {
    MemorySource source(ModuleBytes{data, size});
    ModuleFile file(source);
    const ModuleIdentity& identity = file.identity();
    const std::string damaged = expected.layout.packed + ", and its packed data is damaged";
    // On failure the packed layout gives way to a refusal, so the rest of expectation_of treats
    // the file as any other refused one.
    if (identity.refused()) {
        // Another refusal than the damaged data's is a fault the check tells.
        expected.layout = refused_as(
            identity.refusal == damaged ? damaged : "rebuilt as " + expected.layout.packed);
        return;
    }
    const ModuleBytes rebuilt = file.module_bytes(kMostUnpackedSize);
    // Copied into the expectation because the source and the file object end with this function.
    expected.rebuilt.assign(rebuilt.data, rebuilt.data + rebuilt.size);
    // The rebuilt module starts at its own first byte, whatever wrapper the packed file came in.
    expected.layout.module_offset = 0;
}

// Turns the bytes into all that a run should give, step by step: unpack, lay out, rebuild, then
// convert. Each step leaves `data` and `size` at the bytes the next one reads.
Expectation expectation_of(const std::uint8_t* data, std::size_t size) {
    Expectation expected;
    const std::string told = "zrvn: fuzz.mod: ";
    if (const char* packer = packer_at_start(data, size)) {
        expected.packer = packer;
        const PackedExpectation unpacked = expected_unpacking(data, size, packer);
        expected.unpack_fault = unpacked.fault;
        expected.unpacked = unpacked.bytes;
        if (!unpacked.refusal.empty()) {
            expected.layout = refused_as(unpacked.refusal);
        } else if (packer_at_start(expected.unpacked.data(), expected.unpacked.size()) != nullptr) {
            expected.layout = refused_as("packed twice");
        } else {
            expected.layout = expected_layout(expected.unpacked.data(), expected.unpacked.size());
        }
        // From here on the pointer looks into `expected`, so its `unpacked` bytes must not be
        // changed or moved while `data` is in use.
        data = expected.unpacked.data();
        size = expected.unpacked.size();
    } else {
        expected.layout = expected_layout(data, size);
    }
    if (!expected.layout.packed.empty()) {
        expect_rebuild(data, size, expected);
        data = expected.rebuilt.data();
        size = expected.rebuilt.size();
    }
    // A refused file gets a console line and one line of errors. The line about unpacking is not
    // printed for it, so this return has to come before that text is added.
    if (!expected.layout.refusal.empty()) {
        expected.console = kNames + "fuzz.mod is not a MOD module.\n";
        expected.errors = told + expected.layout.refusal + "\n";
        return expected;
    }
    if (!expected.packer.empty()) {
        // SQSH is named here because expected_unpacking refuses the other methods.
        expected.errors = told + "unpacked from " +
                          (expected.packer == "XPK" ? std::string("XPK SQSH") : expected.packer) +
                          "\n";
    }
    // A wrapper's module counts its offsets from its own start.
    const std::size_t start = expected.layout.module_offset;
    const std::string& tracker = expected.layout.tracker;
    if (!expected.layout.packed.empty()) {
        expected.errors += told + "read as " + expected.layout.packed + "\n";
    }
    if (!tracker.empty()) {
        expected.errors += told + "read as " + tracker + "\n";
        expect_tracker(data + start, size - start, expected);
    } else {
        expected.highest =
            highest_pattern_of(data + start, size - start, expected.layout, expected.named);
        expected.clipped = expected.named > 12;
        expected.image =
            expected_image(data + start, size - start, expected.layout, expected.highest, expected);
        bool in_turn = false;
        expected.song_length =
            song_length_of(data + start, size - start, expected.layout, expected.highest, in_turn);
        expected.song_in_turn = in_turn;
    }
    // The messages are added in the order the run prints them, and check_run compares the whole
    // text, so these blocks must keep their order. A highest of 13 gives "pattern 13", one of 20
    // gives "patterns 13 to 20".
    if (expected.clipped) {
        // One pattern left out is told as one; a song of positions tells
        // positions.
        const std::string kind = of_positions(tracker) ? "position" : "pattern";
        expected.errors +=
            told + "left out, " +
            (expected.named == 13 ? kind + " 13"
                                  : kind + "s 13 to " + std::to_string(expected.named)) +
            ": the image holds 13\n";
    }
    const int length = expected.song_length;
    const bool in_turn = expected.song_in_turn;
    // Told when the song has a length but does not simply play the patterns in turn, since the
    // image cannot keep any other order.
    if (length != 0 && !in_turn) {
        expected.errors += told + "not kept, the song order (" + std::to_string(length) +
                           " positions): the image plays patterns 0 to " +
                           std::to_string(expected.highest) + " in turn\n";
    }
    if (expected.lost_notes != 0) {
        expected.errors += told + "left out, notes outside the image's three octaves: " +
                           std::to_string(expected.lost_notes) + "\n";
    }
    if (expected.moved_notes != 0) {
        expected.errors +=
            told + "moved into the image's three octaves: " + std::to_string(expected.moved_notes) +
            "\n";
    }
    if (expected.effects != 0) {
        expected.errors +=
            told + "left out, cells with effects: " + std::to_string(expected.effects) + "\n";
    }
    if (expected.other_notes != 0) {
        expected.errors += told + "left out, notes in channels 5 to " +
                           std::to_string(expected.layout.channels) + ": " +
                           std::to_string(expected.other_notes) + "\n";
    }
    if (expected.cut_short) {
        // The byte named counts from the module's own start, so a wrapper's header is not part of
        // it.
        expected.errors +=
            told + "cut short at byte " + std::to_string(size - start) + ": no notes after it\n";
    }
    // Four patterns are created for each one converted, one to a channel, so the highest pattern
    // 12 gives 4 * 12 + 4 = 52, the number in the clipping line.
    expected.console =
        kNames +
        (expected.layout.channels > 4 ? "Too many channels, converting 4 of " +
                                            std::to_string(expected.layout.channels) + ".\n"
                                      : "") +
        (expected.clipped ? "Too many patterns, clipping at $34 (52).\n" : "") +
        "\nPatterns created: " + std::to_string(4 * expected.highest + 4) + "\n";
    return expected;
}

// Equal images take the quick way out. Otherwise the first differing byte is named, and when one
// is the beginning of the other, the size is.
std::string first_difference(const std::uint8_t* image, std::size_t size, const Bytes& expected) {
    if (size == expected.size() && std::memcmp(image, expected.data(), size) == 0) {
        return "";
    }
    for (std::size_t offset = 0; offset < expected.size() && offset < size; ++offset) {
        if (image[offset] != expected[offset]) {
            return "image byte " + std::to_string(offset) + " is " + std::to_string(image[offset]) +
                   ", not " + std::to_string(expected[offset]);
        }
    }
    return "image of " + std::to_string(size) + " bytes";
}

// Each cell's account, which the page shows, against what the conversion
// wrote and counted: the image's bytes of channels 1-4, and every loss
// total, the notes of the other channels too.
std::string check_accounts(const ModuleBytes& module, const ModuleIdentity& identity,
                           const Conversion& conversion) {
    // The entry is followed without a test, so this may be called for an accepted module only. The
    // accounts are a second way through the converter to the same cells, and the image is what
    // ties the two together.
    const FormatEntry& entry = *identity.entry;
    const FormatReading reading = entry.read(module, identity.layout);
    CellLosses tally{0, 0, 0};
    for (int pattern = 0; pattern <= conversion.highest.pattern; ++pattern) {
        for (int row = 0; row < kRowsPerPattern; ++row) {
            for (int channel = 0; channel < identity.layout.channels; ++channel) {
                const CellAccount account = entry.account(module, reading, pattern, row, channel);
                // Must come before the image is read, since channels past the fourth have no place
                // in it; their notes still count towards the total.
                if (channel >= kImageChannels) {
                    tally.notes_in_other_channels += account.note != 0 ? 1 : 0;
                    continue;
                }
                const std::uint8_t* image = conversion.image.bytes.data() +
                                            channel_pattern_row_offset(pattern, channel, row);
                if (image[0] != account.note || image[1] != account.sample) {
                    return "the account of pattern " + std::to_string(pattern) + " row " +
                           std::to_string(row) + " channel " + std::to_string(channel + 1) +
                           " is not the image's cell";
                }
                // The fate is a set of flags, so one cell may count in several totals.
                tally.notes_outside_octaves += (account.fate & kNoteOutsideOctaves) != 0 ? 1 : 0;
                tally.cells_with_effects += (account.fate & kEffectLeftOut) != 0 ? 1 : 0;
                tally.notes_moved += (account.fate & kNoteMoved) != 0 ? 1 : 0;
            }
        }
    }
    if (tally.notes_outside_octaves != conversion.losses.notes_outside_octaves ||
        tally.cells_with_effects != conversion.losses.cells_with_effects ||
        tally.notes_in_other_channels != conversion.losses.notes_in_other_channels ||
        tally.notes_moved != conversion.losses.notes_moved) {
        return "the accounts' losses are not the ones counted";
    }
    return "";
}

// The numbers in the text are the converter's, not the expected ones. The comparison also covers
// refitted formats, for which the expected layout is the default one.
std::string check_layout(const ModuleIdentity& identity, const ExpectedLayout& expected) {
    const ModuleLayout& layout = identity.layout;
    if (layout.channels != expected.channels || layout.split != expected.split ||
        static_cast<std::size_t>(layout.order_table_offset) != expected.order_table ||
        static_cast<std::size_t>(layout.pattern_data_offset) != expected.pattern_data ||
        static_cast<std::size_t>(identity.module_offset) != expected.module_offset) {
        return "layout of " + std::to_string(layout.channels) + " channels, order table at " +
               std::to_string(layout.order_table_offset) + ", patterns at " +
               std::to_string(layout.pattern_data_offset) + ", module at " +
               std::to_string(identity.module_offset);
    }
    return "";
}

struct Captured {
    int status;
    std::string console;
    std::string errors;
};

// Standard output or error sent to an unnamed temporary file while it lives.
class Capture {
public:
    // The old descriptor is saved before it is replaced, and the stream is flushed first, so that
    // text printed earlier goes where it was meant to and not into the file.
    Capture(std::FILE* stream, int descriptor)
        : stream_(stream), descriptor_(descriptor), saved_(dup(descriptor)), file_(std::tmpfile()) {
        std::fflush(stream_);
        dup2(fileno(file_), descriptor_);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    // Closes the temporary file, which then vanishes. The descriptor itself is put back by finish,
    // so finish has to be called once before the object ends.
    ~Capture() { std::fclose(file_); }

    std::string finish() {
        // Flushed before the descriptor is put back, or the last buffered text would land on the
        // real stream and be missing from the result.
        std::fflush(stream_);
        dup2(saved_, descriptor_);
        close(saved_);
        std::string text;
        // The replaced descriptor shares its position with the file, which stands at the end after
        // writing, so it has to go back to the start before reading.
        std::rewind(file_);
        // The character is kept as an int, so a byte of 0xFF is not taken for the end of the file.
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
            text.push_back(static_cast<char>(c));
        }
        return text;
    }

private:
    std::FILE* stream_;
    int descriptor_;
    int saved_;
    std::FILE* file_;
};

// The whole run on "fuzz.mod" in the current directory.
Captured run_on_file() {
    Capture console(stdout, STDOUT_FILENO);
    Capture errors(stderr, STDERR_FILENO);
    // The name is given without an ending, while the texts in kNames show fuzz.mod and fuzz.sav.
    // The first argument is the module's name, not a program's.
    const char* const arguments[] = {"fuzz"};
    const int status = run_conversion(1, arguments);
    // Both captures are finished before the result leaves, so what the caller prints next reaches
    // the real streams again.
    std::string told = errors.finish();
    return Captured{status, console.finish(), std::move(told)};
}

}  // namespace

// A packed MOD format's image against libxmp's rebuild of the same file,
// where libxmp is installed and reads it as that format (`read_as`): each
// note and sample of channels 1-4 of the patterns both hold. A note only
// where the rebuilt MOD's period is one of the untuned row's: libxmp
// rounds a period off the row to a note on a logarithmic scale, the MOD
// rule to the nearest period, and the two part at the midpoints (FC-M's
// and Fuzzac's cells keep a MOD's periods).
std::string check_with_libxmp(const std::uint8_t* data, std::size_t size,
                              const std::string& read_as, const Conversion& conversion,
                              const Bytes& rebuilt) {
#if defined(ZRVN_HAVE_XMP)
    struct ContextCloser {
        void operator()(char* context) const { xmp_free_context(context); }
    };
    // Held by a smart pointer so that each of the returns below frees the context.
    const std::unique_ptr<char, ContextCloser> context(xmp_create_context());
    Bytes copy(data, data + size);
    // A file libxmp cannot load gives nothing to compare, and the check passes.
    if (load_with_libxmp(context.get(), copy.data(), static_cast<long>(copy.size())) != 0) {
        return "";
    }
    xmp_module_info info{};
    xmp_get_module_info(context.get(), &info);
    const xmp_module& module = *info.mod;
    // Where libxmp reads the file as another format (its loaders' own
    // rules come first, and some are looser than the converter's), there
    // is nothing to compare.
    for (const PackedFormat& format : packed_formats()) {
        // Looks for the expected type name anywhere in the one libxmp reports, for the entry that
        // has the same read_as text.
        if (format.read_as == read_as &&
            std::string(module.type).find(format.xmp_type) == std::string::npos) {
            return "";
        }
    }
    // libxmp numbers C-1 of the untuned row, the image's note 1, as 49.
    constexpr int kXmpNoteOffset = 48;
    const int patterns = std::min(conversion.highest.pattern + 1, module.pat);
    // A module that libxmp does not read as four channels skips the comparison, since its cells
    // would not line up with the image's.
    for (int pattern = 0; module.chn == 4 && pattern < patterns; ++pattern) {
        for (int channel = 0; channel < 4; ++channel) {
            // libxmp stores tracks apart from patterns: the pattern gives the track's number for a
            // channel, and that number finds the track.
            const xmp_track& track = *module.xxt[module.xxp[pattern]->index[channel]];
            for (int row = 0; row < 64 && row < track.rows; ++row) {
                const std::uint8_t* cell = conversion.image.bytes.data() +
                                           channel_pattern_row_offset(pattern, channel, row);
                const xmp_event& event = track.event[row];
                const std::size_t at = 1084 + 1024 * static_cast<std::size_t>(pattern) +
                                       16 * static_cast<std::size_t>(row) +
                                       4 * static_cast<std::size_t>(channel);
                // The cell's period is taken from the rebuilt MOD at its ordinary offset, and both
                // of its bytes must be there. A period that is not exactly on the untuned row
                // leaves the note unchecked, while the sample is still compared.
                const bool on_the_row =
                    at + 2 <= rebuilt.size() &&
                    kPublishedNotes[0][((rebuilt[at] & 0x0FU) << 8) | rebuilt[at + 1]] != 0;
                // A 0 in the image is not compared, as it may stand for something left out on
                // purpose. Samples above 31 are passed over too. Image note 1 must be libxmp's 49.
                if ((cell[0] != 0 && on_the_row && event.note != cell[0] + kXmpNoteOffset) ||
                    (cell[1] != 0 && cell[1] <= 31 && event.ins != cell[1])) {
                    return "libxmp reads another cell at pattern " + std::to_string(pattern) +
                           " row " + std::to_string(row) + " channel " +
                           std::to_string(channel + 1);
                }
            }
        }
    }
#else
    // Without libxmp the parameters would go unused; the casts keep the compiler from warning of
    // it.
    static_cast<void>(data);
    static_cast<void>(size);
    static_cast<void>(conversion);
    static_cast<void>(read_as);
    static_cast<void>(rebuilt);
#endif
    return "";
}

// The checks run from the broadest to the finest, and the first difference ends them. A wrong
// layout is thus told as such and not as thousands of wrong cells, and the later steps can rely on
// an accepted identity.
std::string check_conversion(const std::uint8_t* data, std::size_t size) {
    const Expectation expected = expectation_of(data, size);
    if (!expected.unpack_fault.empty()) {
        return expected.unpack_fault;
    }
    MemorySource source(ModuleBytes{data, size});
    ModuleFile file(source);
    const ModuleIdentity& identity = file.identity();
    if (identity.refused() != !expected.layout.refusal.empty()) {
        return identity.refused() ? std::string("a module refused as ") + identity.refusal
                                  : "a file taken for a module, not " + expected.layout.refusal;
    }
    // Both sides refuse, so the reasons are compared as text and there is no conversion to check.
    if (identity.refused()) {
        return expected.layout.refusal == identity.refusal
                   ? ""
                   : std::string("refused as ") + identity.refusal;
    }
    std::string fault = check_layout(identity, expected.layout);
    if (!fault.empty()) {
        return fault;
    }
    // Null stands for an ordinary MOD and is compared as an empty text, which is what the
    // expectation has when neither tracker nor packed is set.
    const char* read_as = identity.entry->read_as;
    const std::string& expected_read_as =
        expected.layout.packed.empty() ? expected.layout.tracker : expected.layout.packed;
    if (expected_read_as != (read_as != nullptr ? read_as : "")) {
        return std::string("read as ") + (read_as != nullptr ? read_as : "a MOD") + ", not as " +
               expected_read_as;
    }
    // The module's bytes are those of the last step the file went through: rebuilt, unpacked, or
    // the file itself.
    const std::size_t module_size = !expected.layout.packed.empty() ? expected.rebuilt.size()
                                    : expected.packer.empty()       ? size
                                                                    : expected.unpacked.size();
    const ModuleBytes module = file.module_bytes(module_size);
    const Conversion conversion = convert_module(module, *identity.entry, identity.layout);
    if (conversion.highest.pattern != expected.highest ||
        conversion.highest.clipped != expected.clipped ||
        conversion.highest.named != expected.named) {
        return "highest pattern " + std::to_string(conversion.highest.pattern);
    }
    // The flag for patterns played in turn has a meaning when there is a song length, so it is
    // compared in that case alone.
    if (conversion.song.length != expected.song_length ||
        (expected.song_length != 0 &&
         conversion.song.plays_patterns_in_turn != expected.song_in_turn)) {
        return "song order of " + std::to_string(conversion.song.length) + " positions";
    }
    if (conversion.losses.notes_outside_octaves != expected.lost_notes ||
        conversion.losses.cells_with_effects != expected.effects ||
        conversion.losses.notes_in_other_channels != expected.other_notes ||
        conversion.losses.notes_moved != expected.moved_notes) {
        return "losses: " + std::to_string(conversion.losses.notes_outside_octaves) + " notes, " +
               std::to_string(conversion.losses.cells_with_effects) + " effects, " +
               std::to_string(conversion.losses.notes_in_other_channels) + " in other channels";
    }
    if (conversion.cut_short != expected.cut_short) {
        return conversion.cut_short ? "cut short" : "not cut short";
    }
    // The totals already agree with the expected ones here, so this tests whether the account of
    // each cell adds up to them.
    fault = check_accounts(module, identity, conversion);
    if (!fault.empty()) {
        return fault;
    }
    if (!expected.layout.packed.empty()) {
        // Receives the original file, not the rebuilt one, so that libxmp does the unpacking and
        // rebuilding by its own means.
        fault = check_with_libxmp(data, size, expected.layout.packed, conversion, expected.rebuilt);
        if (!fault.empty()) {
            return fault;
        }
    }
    return first_difference(conversion.image.bytes.data(), conversion.image.bytes.size(),
                            expected.image);
}

// Tests what a user would see: both output streams, the status, the files left behind and the
// saved image. The text is compared before the status, so a wrong message is what gets told first.
std::string check_run(const std::uint8_t* data, std::size_t size) {
    const Expectation expected = expectation_of(data, size);
    // Made before the module is written, because both the file and the run use the current
    // directory.
    const ScratchDirectory scratch;
    write_file("fuzz.mod", Bytes(data, data + size));
    const Captured run = run_on_file();
    if (run.console != expected.console) {
        return "console: " + run.console;
    }
    if (run.errors != expected.errors) {
        return "standard error: " + run.errors;
    }
    const std::vector<std::string> left = scratch.entries();
    if (!expected.layout.refusal.empty()) {
        // A refusal ends with -1 and must leave nothing beside the input, not even an empty image.
        if (run.status != -1) {
            return "status " + std::to_string(run.status) + " for a foreign file";
        }
        return left == std::vector<std::string>{"fuzz.mod"} ? "" : "a file beside the module";
    }
    if (run.status != 0) {
        return "status " + std::to_string(run.status);
    }
    // The list must be exactly these two names in this order, so a leftover temporary file fails
    // the check as well.
    if (left != std::vector<std::string>{"fuzz.mod", "fuzz.sav"}) {
        return "no image, or a stray file";
    }
    const Bytes image = read_file("fuzz.sav");
    return first_difference(image.data(), image.size(), expected.image);
}

}  // namespace zrvn::test
