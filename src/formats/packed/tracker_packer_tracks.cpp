#include "formats/packed/tracker_packer_tracks.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/packed/cell_words.hpp"
#include "formats/packed_mod.hpp"

namespace zrvn {

namespace {

constexpr std::size_t kNameSize = 8;
constexpr std::size_t kTitleAt = kNameSize;
// Eight times the number of sample headers, big-endian.
constexpr std::size_t kHeaderBytesAt = kTitleAt + kTitleSize;
constexpr std::size_t kHeadersAt = kHeaderBytesAt + 2;
// A header: finetune, volume, then length, loop start and loop length
// (big-endian words).
constexpr std::size_t kPackedHeaderSize = 8;
constexpr std::size_t kFinetuneInHeader = 0;
constexpr std::size_t kVolumeInHeader = 1;
constexpr std::size_t kLengthInHeader = 2;
constexpr std::size_t kLoopStartInHeader = 4;
constexpr std::size_t kLoopLengthInHeader = 6;
// After the headers: a byte unread, the song length, a 16-bit offset a
// position (eight times its pattern), each pattern's four 16-bit track
// offsets, two bytes unread, then the tracks the offsets count from.
constexpr std::size_t kSongLengthAfterHeaders = 1;
constexpr std::size_t kPositionsAfterHeaders = 2;
constexpr std::size_t kPositionSize = 2;
constexpr unsigned kPositionStep = 8;
constexpr std::size_t kTrackOffsetsSize = static_cast<std::size_t>(kStandardChannels) * 2;
constexpr std::size_t kUnreadBeforeTracks = 2;
constexpr std::size_t kProbedSize = 1024;
constexpr unsigned kLongestProbedSong = 128;
constexpr unsigned kLongestSong = 127;
constexpr unsigned kMostPatterns = 128;
// Twice a word field's value from here up is more than a 16-bit length.
constexpr unsigned kLongestByteLength = 0xFFFF;
// A sample of the MOD the packer left out: no data, a loop of one word.
constexpr std::uint8_t kUnusedLoopLength = 1;
// The restart byte the depacker writes.
constexpr std::uint8_t kRestart = 0x7F;

// A row's first byte: from 0xC0 up a run of 0x100 less the byte empty
// rows, from 0x80 an effect without a note, else a note and a sample.
constexpr unsigned kEmptyRun = 0xC0;
constexpr unsigned kEffectOnly = 0x80;
constexpr unsigned kSampleHighBit = 0x40;
constexpr std::size_t kRowSize = kStandardChannels * kCellSize;

bool has_sane_headers(const ModuleBytes& head, std::size_t samples) {
    for (std::size_t sample = 0; sample < samples; ++sample) {
        const std::size_t header = kHeadersAt + sample * kPackedHeaderSize;
        if (head.data[header + kFinetuneInHeader] > kHighestFinetuneByte ||
            head.data[header + kVolumeInHeader] > kLoudestVolume) {
            return false;
        }
    }
    return true;
}

// The samples' bytes, 0 where a length or loop is one no packer writes.
std::size_t sample_bytes_if_sane(const ModuleBytes& head, std::size_t samples) {
    std::size_t bytes = 0;
    for (std::size_t sample = 0; sample < samples; ++sample) {
        const std::size_t header = kHeadersAt + sample * kPackedHeaderSize;
        const unsigned length = 2 * big_endian_16(head, header + kLengthInHeader);
        const unsigned start = 2 * big_endian_16(head, header + kLoopStartInHeader);
        const unsigned loop = 2 * big_endian_16(head, header + kLoopLengthInHeader);
        if (length > kLongestByteLength || start > kLongestByteLength ||
            loop > kLongestByteLength || start + loop > length + 2 || (start != 0 && loop == 0)) {
            return 0;
        }
        bytes += length;
    }
    return bytes;
}

// Volume slides are stored as a signed amount: above 0x80 down, else up.
constexpr unsigned kSlideCommands = (1U << 0x5) | (1U << 0x6) | (1U << 0xA);

constexpr unsigned stored_parameter(unsigned command, unsigned stored) {
    if (((kSlideCommands >> command) & 1U) == 0) {
        return stored;
    }
    return stored > 0x80 ? 0x100 - stored : (stored << 4) & 0xF0;
}

constexpr unsigned note_index_of(unsigned first, TrackerPackerVersion version) {
    if (version == TrackerPackerVersion::kTwo) {
        return first >> 1;
    }
    return (first & kSampleHighBit) != 0 ? 0x7F - first : first & 0x3F;
}

// A note row's first byte as the cell word's b0 and b1: the period and the
// sample's bit 4, which is bit 6 of the byte in both versions, as libxmp
// reads them.
using FirstByteWords = std::array<std::uint32_t, kEffectOnly>;

constexpr FirstByteWords make_first_byte_words(TrackerPackerVersion version) {
    FirstByteWords words{};
    for (unsigned first = 0; first < words.size(); ++first) {
        const unsigned index = note_index_of(first, version);
        words[first] =
            (index < kNoteIndices ? kNoteIndexWords[index] : kPastTheRow) | ((first >> 2) & 0x10);
    }
    return words;
}

// Command 8 (unused by ProTracker) is dropped to 0, as the depacker does.
constexpr std::uint32_t command_bits(unsigned command) {
    return std::uint32_t{command == 0x8 ? 0U : command} << 16;
}

// A note row's second byte as the cell word's b2: the sample's low half
// and the command.
constexpr std::array<std::uint32_t, 256> make_second_byte_words() {
    std::array<std::uint32_t, 256> words{};
    for (unsigned second = 0; second < words.size(); ++second) {
        words[second] = ((second & 0xF0U) << 16) | command_bits(second & 0x0F);
    }
    return words;
}

constexpr FirstByteWords kFirstByteWords[] = {make_first_byte_words(TrackerPackerVersion::kTwo),
                                              make_first_byte_words(TrackerPackerVersion::kThree)};
constexpr std::array<std::uint32_t, 256> kSecondByteWords = make_second_byte_words();

// The most bytes a track reads: three a row.
constexpr std::size_t kLongestTrack = 3 * static_cast<std::size_t>(kRowsPerPattern);

// One track of 64 rows from `at` into every fourth cell of the patterns'
// rows from `column`. The offset past its last byte, 0 where it reads past
// the file (tested only where `kBounded`: the track might reach the end)
// or holds a note past the row. The bounds are kept in locals: a cell
// written could alias `file` itself.
template <bool kBounded>
std::size_t decode_track(const std::uint8_t* const data, const std::size_t size, std::size_t at,
                         TrackerPackerVersion version, std::uint8_t* column) {
    const std::uint8_t* in = data + at;
    const std::uint8_t* const end = data + size;
    const FirstByteWords& first_words =
        kFirstByteWords[version == TrackerPackerVersion::kTwo ? 0 : 1];
    const unsigned command_shift = version == TrackerPackerVersion::kTwo ? 2 : 1;
    constexpr std::size_t kTrackEnd = kRowSize * kRowsPerPattern;
    std::uint32_t gathered = 0;
    for (std::size_t row = 0; row < kTrackEnd;) {
        if (kBounded && in == end) {
            return 0;
        }
        const unsigned first = *in++;
        if (first < kEffectOnly) {
            // A note row, the most frequent: two bytes, or three with a
            // command.
            if (kBounded && in == end) {
                return 0;
            }
            const unsigned second = *in++;
            std::uint32_t word = first_words[first] | kSecondByteWords[second];
            if ((second & 0x0F) != 0) {
                if (kBounded && in == end) {
                    return 0;
                }
                word |= std::uint32_t{stored_parameter(second & 0x0F, *in++)} << 24;
            }
            gathered |= word;
            put_cell_word(column + row, word);
            row += kRowSize;
        } else if (first >= kEmptyRun) {
            // The run's rows are zero; it may reach past the track's end.
            const std::size_t run_end = std::min(kTrackEnd, row + kRowSize * (0x100 - first));
            for (; row < run_end; row += kRowSize) {
                put_cell_word(column + row, 0);
            }
        } else {
            if (kBounded && in == end) {
                return 0;
            }
            const unsigned command = (first >> command_shift) & 0x0F;
            put_cell_word(
                column + row,
                command_bits(command) | (std::uint32_t{stored_parameter(command, *in++)} << 24));
            row += kRowSize;
        }
    }
    return (gathered & kPastTheRow) == 0 ? static_cast<std::size_t>(in - data) : 0;
}

std::size_t decode_track(const ModuleBytes& file, std::size_t at, TrackerPackerVersion version,
                         std::uint8_t* column) {
    if (at >= file.size) {
        return 0;
    }
    if (file.size - at >= kLongestTrack) {
        return decode_track<false>(file.data, file.size, at, version, column);
    }
    return decode_track<true>(file.data, file.size, at, version, column);
}

// The MOD's header to its order table: the title, the headers without
// names, the song length and the restart byte.
void write_head(const ModuleBytes& file, std::size_t samples, unsigned song_length,
                std::uint8_t* head) {
    std::memcpy(head, file.data + kTitleAt, kTitleSize);
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        std::uint8_t* const out = head + sample_header_offset(sample);
        if (sample >= samples) {
            out[kLoopLengthInSampleHeader + 1] = kUnusedLoopLength;
            continue;
        }
        const std::uint8_t* header = file.data + kHeadersAt + sample * kPackedHeaderSize;
        out[kLengthInSampleHeader] = header[kLengthInHeader];
        out[kLengthInSampleHeader + 1] = header[kLengthInHeader + 1];
        out[kFinetuneInSampleHeader] = header[kFinetuneInHeader];
        out[kVolumeInSampleHeader] = header[kVolumeInHeader];
        std::memcpy(out + kLoopStartInSampleHeader, header + kLoopStartInHeader, 4);
    }
    head[kSongLengthOffset] = static_cast<std::uint8_t>(song_length);
    head[kRestartOffset] = kRestart;
}

}  // namespace

bool is_tracker_packer_module(ModuleInFile& module, const char* name) {
    const ModuleBytes head = module.reach(kProbedSize);
    if (head.size < kProbedSize || !starts_with(head, 0, name, kNameSize)) {
        return false;
    }
    const unsigned header_bytes = big_endian_16(head, kHeaderBytesAt);
    if (header_bytes == 0 || header_bytes % kPackedHeaderSize != 0 ||
        header_bytes / kPackedHeaderSize > kSampleCount) {
        return false;
    }
    const std::size_t samples = header_bytes / kPackedHeaderSize;
    if (!has_sane_headers(head, samples) || sample_bytes_if_sane(head, samples) <= 4) {
        return false;
    }
    const unsigned song_length =
        head.data[kHeadersAt + samples * kPackedHeaderSize + kSongLengthAfterHeaders];
    return song_length != 0 && song_length <= kLongestProbedSong;
}

bool rebuild_tracker_packer(const ModuleBytes& file, UnpackedBytes& bytes,
                            TrackerPackerVersion version) {
    const std::size_t samples = big_endian_16(file, kHeaderBytesAt) / kPackedHeaderSize;
    const std::size_t headers_end = kHeadersAt + samples * kPackedHeaderSize;
    const std::size_t positions_at = headers_end + kPositionsAfterHeaders;
    if (samples > kSampleCount || positions_at > file.size) {
        return false;
    }
    const unsigned song_length = file.data[headers_end + kSongLengthAfterHeaders];
    const std::size_t track_offsets_at = positions_at + kPositionSize * song_length;
    if (song_length > kLongestSong || track_offsets_at > file.size) {
        return false;
    }
    // A position's pattern is kept to a byte, as the depacker keeps it.
    std::uint8_t head[kSignatureOffset] = {};
    std::uint8_t* const order = head + kOrderTableOffset;
    unsigned highest = 0;
    for (std::size_t position = 0; position < song_length; ++position) {
        order[position] = static_cast<std::uint8_t>(
            big_endian_16(file.data + positions_at + kPositionSize * position) / kPositionStep);
        highest = std::max<unsigned>(highest, order[position]);
    }
    const std::size_t patterns = std::size_t{highest} + 1;
    const std::size_t tracks_at = track_offsets_at + kTrackOffsetsSize * patterns;
    if (highest >= kMostPatterns || tracks_at > file.size) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < samples; ++sample) {
        sample_bytes += 2 * std::size_t{big_endian_16(
                                file, kHeadersAt + sample * kPackedHeaderSize + kLengthInHeader)};
    }
    RebuiltModule module(bytes);
    module.reserve(kPatternDataOffset + kFourChannelPatternSize * patterns + sample_bytes);
    write_head(file, samples, song_length, head);
    if (!module.put(head, sizeof head) || !module.put_signature()) {
        return false;
    }
    std::uint8_t* const cells = module.extend(kFourChannelPatternSize * patterns);
    if (cells == nullptr) {
        return false;
    }
    const std::size_t first_track = tracks_at + kUnreadBeforeTracks;
    std::size_t tracks_end = 0;
    for (std::size_t pattern = 0; pattern < patterns; ++pattern) {
        for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
            const std::size_t offset = big_endian_16(file.data + track_offsets_at +
                                                     kTrackOffsetsSize * pattern + 2 * channel);
            const std::size_t end =
                decode_track(file, first_track + offset, version,
                             cells + kFourChannelPatternSize * pattern + kCellSize * channel);
            if (end == 0) {
                return false;
            }
            tracks_end = std::max(tracks_end, end);
        }
    }
    if (version == TrackerPackerVersion::kThree) {
        tracks_end += tracks_end & 1U;
    }
    return module.put_sample_data(file, tracks_end, sample_bytes);
}

}  // namespace zrvn
