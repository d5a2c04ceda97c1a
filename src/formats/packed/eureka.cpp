#include "formats/packed/eureka.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/packed/cell_words.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// A MOD's header to its order table; at 1080, where the signature would
// be, the sample data's offset (32-bit); each pattern's four track offsets
// from the file's start (16-bit); the tracks; the sample data.
constexpr std::size_t kSampleDataOffsetAt = kSignatureOffset;
constexpr std::size_t kTrackOffsetsAt = kPatternDataOffset;
constexpr std::size_t kTrackOffsetsSize = 2 * static_cast<std::size_t>(kStandardChannels);
// A track's row by its first byte's top two bits: 00 a whole cell (the
// byte is b0), 01 an effect alone (the command in the low bits, the
// parameter next), 10 a note and sample without an effect (the sample's
// low bits in the low bits, b0 and b1 next), 11 a run of one more empty
// rows than the low six bits.
constexpr unsigned kKindShift = 6;
constexpr unsigned kWholeCell = 0;
constexpr unsigned kEffectOnly = 1;
constexpr unsigned kNoteOnly = 2;
constexpr unsigned kRunLengthBits = 0x3F;
constexpr std::size_t kRowSize = kStandardChannels * kCellSize;
// What the probe bounds.
constexpr std::size_t kProbedHead = kPatternDataOffset;
constexpr unsigned kLongestSong = 127;
constexpr unsigned kLongestByteLength = 0xFFFF;
constexpr unsigned kHighestPattern = 127;
constexpr unsigned kHighestWholeCellByte = 0x13;  // sample 31's bit 4 and a period's high bits

bool has_sane_headers(const ModuleBytes& head) {
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const SampleHeader header = sample_header_at(head, sample_header_offset(sample));
        const unsigned length = 2 * header.length;
        const unsigned start = 2 * header.loop_start;
        const unsigned loop = 2 * header.loop_length;
        if (length > kLongestByteLength || start > kLongestByteLength ||
            loop > kLongestByteLength || start + loop > length + 2 ||
            header.finetune > kHighestFinetuneByte || header.volume > kLoudestVolume) {
            return false;
        }
    }
    return true;
}

// The highest pattern the song names, -1 for an entry past 127 or one
// after the song that is not 0.
int highest_in_song(const std::uint8_t* order, unsigned song_length) {
    unsigned highest = 0;
    for (std::size_t entry = 0; entry < kOrderTableSize; ++entry) {
        const unsigned pattern = order[entry];
        if (entry < song_length ? pattern > kHighestPattern : pattern != 0) {
            return -1;
        }
        highest = std::max(highest, pattern);
    }
    return static_cast<int>(highest);
}

// What the probe's walk takes of a row's first byte: the bytes the row
// spans; and its faults, kBadRow for a whole cell whose b0 passes sample
// 31's, and kBareEffectRow for an effect row of command 0, bad where its
// parameter is 0 too: seldom seen, and then the walk is taken again to
// test it. Two tables, so that each is one load and no mask.
constexpr std::uint8_t kBadRow = 0x01;
constexpr std::uint8_t kBareEffectRow = 0x02;
constexpr unsigned kBareEffect = kEffectOnly << kKindShift;  // command 0, parameter next

constexpr std::array<std::uint8_t, 256> make_row_spans() {
    std::array<std::uint8_t, 256> spans{};
    for (unsigned byte = 0; byte < spans.size(); ++byte) {
        const unsigned kind = byte >> kKindShift;
        spans[byte] = kind == kWholeCell ? 4 : kind == kEffectOnly ? 2 : kind == kNoteOnly ? 3 : 1;
    }
    return spans;
}

constexpr std::array<std::uint8_t, 256> make_row_faults() {
    std::array<std::uint8_t, 256> faults{};
    for (unsigned byte = 0; byte < faults.size(); ++byte) {
        const unsigned kind = byte >> kKindShift;
        faults[byte] = static_cast<std::uint8_t>(
            (kind == kWholeCell && byte > kHighestWholeCellByte ? kBadRow : 0U) |
            (byte == kBareEffect ? kBareEffectRow : 0U));
    }
    return faults;
}

constexpr std::array<std::uint8_t, 256> kRowSpans = make_row_spans();
constexpr std::array<std::uint8_t, 256> kRowFaults = make_row_faults();

// The walk again, for an effect row of command and parameter 0.
ZRVN_OUT_OF_LINE bool has_bare_effect_row(const ModuleBytes& head, std::size_t first,
                                          std::size_t last) {
    for (std::size_t at = first; at < last; at += kRowSpans[head.data[at]]) {
        if (head.data[at] == kBareEffect && byte_or_zero(head, at + 1) == 0) {
            return true;
        }
    }
    return false;
}

// The tracks' bytes from the first track to the last one's start, as
// libxmp walks them: no whole cell whose b0 passes sample 31's, no effect
// row of command and parameter 0. The faults gathered, tested once.
bool has_sane_rows(const ModuleBytes& head, std::size_t first, std::size_t last) {
    std::uint8_t gathered = 0;
    const std::uint8_t* const data = head.data;
    for (std::size_t at = first; at < last;) {
        const unsigned byte = data[at];
        gathered |= kRowFaults[byte];
        at += kRowSpans[byte];
    }
    return (gathered & kBadRow) == 0 &&
           (ZRVN_SELDOM((gathered & kBareEffectRow) != 0) ? !has_bare_effect_row(head, first, last)
                                                          : true);
}

bool is_eureka_module(ModuleInFile& module) {
    ModuleBytes head = module.reach(kProbedHead);
    if (head.size < kProbedHead) {
        return false;
    }
    const unsigned song_length = head.data[kSongLengthOffset];
    const std::uint32_t sample_data_at = big_endian_32(head.data + kSampleDataOffsetAt);
    // Taken as signed, as libxmp takes it: from 0x80000000 up it is below.
    if (song_length == 0 || song_length > kLongestSong || sample_data_at < kProbedHead ||
        sample_data_at >= 0x80000000U) {
        return false;
    }
    // The headers first: text fails at the first finetune, where the song
    // would be walked far before an entry fails.
    if (!has_sane_headers(head)) {
        return false;
    }
    const int highest = highest_in_song(head.data + kOrderTableOffset, song_length);
    if (highest < 0) {
        return false;
    }
    const std::size_t tracks = kStandardChannels * (static_cast<std::size_t>(highest) + 1);
    head = module.reach(kTrackOffsetsAt + 2 * tracks + 1);
    if (head.size < kTrackOffsetsAt + 2 * tracks + 1) {
        return false;
    }
    std::size_t first = SIZE_MAX;
    std::size_t last = 0;
    for (std::size_t track = 0; track < tracks; ++track) {
        const std::size_t at = big_endian_16(head.data + kTrackOffsetsAt + 2 * track);
        if (at > sample_data_at || at < kTrackOffsetsAt) {
            return false;
        }
        first = std::min(first, at);
        last = std::max(last, at);
    }
    // The walk reads one byte past the last track's start: within libxmp's
    // first 64 KiB, a zero past the file's end.
    head = module.reach(last + 1);
    return head.size >= last && has_sane_rows(head, first, last);
}

// A note row's sample bits in place in the cell word (b2's high half), by
// its first byte less the kind's bits: one load.
constexpr std::array<std::uint32_t, 1U << kKindShift> make_note_row_samples() {
    std::array<std::uint32_t, 1U << kKindShift> samples{};
    for (unsigned low = 0; low < samples.size(); ++low) {
        samples[low] = (low & 0x0FU) << 20;
    }
    return samples;
}

constexpr std::array<std::uint32_t, 1U << kKindShift> kNoteRowSamples = make_note_row_samples();

// The most bytes a track reads: four a row.
constexpr std::size_t kLongestTrack = 4 * static_cast<std::size_t>(kRowsPerPattern);

// A track of 64 rows from `in` into every fourth cell from `column`,
// cleared before: the row's word loaded whole where all of the longest
// track is in the file (not `kBounded`), else the end tested a row. False
// where it passes the file's end.
template <bool kBounded>
bool decode_track(const std::uint8_t* in, const std::uint8_t* const end, std::uint8_t* column) {
    // The row as its cell's offset from the track's end, negative until
    // the track is done: the loop's test is then the step's sign.
    constexpr auto kTrackEnd = static_cast<std::ptrdiff_t>(kRowSize * kRowsPerPattern);
    std::uint8_t* const column_end = column + kTrackEnd;
    for (std::ptrdiff_t row = -kTrackEnd; row < 0; row += static_cast<std::ptrdiff_t>(kRowSize)) {
        const std::ptrdiff_t left = end - in;
        if (kBounded && left == 0) {
            return false;
        }
        const unsigned first = *in;
        const unsigned kind = first >> kKindShift;
        // The most frequent kind first: a note without an effect, tested
        // by one comparison of the byte.
        std::uint32_t word = 0;
        const unsigned note_row = first - (kNoteOnly << kKindShift);
        if (note_row < kNoteRowSamples.size()) {
            if (kBounded && left < 3) {
                return false;
            }
            word = in[1] | (std::uint32_t{in[2]} << 8) | kNoteRowSamples[note_row];
            in += 3;
        } else if (kind == kWholeCell) {
            if (kBounded && left < 4) {
                return false;
            }
            word = kBounded ? cell_word(in) : load_cell_word(in);
            in += 4;
        } else if (kind == kEffectOnly) {
            if (kBounded && left < 2) {
                return false;
            }
            word = ((first & 0x0FU) << 16) | (std::uint32_t{in[1]} << 24);
            in += 2;
        } else {
            row += static_cast<std::ptrdiff_t>(kRowSize * (first & kRunLengthBits));
            ++in;
            continue;
        }
        put_cell_word(column_end + row, word);
    }
    return true;
}

bool decode_track(const ModuleBytes& file, std::size_t at, std::uint8_t* column) {
    if (at >= file.size) {
        return false;
    }
    const std::uint8_t* const end = file.data + file.size;
    if (file.size - at >= kLongestTrack) {
        return decode_track<false>(file.data + at, end, column);
    }
    return decode_track<true>(file.data + at, end, column);
}

bool rebuild_eureka(const ModuleBytes& file, UnpackedBytes& bytes) {
    if (file.size < kTrackOffsetsAt) {
        return false;
    }
    const std::uint8_t* const order = file.data + kOrderTableOffset;
    const std::size_t highest = *std::max_element(order, order + kOrderTableSize);
    const std::size_t patterns = highest + 1;
    if (highest > kHighestPattern || kTrackOffsetsAt + kTrackOffsetsSize * patterns > file.size) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        sample_bytes += 2 * std::size_t{big_endian_16(
                                file, sample_header_offset(sample) + kLengthInSampleHeader)};
    }
    RebuiltModule module(bytes);
    module.reserve(kPatternDataOffset + kFourChannelPatternSize * patterns + sample_bytes);
    if (!module.put(file.data, kSignatureOffset) || !module.put_signature()) {
        return false;
    }
    std::uint8_t* const cells = module.extend(kFourChannelPatternSize * patterns);
    if (cells == nullptr) {
        return false;
    }
    // Cleared a pattern at a time: a memset of them all would cost a byte
    // an instruction.
    for (std::size_t pattern = 0; pattern < patterns; ++pattern) {
        std::memset(cells + kFourChannelPatternSize * pattern, 0, kFourChannelPatternSize);
    }
    for (std::size_t track = 0; track < kStandardChannels * patterns; ++track) {
        const std::size_t at = big_endian_16(file.data + kTrackOffsetsAt + 2 * track);
        std::uint8_t* const column = cells + kFourChannelPatternSize * (track / kStandardChannels) +
                                     kCellSize * (track % kStandardChannels);
        if (!decode_track(file, at, column)) {
            return false;
        }
    }
    const std::size_t samples_at = big_endian_32(file.data + kSampleDataOffsetAt);
    return module.put_sample_data(file, samples_at, sample_bytes);
}

}  // namespace

const FormatEntry kEurekaPacker =
    packed_mod_entry(is_eureka_module, kIsEurekaPacker, rebuild_eureka);

}  // namespace zrvn
