/*
 * Decides whether a file with no signature is a 15-sample Soundtracker module, by weighing how
 * plausible its contents are. Tests run from cheap to costly: first the sample headers, the order
 * table and the first pattern, then the number of patterns, the file's length, and last the junk
 * in the patterns the song plays. The first steps fill a SoundtrackerHead that the later ones rely
 * on, so they must succeed before patterns are counted. Small faults add up against a limit, while
 * an impossible value rejects the file at once.
 */
#include "formats/soundtracker.hpp"

#include <algorithm>
#include <array>

#include "formats/mod.hpp"
#include "formats/probe_helpers.hpp"
#include "image/period_table.hpp"

namespace zrvn {

namespace {

constexpr std::size_t kSoundtrackerPatterns = kSoundtrackerPatternDataOffset;
constexpr std::size_t kFirstSoundtrackerPatternEnd =
    kSoundtrackerPatterns + kFourChannelPatternSize;
constexpr int kMostBadBytes = 48;
constexpr int kBadBytesOfAFinetune = 16;
constexpr int kMostBadTitleBytes = 5;
constexpr int kFewestTextNames = 4;
constexpr int kMostBrokenNames = 1;
constexpr unsigned kLongestSoundtrackerSample = 37000;  // words
constexpr unsigned kLongestSoundtrackerSong = 128;
constexpr unsigned kHighestSoundtrackerRestart = 220;
constexpr unsigned kHighestSoundtrackerPattern = 63;
// In the units of pattern_junk(): 16 cells with a high sample number, or 8 periods no tracker
// stores.
constexpr int kMostFirstPatternJunk = 16;
constexpr int kMostHighBitCells = 64;
constexpr std::size_t kSampleDataShortfall = 65536;  // players forgive a file this short
constexpr int kLeastJunkAllowed = 512;
constexpr int kJunkAllowedPerPattern = 128;

enum class NameKind { text, empty, broken };

// A sample name as a tracker saves it: text, then zeros to its end.
NameKind name_kind(const ModuleBytes& bytes, std::size_t offset) {
    bool any_text = false;
    bool ended = false;
    for (std::size_t i = 0; i < kSampleNameSize; ++i) {
        const unsigned byte = byte_or_zero(bytes, offset + i);
        if (is_bad_byte(byte) || (ended && byte != 0)) {
            return NameKind::broken;
        }
        ended = ended || byte == 0;
        any_text = any_text || byte != 0;
    }
    // A name without a closing zero is broken, even if every byte is good: text must leave room
    // for at least one zero.
    return !any_text ? NameKind::empty : ended ? NameKind::text : NameKind::broken;
}

// For every period, whether it is 0, 4095 or within 1 of a period of row 0:
// what a tracker stores.
using StoredPeriods = std::array<bool, kPeriodValues>;

constexpr StoredPeriods make_stored_periods() {
    StoredPeriods stored{};
    stored[0] = true;
    stored[kPeriodValues - 1] = true;
    // Only row 0 counts, so periods found only in other rows are junk. A table period of 428 marks
    // 427, 428 and 429; entries must leave room for a neighbour on both sides, or the array index
    // goes out of range.
    for (const std::uint16_t period : kPeriodTable[0]) {
        stored[period - 1U] = true;
        stored[period] = true;
        stored[period + 1U] = true;
    }
    return stored;
}

constexpr StoredPeriods kStoredPeriods = make_stored_periods();

// What of a 1024-byte block cannot be a Soundtracker pattern: 1 for each
// cell with a sample number above 15, 2 for each period no tracker stores.
int pattern_junk(const ModuleBytes& bytes, std::size_t offset) {
    int junk = 0;
    for (std::size_t cell = offset; cell < offset + kFourChannelPatternSize; cell += kCellSize) {
        const unsigned b0 = byte_or_zero(bytes, cell);
        // The period is 12 bits, so it cannot pass the table's end. Bytes 0x11 0xAC give period
        // 0x1AC, or 428, and the set high nibble of the first byte adds 1 to the junk.
        const unsigned period = ((b0 & 0x0F) << 8) | byte_or_zero(bytes, cell + 1);
        junk += ((b0 & 0xF0) != 0 ? 1 : 0) + (kStoredPeriods[period] ? 0 : 2);
    }
    return junk;
}

struct SoundtrackerHead {
    unsigned song_length;
    unsigned restart;
    unsigned largest;       // of all 128 entries
    unsigned song_largest;  // of the song's entries
    std::size_t sample_bytes;
};

// Steps on the headers: bad bytes, limits, the names of a broken title.
bool has_soundtracker_headers(const ModuleBytes& head, std::size_t& sample_bytes) {
    const int title_bad = bad_bytes(head, 0, kTitleSize);
    int bad = title_bad;
    int text_names = 0;
    int broken_names = 0;
    bool any_length = false;
    bool any_volume = false;
    // The loop adds to sample_bytes without clearing it, so the caller must pass it in as zero.
    for (std::size_t sample = 0; sample < kSoundtrackerSampleCount; ++sample) {
        const std::size_t offset = sample_header_offset(sample);
        const SampleHeader header = sample_header_at(head, offset);
        // A finetune weighs as much as 16 bad bytes: three finetuned samples reach the limit of 48
        // and still pass, a fourth fails.
        bad += bad_bytes(head, offset, kSampleNameSize) +
               (header.finetune != 0 ? kBadBytesOfAFinetune : 0);
        if (header.volume > kLoudestVolume || header.length > kLongestSoundtrackerSample) {
            return false;
        }
        const NameKind kind = name_kind(head, offset);
        text_names += kind == NameKind::text ? 1 : 0;
        broken_names += kind == NameKind::broken ? 1 : 0;
        any_length = any_length || header.length != 0;
        any_volume = any_volume || header.volume != 0;
        // A length of one word is the empty sample's marker in some trackers.
        sample_bytes += header.length == 1 ? 0 : 2 * std::size_t{header.length};
    }
    // A title with more than 5 bad bytes is forgiven if at least 4 names are text and at most 1 is
    // broken, but its bytes still count towards the total.
    return bad <= kMostBadBytes &&
           (title_bad <= kMostBadTitleBytes ||
            (text_names >= kFewestTextNames && broken_names <= kMostBrokenNames)) &&
           any_length && any_volume;
}

bool read_soundtracker_song(const ModuleBytes& head, SoundtrackerHead& song) {
    song.song_length = byte_or_zero(head, kSoundtrackerSongLengthOffset);
    song.restart = byte_or_zero(head, kSoundtrackerRestartOffset);
    song.largest = 0;
    song.song_largest = 0;
    for (std::size_t entry = 0; entry < kOrderTableSize; ++entry) {
        const unsigned pattern = byte_or_zero(head, kSoundtrackerOrderTableOffset + entry);
        // Entries past the song's end are checked too: a single one above 63 rejects the file.
        if (pattern > kHighestSoundtrackerPattern) {
            return false;
        }
        song.largest = std::max(song.largest, pattern);
        if (entry < song.song_length) {
            song.song_largest = std::max(song.song_largest, pattern);
        }
    }
    // An empty song passes here if its restart or any order entry is nonzero; all three at zero
    // look like blank data.
    return song.song_length <= kLongestSoundtrackerSong &&
           song.restart <= kHighestSoundtrackerRestart &&
           !(song.restart == 0 && song.song_length == 0 && song.largest == 0);
}

std::size_t soundtracker_pattern_offset(std::size_t pattern) {
    return kSoundtrackerPatterns + kFourChannelPatternSize * pattern;
}

// How many patterns the file holds: all that the order table names, or
// only the song's when what would follow them is no pattern data.
std::size_t soundtracker_patterns(ModuleInFile& module, const SoundtrackerHead& song) {
    // If the table names patterns up to 7 and the song plays up to 4, named is 8 and in_song is 5,
    // and the block at pattern 5 helps decide between them.
    const std::size_t named = song.largest + 1;
    const std::size_t in_song = song.song_length == 0 ? 0 : song.song_largest + 1;
    if (named == in_song) {
        return named;
    }
    // Past the end of the file, the first pattern is looked at instead.
    std::size_t look = soundtracker_pattern_offset(in_song);
    if (!module.holds(look)) {
        look = kSoundtrackerPatterns;
    }
    const bool pattern_data =
        module.holds(look + kFourChannelPatternSize) &&
        cells_with_high_bits(module.reach(look + kFourChannelPatternSize), look,
                             kCellsPerFourChannelPattern, 0xE0) <= kMostHighBitCells;
    const FileOffset size = module.size();
    // Clearing the size's low bit lets a file have one odd byte at its end: for an expected 20000
    // bytes, 20001 matches too. A negative size never matches.
    const bool exact_size =
        size >= 0 &&
        (size & ~FileOffset{1}) ==
            static_cast<FileOffset>(soundtracker_pattern_offset(named) + song.sample_bytes);
    // Either sign is enough to keep all named patterns. With neither, an empty song gives 0
    // patterns.
    return pattern_data || exact_size ? named : in_song;
}

// The junk of the patterns the song plays, each counted once.
int used_pattern_junk(ModuleInFile& module, const SoundtrackerHead& song, std::size_t patterns) {
    const ModuleBytes bytes = module.reach(soundtracker_pattern_offset(patterns));
    std::array<bool, kHighestSoundtrackerPattern + 1> counted{};
    int junk = 0;
    for (std::size_t entry = 0; entry < song.song_length; ++entry) {
        const unsigned pattern = byte_or_zero(bytes, kSoundtrackerOrderTableOffset + entry);
        // The range test must come first, as it also keeps the index inside counted. An order of
        // 0, 0, 1 adds the junk of patterns 0 and 1 once each.
        if (pattern >= patterns || counted[pattern]) {
            continue;
        }
        counted[pattern] = true;
        const std::size_t offset = soundtracker_pattern_offset(pattern);
        // A pattern not wholly within the bytes reached adds no junk.
        if (offset + kFourChannelPatternSize <= bytes.size) {
            junk += pattern_junk(bytes, offset);
        }
    }
    return junk;
}

bool is_soundtracker_module(ModuleInFile& module) {
    // The braces zero sample_bytes, which the header check then adds to.
    SoundtrackerHead song{};
    const ModuleBytes head = module.reach_whole(kFirstSoundtrackerPatternEnd);
    // The order matters: the size test guards the later reads, and the two calls fill song for the
    // steps below.
    if (head.size < kFirstSoundtrackerPatternEnd ||
        !has_soundtracker_headers(head, song.sample_bytes) || !read_soundtracker_song(head, song) ||
        pattern_junk(head, kSoundtrackerPatterns) > kMostFirstPatternJunk) {
        return false;
    }
    const std::size_t patterns = soundtracker_patterns(module, song);
    // With no length and no restart, more than one pattern is needed as evidence of a module.
    if (song.restart == 0 && song.song_length == 0 && patterns <= 1) {
        return false;
    }
    const std::size_t needed = kFourChannelPatternSize * patterns + song.sample_bytes;
    // The minimum stops the unsigned subtraction from wrapping. If 100000 bytes are needed, 34464
    // past the pattern start suffice; if 5000 are needed, none are.
    if (!module.holds(kSoundtrackerPatterns + needed - std::min(needed, kSampleDataShortfall))) {
        return false;
    }
    // The floor of 512 applies up to 4 patterns; 10 patterns allow 1280. The allowance grows with
    // all patterns held, though only played ones add junk.
    return used_pattern_junk(module, song, patterns) <=
           std::max(kLeastJunkAllowed, kJunkAllowedPerPattern * static_cast<int>(patterns));
}

}  // namespace

// The header's extern declaration gives this constant external linkage; without it, a const at
// namespace scope would be local to this source.
const FormatEntry kSoundtracker =
    mod_layout_entry(kTriedWithoutSignature, is_soundtracker_module, kSoundtrackerLayout);

}  // namespace zrvn
