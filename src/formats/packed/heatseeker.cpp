#include "formats/packed/heatseeker.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/packed/cell_words.hpp"
#include "formats/packed/module_head.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

constexpr std::size_t kSongLength = kSampleCount * kSampleRecordSize;
constexpr std::size_t kRestart = kSongLength + 1;
constexpr std::size_t kOrderTable = kSongLength + 2;
constexpr std::size_t kTrackData = kOrderTable + kOrderTableSize;
static_assert(kSongLength == 248 && kTrackData == 378);
constexpr unsigned kNoiseTrackerRestart = 0x7F;
constexpr std::size_t kEntrySize = 4;
constexpr std::size_t kTrackSize = kRowsPerPattern * kEntrySize;
// An entry's first byte: 0x80 a run of empty rows (the row and the count
// in its last three bytes more), 0xC0 the track a copy of an earlier one
// (four times that track's number in its last three), else a MOD cell.
constexpr unsigned kEmptyRows = 0x80;
constexpr unsigned kCopiedTrack = 0xC0;
constexpr unsigned kKindBits = 0xC0;
constexpr std::size_t kMostTracks = 512;
constexpr std::size_t kMostCopiedNumber = 4 * kMostTracks;
constexpr unsigned kEndsTrack = 100;
constexpr unsigned kNotPlainCell = kKindBits | 0x0CU;
constexpr unsigned kCellRun = 4;

bool are_sample_records(const ModuleBytes& head, unsigned& sample_bytes) {
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t at = sample * kSampleRecordSize;
        const unsigned length = 2 * big_endian_16(head, at);
        const unsigned start = 2 * big_endian_16(head, at + 4);
        const unsigned loop = 2 * big_endian_16(head, at + 6);
        if (head.data[at + 2] > kHighestFinetuneByte || head.data[at + 3] > kLoudestVolume ||
            length >= 2 * kWordLimit || start >= 2 * kWordLimit || loop >= 2 * kWordLimit ||
            (loop > 2 && start + loop > length) || (start != 0 && loop <= 2)) {
            return false;
        }
        sample_bytes += length;
    }
    return sample_bytes > 4;
}

// One track's test where all its entries are in the file: a track holds
// at most 64 entries, so no entry's bytes need a test of the file's end.
// The pointer past its last entry, or null where an entry is refused.
const std::uint8_t* whole_track_passes(const std::uint8_t* entry) {
    for (unsigned row = 0; row < static_cast<unsigned>(kRowsPerPattern); ++row) {
        // Four cells at once where all four are plain: a first byte of kind
        // 0x00 with a period's high bits of at most 3.
        if (row + kCellRun <= static_cast<unsigned>(kRowsPerPattern) &&
            ((entry[0] | entry[4] | entry[8] | entry[12]) & kNotPlainCell) == 0) {
            entry += kCellRun * kEntrySize;
            row += kCellRun - 1;
            continue;
        }
        const unsigned first = entry[0];
        switch (first & kKindBits) {
            case 0x00:
                if ((first & 0x0FU) > 3) {
                    return nullptr;
                }
                break;
            case kEmptyRows:
                if (entry[1] != 0) {
                    return nullptr;
                }
                row += entry[3];
                break;
            case kCopiedTrack:
                if (entry[1] != 0) {
                    return nullptr;
                }
                row = kEndsTrack;
                break;
            default:
                continue;
        }
        entry += kEntrySize;
    }
    return entry;
}

// The depacker's test walks each track's entries, one a row, as it reads
// them: a first byte of neither kind nor a cell's (0x40 to 0x7F) counts a
// row and stays. Past the data it first asks for, each entry read must be
// in the file; before it, one that runs past the file's end reads zeros.
bool are_tracks(const ModuleBytes& bytes, std::size_t tracks, std::size_t asked) {
    std::size_t entry = 0;
    for (std::size_t track = 0; track < tracks; ++track) {
        if (kTrackData + entry + kTrackSize <= bytes.size) {
            const std::uint8_t* const start = bytes.data + kTrackData + entry;
            const std::uint8_t* const end = whole_track_passes(start);
            if (end == nullptr) {
                return false;
            }
            entry += static_cast<std::size_t>(end - start);
            continue;
        }
        for (unsigned row = 0; row < static_cast<unsigned>(kRowsPerPattern); ++row) {
            const std::size_t at = kTrackData + entry;
            if (entry >= asked && at + kEntrySize > bytes.size) {
                return false;
            }
            const unsigned first = byte_or_zero(bytes, at);
            const unsigned second = byte_or_zero(bytes, at + 1);
            switch (first & kKindBits) {
                case 0x00:
                    if ((first & 0x0FU) > 3) {
                        return false;
                    }
                    break;
                case kEmptyRows:
                    if (second != 0) {
                        return false;
                    }
                    row += byte_or_zero(bytes, at + 3);
                    break;
                case kCopiedTrack:
                    if (second != 0) {
                        return false;
                    }
                    row = kEndsTrack;
                    break;
                default:
                    continue;
            }
            entry += kEntrySize;
        }
    }
    return true;
}

bool is_heatseeker_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kTrackData);
    if (head.size < kTrackData || head.data[kRestart] != kNoiseTrackerRestart ||
        head.data[kSongLength] == 0 || head.data[kSongLength] >= kFirstOrderMarker) {
        return false;
    }
    unsigned highest = 0;
    for (std::size_t entry = 0; entry < kOrderTableSize; ++entry) {
        const unsigned pattern = head.data[kOrderTable + entry];
        if (pattern >= kFirstOrderMarker) {
            return false;
        }
        highest = std::max(highest, pattern);
    }
    unsigned sample_bytes = 0;
    if (!are_sample_records(head, sample_bytes)) {
        return false;
    }
    const std::size_t tracks = (std::size_t{highest} + 1) * kStandardChannels;
    const std::size_t asked = std::min<std::size_t>(tracks * kTrackSize, sample_bytes);
    if (!module.holds(kTrackData + asked)) {
        return false;
    }
    return are_tracks(module.reach(kTrackData + tracks * kTrackSize), tracks, asked);
}

// Reads the file's entries from `at` into one channel of `pattern`, as the
// depacker does: false where they run past the file's end.
class TrackReader {
public:
    TrackReader(const ModuleBytes& file, std::size_t at) : file_(file), at_(at) {}

    [[nodiscard]] bool has(std::size_t count) const { return count <= file_.size - at_; }
    [[nodiscard]] std::size_t at() const { return at_; }
    void move_to(std::size_t at) { at_ = at; }

    unsigned byte() { return file_.data[at_++]; }
    std::uint32_t three_bytes() {
        const std::uint8_t* const bytes = file_.data + at_;
        at_ += 3;
        return (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
    }

    // A track stored in full: cells and runs of empty rows.
    bool read_cells(std::uint8_t* channel) {
        for (std::uint64_t row = 0; row < static_cast<unsigned>(kRowsPerPattern); ++row) {
            if (!has(1)) {
                return false;
            }
            const unsigned first = byte();
            if (!has(3)) {
                return false;
            }
            if (first == kEmptyRows) {
                row += three_bytes();
                continue;
            }
            std::uint8_t* const cell = channel + row * kStandardChannels * kCellSize;
            cell[0] = static_cast<std::uint8_t>(first);
            std::memcpy(cell + 1, file_.data + at_, 3);
            at_ += 3;
        }
        return true;
    }

private:
    const ModuleBytes& file_;
    std::size_t at_;
};

bool read_track(TrackReader& reader, const std::array<std::size_t, kMostTracks>& starts,
                std::uint8_t* channel) {
    for (std::uint64_t row = 0; row < static_cast<unsigned>(kRowsPerPattern); ++row) {
        if (!reader.has(1)) {
            return false;
        }
        const unsigned first = reader.byte();
        if (first != kEmptyRows && first != kCopiedTrack) {
            if (!reader.has(3)) {
                return false;
            }
            std::uint8_t* const cell = channel + row * kStandardChannels * kCellSize;
            cell[0] = static_cast<std::uint8_t>(first);
            cell[1] = static_cast<std::uint8_t>(reader.byte());
            cell[2] = static_cast<std::uint8_t>(reader.byte());
            cell[3] = static_cast<std::uint8_t>(reader.byte());
            continue;
        }
        if (!reader.has(3)) {
            return false;
        }
        const std::uint32_t count = reader.three_bytes();
        if (first == kEmptyRows) {
            row += count;
            continue;
        }
        // A copy ends the track; the entries after it follow on.
        if (count >= kMostCopiedNumber) {
            return false;
        }
        const std::size_t resume = reader.at();
        reader.move_to(starts[count / 4]);
        if (!reader.read_cells(channel)) {
            return false;
        }
        reader.move_to(resume);
        return true;
    }
    return true;
}

std::uint32_t three_bytes_at(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
}

// A track's cells and runs of empty rows from `entry`, which has a whole
// track's bytes after it.
void put_whole_cells(const std::uint8_t* entry, std::uint8_t* channel) {
    for (std::uint64_t row = 0; row < static_cast<unsigned>(kRowsPerPattern); ++row) {
        if (entry[0] == kEmptyRows) {
            row += three_bytes_at(entry + 1);
        } else {
            std::memcpy(channel + row * kStandardChannels * kCellSize, entry, kCellSize);
        }
        entry += kEntrySize;
    }
}

// read_track where a whole track's bytes are left from `at`: so are they
// from any track a copy names, each starting earlier (or at the file's
// start, for one not yet read). The offset after the track, or 0 for a
// copy of a track past the table.
std::size_t put_whole_track(const std::uint8_t* data, std::size_t at,
                            const std::array<std::size_t, kMostTracks>& starts,
                            std::uint8_t* channel) {
    const std::uint8_t* entry = data + at;
    for (std::uint64_t row = 0; row < static_cast<unsigned>(kRowsPerPattern); ++row) {
        // Four cells at once where no first byte has the top bit of both
        // kinds.
        if (row + kCellRun <= static_cast<unsigned>(kRowsPerPattern) &&
            ((entry[0] | entry[4] | entry[8] | entry[12]) & kEmptyRows) == 0) {
            std::uint8_t* const cells = channel + row * kStandardChannels * kCellSize;
            for (std::size_t cell = 0; cell < kCellRun; ++cell) {
                std::memcpy(cells + cell * kStandardChannels * kCellSize, entry + cell * kEntrySize,
                            kCellSize);
            }
            entry += kCellRun * kEntrySize;
            row += kCellRun - 1;
            continue;
        }
        const unsigned first = entry[0];
        if ((first & ~(kCopiedTrack ^ kEmptyRows)) != kEmptyRows) {  // neither kind: a cell
            std::memcpy(channel + row * kStandardChannels * kCellSize, entry, kCellSize);
            entry += kEntrySize;
            continue;
        }
        const std::uint32_t count = three_bytes_at(entry + 1);
        entry += kEntrySize;
        if (first == kEmptyRows) {
            row += count;
            continue;
        }
        if (ZRVN_SELDOM(count >= kMostCopiedNumber)) {
            return 0;
        }
        put_whole_cells(data + starts[count / 4], channel);
        break;
    }
    return static_cast<std::size_t>(entry - data);
}

bool rebuild_heatseeker(const ModuleBytes& file, UnpackedBytes& bytes) {
    if (file.size < kTrackData) {
        return false;
    }
    const std::size_t patterns = (highest_order_entry(file.data + kOrderTable) + 1) & 0xFFU;
    RebuiltModule module(bytes);
    module.reserve(kPatternDataOffset + patterns * kFourChannelPatternSize +
                   sample_bytes_of_records(file, 0));
    std::uint8_t* const head = put_module_head(module);
    if (head == nullptr) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::uint8_t* const record = file.data + sample * kSampleRecordSize;
        const unsigned loop = big_endian_16(record + 6);
        put_header_fields(head, sample,
                          HeaderFields{big_endian_16(record), record[2], record[3],
                                       big_endian_16(record + 4), loop != 0 ? loop : 1});
        sample_bytes += 2 * std::size_t{big_endian_16(record)};
    }
    std::memcpy(head + kSongLengthOffset, file.data + kSongLength, 2 + kOrderTableSize);
    // Each track's start, for the copies; a copy of one not yet read reads
    // from the file's start, as the depacker's does.
    std::array<std::size_t, kMostTracks> starts{};
    std::size_t at = kTrackData;
    for (std::size_t pattern = 0; pattern < patterns; ++pattern) {
        std::uint8_t* const cells = module.extend(kFourChannelPatternSize);
        if (cells == nullptr) {
            return false;
        }
        std::memset(cells, 0, kFourChannelPatternSize);
        for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
            starts[pattern * kStandardChannels + channel] = at;
            std::uint8_t* const track = cells + channel * kCellSize;
            if (file.size - at >= kTrackSize) {
                at = put_whole_track(file.data, at, starts, track);
                if (at == 0) {
                    return false;
                }
                continue;
            }
            TrackReader reader(file, at);
            if (!read_track(reader, starts, track)) {
                return false;
            }
            at = reader.at();
        }
    }
    return module.put_sample_data(file, at, sample_bytes);
}

}  // namespace

const FormatEntry kHeatseeker =
    packed_mod_entry(is_heatseeker_module, kIsHeatseeker, rebuild_heatseeker);

}  // namespace zrvn
