#include "formats/packed/startrekker_packer.hpp"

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

constexpr std::size_t kRecords = kTitleSize;
constexpr std::size_t kSongBytes = kRecords + kSampleCount * kSampleRecordSize;
constexpr std::size_t kPatternAddresses = kSongBytes + 4;
constexpr std::size_t kSampleDataAddress = kPatternAddresses + 4 * kOrderTableSize;
constexpr std::size_t kPatternData = kSampleDataAddress + 4;
static_assert(kSongBytes == 268 && kSampleDataAddress == 784 && kPatternData == 788);
constexpr unsigned kEmptyCell = 0x80;
constexpr unsigned kBytesPerPosition = 4;
constexpr std::int64_t kStoredPatternSize = 1024;

bool are_sample_records(const ModuleBytes& head) {
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t at = kRecords + sample * kSampleRecordSize;
        const unsigned length = 2 * big_endian_16(head.data + at);
        const unsigned loop_end =
            2 * (big_endian_16(head.data + at + 4) + big_endian_16(head.data + at + 6));
        if (loop_end > length + 2 || head.data[at + 2] > kHighestFinetuneByte ||
            head.data[at + 3] > kLoudestVolume) {
            return false;
        }
    }
    return true;
}

// By a cell's first byte, the bytes to the next: 4 for a cell, 1 for an
// empty one, and 0 where the byte needs a closer look (0, whose cell must
// not be all zeros, and one above 0x80, which is refused).
// In the walk's own width, so that a step is one addition from the table.
constexpr std::array<std::size_t, 256> make_cell_steps() {
    std::array<std::size_t, 256> steps{};
    for (std::size_t first = 1; first < kEmptyCell; ++first) {
        steps[first] = kCellSize;
    }
    steps[kEmptyCell] = 1;
    return steps;
}

constexpr std::array<std::size_t, 256> kCellSteps = make_cell_steps();

// Below `limit`, the cells are stepped over four at a time by their first
// bytes alone: a step of 0 stops the walk where it stands, and a group that
// moves nowhere is then looked at closely. Where the walk stopped returned,
// for the careful walk to go on from.
std::size_t skip_cells(const std::uint8_t* data, std::size_t at, std::size_t limit) {
    while (at < limit) {
        const std::size_t start = at;
        at += kCellSteps[data[at]];
        at += kCellSteps[data[at]];
        at += kCellSteps[data[at]];
        at += kCellSteps[data[at]];
        if (ZRVN_SELDOM(at == start)) {
            if (data[at] != 0 || load_cell_word(data + at) == 0) {
                return at;
            }
            at += kCellSize;
        }
    }
    return at;
}

// The test walks the cells from 788 to 4 bytes past the sample data's
// address, as if the address counted from the file's start: an empty cell
// must be the byte 0x80, and a cell's first byte no more. Its tests of the
// C and D parameters can never fail (they multiply where they mask).
bool are_cells(const ModuleBytes& bytes, std::size_t end) {
    std::size_t at = kPatternData;
    // A group's last first byte is at most 12 bytes on its start: from a
    // start below reach - 12 it is before both ends, and so is the word
    // tested where a group stands still.
    constexpr std::size_t kLastStep = 3 * kCellSize;
    const std::size_t reach = std::min(end, bytes.size);
    if (reach > at + kLastStep) {
        at = skip_cells(bytes.data, at, reach - kLastStep);
    }
    while (at < end) {
        const unsigned first = bytes.data[at];
        if (first == kEmptyCell) {
            ++at;
            continue;
        }
        if (first > kEmptyCell || big_endian_32(bytes, at) == 0) {
            return false;
        }
        at += kCellSize;
    }
    return true;
}

bool is_startrekker_packer_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kPatternData);
    if (head.size < kPatternData || head.data[kSampleDataAddress] != 0) {
        return false;
    }
    const unsigned song_bytes = big_endian_16(head, kSongBytes);
    const unsigned song_length = song_bytes / kBytesPerPosition;
    if (song_bytes % kBytesPerPosition != 0 || song_length == 0 ||
        song_length >= kFirstOrderMarker) {
        return false;
    }
    const std::uint32_t sample_data = big_endian_32(head, kSampleDataAddress);
    if (sample_data < kPatternData || !are_sample_records(head)) {
        return false;
    }
    // The head is whole: its words are read without a test each.
    const std::uint8_t* const addresses = head.data + kPatternAddresses;
    for (std::size_t position = 0; position < song_length; ++position) {
        if (big_endian_32(addresses + 4 * position) > sample_data) {
            return false;
        }
    }
    std::uint32_t unused = 0;
    for (std::size_t position = song_length; position < kOrderTableSize; ++position) {
        unused |= load_cell_word(addresses + 4 * position);
    }
    if (unused != 0) {
        return false;
    }
    // The last cell tested may start 3 bytes before the end and read on.
    const std::size_t end = std::size_t{sample_data} + 4;
    const ModuleBytes bytes = module.reach(end + kCellSize - 1);
    return bytes.size >= end && are_cells(bytes, end);
}

using Addresses = std::array<std::int64_t, kOrderTableSize>;

// The patterns' numbers, as the depacker draws them from the addresses:
// the song's addresses sorted and told apart, a gap of more than a
// pattern's size taken for one the song leaves out, and each position
// numbered by where its address first stands in that list.
void number_patterns(const Addresses& addresses, std::size_t positions, std::uint8_t* order) {
    Addresses sorted = addresses;
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(positions));
    Addresses distinct{};
    std::size_t last = 0;
    distinct[0] = sorted[0];
    for (std::size_t entry = 1; entry < kOrderTableSize; ++entry) {
        if (sorted[entry] != distinct[last]) {
            distinct[++last] = sorted[entry];
        }
    }
    // Written over the sorted list, as the depacker does: what it leaves
    // past its end stays and may still match.
    std::size_t spare = kOrderTableSize - positions;
    std::size_t at = 0;
    for (std::size_t entry = 0; entry + 1 < positions; ++entry) {
        sorted[at++] = distinct[entry];
        if (distinct[entry + 1] - distinct[entry] > kStoredPatternSize && spare > 0) {
            sorted[at++] = distinct[entry] + kStoredPatternSize;
            --spare;
        }
    }
    for (std::size_t position = 0; position < positions; ++position) {
        const auto* const found = std::find(sorted.begin(), sorted.end(), addresses[position]);
        order[position] =
            static_cast<std::uint8_t>(found != sorted.end() ? found - sorted.begin() : 0);
    }
}

// The sample number is stored four times over, its bits across the high
// halves of b0 and b2: b0's top two bits are its high half's low two, and
// its next two and b2's top two its low half. The MOD cell is the stored
// one with bits flipped by b0 and by b2, looked up.
constexpr std::uint32_t kept_bits(std::uint32_t byte) {
    return (byte & 0x0FU) | ((byte >> 2) & 0x30U);
}

constexpr std::array<std::uint32_t, 256> make_first_byte_flips() {
    std::array<std::uint32_t, 256> flips{};
    for (std::uint32_t b0 = 0; b0 < flips.size(); ++b0) {
        flips[b0] = (b0 ^ kept_bits(b0)) | ((b0 & 0x30U) << 18);
    }
    return flips;
}

// By b2, its flips already in the cell word's third byte.
constexpr std::array<std::uint32_t, 256> make_third_byte_flips() {
    std::array<std::uint32_t, 256> flips{};
    for (std::uint32_t b2 = 0; b2 < flips.size(); ++b2) {
        flips[b2] = (b2 ^ kept_bits(b2)) << 16;
    }
    return flips;
}

constexpr std::array<std::uint32_t, 256> kFirstByteFlips = make_first_byte_flips();
constexpr std::array<std::uint32_t, 256> kThirdByteFlips = make_third_byte_flips();

std::uint32_t packed_cell_word(const std::uint8_t* cell) {
    return cell_word(cell) ^ kFirstByteFlips[cell[0]] ^ kThirdByteFlips[cell[2]];
}

// One position of a row: the cell at `cell` written to `out` (zeros for an
// empty one), and the next cell's address returned.
inline const std::uint8_t* put_position(const std::uint8_t* cell, std::uint8_t* out) {
    const std::uint32_t word = load_cell_word(cell);
    if ((word & 0xFFU) == kEmptyCell) {
        store_cell_word(out, 0);
        return cell + 1;
    }
    store_cell_word(out, word ^ kFirstByteFlips[word & 0xFFU] ^ kThirdByteFlips[cell[2]]);
    return cell + kCellSize;
}

// A pattern's cells from `cells`, which has a pattern's size after it (its
// longest, every cell whole, and each 4-byte load within it), a row a step;
// the address past them returned.
const std::uint8_t* put_whole_pattern(const std::uint8_t* cells, std::uint8_t* out) {
    const std::uint8_t* cell = cells;
    constexpr std::size_t kRowSize = kStandardChannels * kCellSize;
    for (std::uint8_t* const end = out + kFourChannelPatternSize; out < end; out += kRowSize) {
        cell = put_position(cell, out);
        cell = put_position(cell, out + kCellSize);
        cell = put_position(cell, out + 2 * kCellSize);
        cell = put_position(cell, out + 3 * kCellSize);
    }
    return cell;
}

bool read_patterns(const ModuleBytes& file, std::size_t patterns, std::uint8_t* out) {
    std::size_t at = kPatternData;
    std::uint8_t* const end = out + patterns * kFourChannelPatternSize;
    // While a whole pattern's cells of four bytes each are in the file, no
    // read needs a test.
    for (; out < end && file.size - at >= kFourChannelPatternSize; out += kFourChannelPatternSize) {
        at = static_cast<std::size_t>(put_whole_pattern(file.data + at, out) - file.data);
    }
    for (; out < end; out += kCellSize) {
        if (at >= file.size) {
            return false;
        }
        const std::uint8_t* const cell = file.data + at;
        if (cell[0] == kEmptyCell) {
            ++at;
            std::memset(out, 0, kCellSize);
            continue;
        }
        if (file.size - at < kCellSize) {
            return false;
        }
        at += kCellSize;
        put_cell_word(out, packed_cell_word(cell));
    }
    return true;
}

bool rebuild_startrekker_packer(const ModuleBytes& file, UnpackedBytes& bytes) {
    if (file.size < kPatternData) {
        return false;
    }
    const std::size_t positions = (big_endian_16(file, kSongBytes) / kBytesPerPosition) & 0xFFU;
    if (positions >= kFirstOrderMarker) {
        return false;
    }
    Addresses addresses{};
    for (std::size_t position = 0; position < kOrderTableSize; ++position) {
        addresses[position] =
            static_cast<std::int32_t>(big_endian_32(file, kPatternAddresses + 4 * position));
    }
    RebuiltModule module(bytes);
    // At most 128 patterns: room for them all, so the module never moves.
    module.reserve(kPatternDataOffset + kOrderTableSize * kFourChannelPatternSize +
                   sample_bytes_of_records(file, kRecords));
    std::uint8_t* const head = put_module_head(module);
    if (head == nullptr) {
        return false;
    }
    std::memcpy(head, file.data, kTitleSize);
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        std::memcpy(head + kSampleHeadersOffset + sample * kSampleHeaderSize + kSampleNameSize,
                    file.data + kRecords + sample * kSampleRecordSize, kSampleRecordSize);
        sample_bytes += 2 * std::size_t{big_endian_16(file, kRecords + sample * kSampleRecordSize)};
    }
    head[kSongLengthOffset] = static_cast<std::uint8_t>(positions);
    head[kRestartOffset] = 0x7F;
    if (positions != 0) {
        number_patterns(addresses, positions, head + kOrderTableOffset);
    }
    const std::size_t patterns =
        std::size_t{*std::max_element(head + kOrderTableOffset,
                                      head + kOrderTableOffset + kOrderTableSize)} +
        1;
    std::uint8_t* const cells = module.extend(patterns * kFourChannelPatternSize);
    if (cells == nullptr || !read_patterns(file, patterns, cells)) {
        return false;
    }
    const std::int64_t from = static_cast<std::int32_t>(big_endian_32(file, kSampleDataAddress)) +
                              static_cast<std::int64_t>(kPatternData);
    // An address past the file's end is damage; data it cuts short is kept
    // as far as the file holds it.
    if (from < 0 || static_cast<std::uint64_t>(from) > file.size) {
        return false;
    }
    const auto start = static_cast<std::size_t>(from);
    return module.put_sample_data(file, start, sample_bytes);
}

}  // namespace

const FormatEntry kStartrekkerPacker = packed_mod_entry(
    is_startrekker_packer_module, kIsStartrekkerPacker, rebuild_startrekker_packer);

}  // namespace zrvn
