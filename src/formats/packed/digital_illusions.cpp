#include "formats/packed/digital_illusions.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/packed/cell_words.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// The sample count (a big-endian word), the song's, the patterns' and the
// sample data's offsets (32-bit), then the used samples' headers as a
// MOD's without the name; each pattern's 16-bit offset; the song, a
// pattern a byte, ended by 0xFF; the patterns; the sample data.
constexpr std::size_t kSampleCountAt = 0;
constexpr std::size_t kSongOffsetAt = 2;
constexpr std::size_t kPatternsOffsetAt = 6;
constexpr std::size_t kSampleDataOffsetAt = 10;
constexpr std::size_t kRecordsAt = 14;
static_assert(kRecordsAt == kSampleDataOffsetAt + 4);
constexpr std::size_t kLengthInRecord = 0;
constexpr std::size_t kFinetuneInRecord = 2;
constexpr std::size_t kVolumeInRecord = 3;
constexpr std::size_t kLoopStartInRecord = 4;
constexpr std::size_t kLoopLengthInRecord = 6;
constexpr std::uint8_t kSongEnd = 0xFF;
// An event: 0xFF an empty cell; else the sample in bits 2-6 and the note
// index's bits 4-5 in bits 0-1, then its low bits and the command, then,
// where bit 7 is set, the parameter.
constexpr unsigned kEmptyEvent = 0xFF;
constexpr unsigned kWithParameter = 0x80;
constexpr std::size_t kEventsPerPattern = kCellsPerFourChannelPattern;
// What the probe bounds.
constexpr std::size_t kFirstProbed = 21;
// libxmp reads each header's finetune and volume within its first 64 KiB,
// zeros past the file's end: to the last header's, at most.
constexpr std::size_t kHeadersProbed = kRecordsAt + kSampleCount * kSampleRecordSize;
constexpr unsigned kLongestByteLength = 0xFFFF;
constexpr std::int64_t kLongestSongTable = 128;
constexpr std::int64_t kLastSampleDataOffset = 0xFFFF;
constexpr unsigned kHighestSongEntry = 0x80;
constexpr unsigned kMostPatterns = 128;
constexpr std::uint8_t kRestart = 0x7F;

constexpr std::int64_t signed_32(std::uint32_t value) {
    return value >= 0x80000000U ? std::int64_t{value} - 0x100000000LL : std::int64_t{value};
}

// libxmp tests the first header's lengths once for each sample, and each
// header's finetune and volume.
bool has_sane_headers(const ModuleBytes& head, unsigned samples) {
    const unsigned length = 2 * big_endian_16(head, kRecordsAt + kLengthInRecord);
    const unsigned start = 2 * big_endian_16(head, kRecordsAt + kLoopStartInRecord);
    const unsigned loop = 2 * big_endian_16(head, kRecordsAt + kLoopLengthInRecord);
    if (samples == 0 || length > kLongestByteLength || start > kLongestByteLength ||
        loop > kLongestByteLength || start + loop > length || samples * length <= 2) {
        return false;
    }
    for (std::size_t sample = 0; sample < samples; ++sample) {
        const std::size_t record = kRecordsAt + sample * kSampleRecordSize;
        if (byte_or_zero(head, record + kFinetuneInRecord) > kHighestFinetuneByte ||
            byte_or_zero(head, record + kVolumeInRecord) > kLoudestVolume) {
            return false;
        }
    }
    return true;
}

bool is_digital_illusions_module(ModuleInFile& module) {
    ModuleBytes head = module.reach(kHeadersProbed);
    if (head.size < kFirstProbed) {
        return false;
    }
    const unsigned samples = big_endian_16(head.data + kSampleCountAt);
    if (samples > kSampleCount) {
        return false;
    }
    const std::int64_t song_at = signed_32(big_endian_32(head.data + kSongOffsetAt));
    const std::int64_t patterns_at = signed_32(big_endian_32(head.data + kPatternsOffsetAt));
    const std::int64_t sample_data_at = signed_32(big_endian_32(head.data + kSampleDataOffsetAt));
    if (patterns_at <= song_at || sample_data_at <= patterns_at ||
        patterns_at - song_at > kLongestSongTable ||
        song_at < static_cast<std::int64_t>(samples * kSampleRecordSize + 2) ||
        sample_data_at > kLastSampleDataOffset || !has_sane_headers(head, samples)) {
        return false;
    }
    const auto song_end = static_cast<std::size_t>(patterns_at) - 1;
    head = module.reach(song_end + 1);
    if (head.size <= song_end || head.data[song_end] != kSongEnd) {
        return false;
    }
    return std::all_of(head.data + song_at, head.data + song_end,
                       [](std::uint8_t entry) { return entry <= kHighestSongEntry; });
}

// An event's cell word; a note index past the row makes the cell empty, as
// the depacker writes it.
constexpr std::uint32_t event_word(unsigned first, unsigned second, unsigned parameter) {
    const unsigned note = ((first << 4) & 0x30U) | (second >> 4);
    const unsigned sample = (first >> 2) & 0x1FU;
    if (note >= kNoteIndices) {
        return 0;
    }
    return kNoteIndexWords[note] | (sample & 0xF0U) | ((sample & 0x0FU) << 20) |
           ((second & 0x0FU) << 16) | (std::uint32_t{parameter} << 24);
}

// An event reads at most three bytes from its start (and the byte before
// it), and starts at most three bytes after the one before.
constexpr std::size_t kLongestEvent = 3;
constexpr std::size_t kEventWordSize = 3;

// An event as a cell word from two lookups, one by each of its first two
// bytes, and a third by the word's b0: the first gives the sample's low
// bits, its bit 4 and the note index's high bits (in b0, where the
// period's high bits and the sample's bit 4 go) and, where the event holds
// a parameter, b3 all ones to keep it; the second the command and the
// note index's low bits. b0, seven bits, then has the period and the
// sample's bit 4 flipped in.
constexpr unsigned kSampleBit4InKey = 0x40;

constexpr std::array<std::uint32_t, 256> make_first_words() {
    std::array<std::uint32_t, 256> words{};
    for (unsigned first = 0; first < words.size(); ++first) {
        const unsigned sample = (first >> 2) & 0x1FU;
        words[first] = ((sample & 0x10U) != 0 ? kSampleBit4InKey : 0U) | ((sample & 0x0FU) << 20) |
                       ((first & 3U) << 4) | ((first & kWithParameter) != 0 ? 0xFF000000U : 0U);
    }
    return words;
}

constexpr std::array<std::uint32_t, 256> make_second_words() {
    std::array<std::uint32_t, 256> words{};
    for (unsigned second = 0; second < words.size(); ++second) {
        words[second] = ((second & 0x0FU) << 16) | (second >> 4);
    }
    return words;
}

// By b0 of the two lookups (the note index and the sample's bit 4): b0
// flipped away and the period and the sample's bit 4 flipped in;
// kPastTheRow for an index past the row.
constexpr std::size_t kNoteKeys = std::size_t{2} * kSampleBit4InKey;
constexpr std::array<std::uint32_t, kNoteKeys> make_note_flips() {
    std::array<std::uint32_t, kNoteKeys> flips{};
    for (unsigned key = 0; key < flips.size(); ++key) {
        const unsigned index = key & (kSampleBit4InKey - 1);
        const unsigned sample_bit4 = (key & kSampleBit4InKey) != 0 ? 0x10U : 0U;
        flips[key] =
            key ^ (index < kNoteIndices ? kNoteIndexWords[index] | sample_bit4 : kPastTheRow);
    }
    return flips;
}

// The bytes an event takes, by its first byte.
constexpr std::array<std::uint8_t, 256> make_event_sizes() {
    std::array<std::uint8_t, 256> sizes{};
    for (unsigned first = 0; first < sizes.size(); ++first) {
        sizes[first] = first == kEmptyEvent ? 1 : (first & kWithParameter) != 0 ? 3 : 2;
    }
    return sizes;
}

// The event loop's tables as one object: one address in a register for
// all four, where four addresses would be loaded again an event.
struct EventTables {
    std::array<std::uint32_t, 256> first_words;
    std::array<std::uint32_t, 256> second_words;
    std::array<std::uint32_t, kNoteKeys> note_flips;
    std::array<std::uint8_t, 256> sizes;
};

constexpr EventTables kEventTables{make_first_words(), make_second_words(), make_note_flips(),
                                   make_event_sizes()};

// b0 of the two lookups is below kNoteKeys and b1 clear, so that b0 whole
// indexes the note flips.
constexpr bool keys_b0_alone(const EventTables& tables) {
    for (std::size_t byte = 0; byte < tables.first_words.size(); ++byte) {
        const std::uint32_t low = (tables.first_words[byte] | tables.second_words[byte]) & 0xFFFFU;
        if (low >= kNoteKeys) {
            return false;
        }
    }
    return true;
}
static_assert(keys_b0_alone(kEventTables));

// One event at `in` into `out`, the byte before it and its first three in
// the file: the parameter's byte is read in place as b3 with the three
// before it, whether or not the event holds one, and masked. A note past
// the row sets kPastTheRow in `gathered`. Past the event.
inline const std::uint8_t* decode_event(const std::uint8_t* in, std::uint8_t* out,
                                        std::uint32_t& gathered) {
    const unsigned first = in[0];
    std::uint32_t word = 0;
    if (first != kEmptyEvent) {
        const std::uint32_t looked_up =
            kEventTables.first_words[first] | kEventTables.second_words[in[1]];
        word = (looked_up ^ kEventTables.note_flips[looked_up & 0xFFU]) &
               (load_cell_word(in - 1) | 0x00FFFFFFU);
        gathered |= word;
    }
    store_cell_word(out, word);
    return in + kEventTables.sizes[first];
}

// The events a pass of the fast loop decodes: its test shared by four.
constexpr std::size_t kEventsAPass = 4;
static_assert(kEventsPerPattern % kEventsAPass == 0);

// A pattern's events from `at`; false where they pass the file's end. The
// events whose words are surely in the file are decoded four at a time
// without a test of the end; a note past the row found among them has the
// pattern decoded again the careful way, which leaves its cell empty.
bool decode_pattern(const ModuleBytes& file, std::size_t at, std::uint8_t* out) {
    if (at > file.size) {
        return false;
    }
    const std::uint8_t* in = file.data + at;
    const std::uint8_t* const end = file.data + file.size;
    std::size_t event = 0;
    const std::size_t left = file.size - at;
    // The first event's word starts the byte before it.
    if (left >= kEventWordSize && at > 0) {
        const std::size_t safe =
            std::min(kEventsPerPattern, (left - kEventWordSize) / kLongestEvent + 1) &
            ~(kEventsAPass - 1);
        std::uint32_t gathered = 0;
        std::uint8_t* cell = out;
        for (; event < safe; event += kEventsAPass, cell += kEventsAPass * kCellSize) {
            in = decode_event(in, cell, gathered);
            in = decode_event(in, cell + kCellSize, gathered);
            in = decode_event(in, cell + 2 * kCellSize, gathered);
            in = decode_event(in, cell + 3 * kCellSize, gathered);
        }
        if (ZRVN_SELDOM((gathered & kPastTheRow) != 0)) {
            in = file.data + at;
            event = 0;
        }
    }
    for (out += kCellSize * event; event < kEventsPerPattern; ++event, out += kCellSize) {
        if (in == end) {
            return false;
        }
        const unsigned first = *in++;
        if (first == kEmptyEvent) {
            put_cell_word(out, 0);
            continue;
        }
        const std::ptrdiff_t needed = (first & kWithParameter) != 0 ? 2 : 1;
        if (end - in < needed) {
            return false;
        }
        put_cell_word(out, event_word(first, in[0], needed == 2 ? in[1] : 0));
        in += needed;
    }
    return true;
}

// The song from `at`: its entries to the 0xFF, into `order`; its length,
// or -1 where it passes the file's end, the order table or the patterns.
int read_song(const ModuleBytes& file, std::size_t at, std::uint8_t* order) {
    for (std::size_t entry = 0; entry <= kOrderTableSize; ++entry) {
        if (at + entry >= file.size) {
            return -1;
        }
        const std::uint8_t pattern = file.data[at + entry];
        if (pattern == kSongEnd) {
            return static_cast<int>(entry);
        }
        if (entry == kOrderTableSize || pattern >= kMostPatterns) {
            return -1;
        }
        order[entry] = pattern;
    }
    return -1;
}

bool rebuild_digital_illusions(const ModuleBytes& file, UnpackedBytes& bytes) {
    if (file.size < kRecordsAt) {
        return false;
    }
    const std::size_t samples = big_endian_16(file.data + kSampleCountAt);
    const std::size_t offsets_at = kRecordsAt + samples * kSampleRecordSize;
    if (samples > kSampleCount || offsets_at > file.size) {
        return false;
    }
    std::uint8_t head[kSignatureOffset] = {};
    std::uint8_t* const order = head + kOrderTableOffset;
    const int song_length = read_song(file, big_endian_32(file.data + kSongOffsetAt), order);
    if (song_length < 0) {
        return false;
    }
    // The entries past the song are 0: the highest is among the song's.
    const std::size_t patterns =
        std::size_t{*std::max_element(order, order + std::max(song_length, 1))} + 1;
    if (offsets_at + 2 * patterns > file.size) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < samples; ++sample) {
        const std::uint8_t* record = file.data + kRecordsAt + sample * kSampleRecordSize;
        std::memcpy(head + sample_header_offset(sample) + kSampleNameSize, record,
                    kSampleRecordSize);
        sample_bytes += 2 * std::size_t{big_endian_16(record + kLengthInRecord)};
    }
    head[kSongLengthOffset] = static_cast<std::uint8_t>(song_length);
    head[kRestartOffset] = kRestart;
    RebuiltModule module(bytes);
    module.reserve(kPatternDataOffset + kFourChannelPatternSize * patterns + sample_bytes);
    if (!module.put(head, sizeof head) || !module.put_signature()) {
        return false;
    }
    std::uint8_t* const cells = module.extend(kFourChannelPatternSize * patterns);
    if (cells == nullptr) {
        return false;
    }
    for (std::size_t pattern = 0; pattern < patterns; ++pattern) {
        if (!decode_pattern(file, big_endian_16(file.data + offsets_at + 2 * pattern),
                            cells + kFourChannelPatternSize * pattern)) {
            return false;
        }
    }
    const std::size_t samples_at = big_endian_32(file.data + kSampleDataOffsetAt);
    return module.put_sample_data(file, samples_at, sample_bytes);
}

}  // namespace

const FormatEntry kDigitalIllusions =
    packed_mod_entry(is_digital_illusions_module, kIsDigitalIllusions, rebuild_digital_illusions);

}  // namespace zrvn
