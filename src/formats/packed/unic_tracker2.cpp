#include "formats/packed/unic_tracker2.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/packed/module_head.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// A sample header: the name, a finetune word, the length in words, a
// byte unused, the volume, the loop's start and length.
constexpr std::size_t kHeaderSize = 30;
constexpr std::size_t kNameSize = 20;
constexpr std::size_t kFinetuneWord = 20;
constexpr std::size_t kLengthWord = 22;
constexpr std::size_t kVolumeByte = 25;
constexpr std::size_t kLoopStartWord = 26;
constexpr std::size_t kLoopLengthWord = 28;
constexpr std::size_t kSongLength = kSampleCount * kHeaderSize;
constexpr std::size_t kOrderTable = kSongLength + 2;
constexpr std::size_t kPatternData = kOrderTable + kOrderTableSize;
constexpr std::size_t kPackedCellSize = 3;
constexpr std::size_t kPatternSize = kCellsPerFourChannelPattern * kPackedCellSize;
static_assert(kSongLength == 930 && kPatternData == 1060);
// A 32-bit word here that is zero marks another format; it is not read.
constexpr std::size_t kMarkWord = kSignatureOffset;
// Entries past the song's end and the next are zero. A song of 127
// positions leaves none to test: the depacker's test then reads the file
// on past the table for a zero it ends at, and finds pattern data.
constexpr unsigned kLongestSong = 126;
constexpr unsigned kHighestNote = 0x24;
constexpr unsigned kHighestFirstByte = 0x74;
constexpr unsigned kPatternBreak = 0x0D;

struct SampleScan {
    unsigned bytes = 0;
    unsigned last = 0;  // the last sample that holds data
};

bool are_sample_headers(const ModuleBytes& head, SampleScan& scan) {
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t at = sample * kHeaderSize;
        const unsigned size = 2 * big_endian_16(head, at + kLengthWord);
        const unsigned start = 2 * big_endian_16(head, at + kLoopStartWord);
        const unsigned loop = 2 * big_endian_16(head, at + kLoopLengthWord);
        const unsigned volume = head.data[at + kVolumeByte];
        const bool blank = size == 0;
        if (size + 2 < start + loop || size >= 2 * kWordLimit || start >= 2 * kWordLimit ||
            loop >= 2 * kWordLimit || volume > kLoudestVolume ||
            (blank && (volume != 0 || big_endian_16(head, at + kFinetuneWord) != 0))) {
            return false;
        }
        scan.bytes += size;
        scan.last = blank ? scan.last : static_cast<unsigned>(sample + 1);
    }
    return scan.bytes > 2;
}

// The highest parameter the test takes by command: 0x40 for a volume or a
// pattern break, 0x7F for a position jump.
constexpr std::array<std::uint8_t, 16> kHighestParameter = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x40, 0x40, 0xFF, 0xFF};

// The test of a cell reads the sample's low bits from the parameter's
// high half, where the depacker reads them from the command byte's.
bool are_cells(const std::uint8_t* cell, std::size_t count, unsigned last_sample) {
    unsigned bad = 0;
    for (const std::uint8_t* const end = cell + count * kPackedCellSize; cell < end;
         cell += kPackedCellSize) {
        const unsigned note = cell[0];
        const unsigned parameter = cell[2];
        const unsigned sample = ((note >> 2) & 0x30U) | (parameter >> 4);
        bad |= static_cast<unsigned>(note > kHighestFirstByte) |
               static_cast<unsigned>((note & 0x3FU) > kHighestNote) |
               static_cast<unsigned>(parameter > kHighestParameter[cell[1] & 0x0FU]) |
               static_cast<unsigned>(sample > last_sample);
    }
    return bad == 0;
}

bool is_unic_tracker2_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kPatternDataOffset);
    if (head.size < kPatternDataOffset) {
        return false;
    }
    const unsigned song_length = head.data[kSongLength];
    if (song_length == 0 || song_length > kLongestSong || big_endian_32(head, kMarkWord) == 0) {
        return false;
    }
    unsigned highest = 0;
    for (std::size_t entry = 0; entry < kOrderTableSize; ++entry) {
        const unsigned pattern = head.data[kOrderTable + entry];
        if ((entry < song_length && pattern >= kFirstOrderMarker) ||
            (entry >= song_length + 2 && pattern != 0)) {
            return false;
        }
        highest = entry < song_length ? std::max(highest, pattern) : highest;
    }
    SampleScan samples;
    if (!are_sample_headers(head, samples)) {
        return false;
    }
    const std::size_t cells = (std::size_t{highest} + 1) * kCellsPerFourChannelPattern;
    const std::size_t end = kPatternData + cells * kPackedCellSize + 2;
    const ModuleBytes bytes = module.reach(end);
    return bytes.size >= end && are_cells(bytes.data + kPatternData, cells, samples.last);
}

// The finetune word, as the depacker reads it: the low byte's distance
// below 16 (below 256 where the high byte is set).
unsigned finetune_of(unsigned word) {
    if (word == 0) {
        return 0;
    }
    return ((word < 0x100 ? 0x10U : 0x100U) - (word & 0xFFU)) & 0xFFU;
}

void put_headers(const ModuleBytes& file, std::uint8_t* head) {
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t at = sample * kHeaderSize;
        std::memcpy(head + kSampleHeadersOffset + sample * kSampleHeaderSize, file.data + at,
                    kNameSize);
        const unsigned length = big_endian_16(file, at + kLengthWord);
        unsigned start = big_endian_16(file, at + kLoopStartWord);
        const unsigned loop = big_endian_16(file, at + kLoopLengthWord);
        // A start that fits doubled is taken for one in bytes' halves.
        if (start != 0 && 2 * start + loop <= length) {
            start *= 2;
        }
        put_header_fields(head, sample,
                          HeaderFields{length, finetune_of(big_endian_16(file, at + kFinetuneWord)),
                                       file.data[at + kVolumeByte], start, loop});
    }
}

// A pattern break's row is stored in binary, a MOD's in decimal digits.
constexpr unsigned decimal_digits(unsigned row) {
    return ((row / 10 * 16) + row % 10) & 0xFFU;
}

// A cell: b0 the sample's bit 4 in bit 6 and the note index, b1 the
// sample's low bits and the command, b2 the parameter.
bool rebuild_unic_tracker2(const ModuleBytes& file, UnpackedBytes& bytes) {
    if (file.size < kPatternData) {
        return false;
    }
    // The depacker counts the patterns in a byte: 256 of them are none.
    const std::size_t patterns = (highest_order_entry(file.data + kOrderTable) + 1) & 0xFFU;
    const std::size_t cells_end = kPatternData + patterns * kPatternSize;
    if (cells_end > file.size) {
        return false;
    }
    SampleScan samples;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        samples.bytes += 2 * big_endian_16(file, sample * kHeaderSize + kLengthWord);
    }
    RebuiltModule module(bytes);
    module.reserve(kPatternDataOffset + patterns * kFourChannelPatternSize + samples.bytes);
    std::uint8_t* const head = put_module_head(module);
    if (head == nullptr) {
        return false;
    }
    put_headers(file, head);
    head[kSongLengthOffset] = file.data[kSongLength];
    head[kRestartOffset] = 0x7F;
    std::memcpy(head + kOrderTableOffset, file.data + kOrderTable, kOrderTableSize);
    std::uint8_t* out = module.extend(patterns * kFourChannelPatternSize);
    if (out == nullptr) {
        return false;
    }
    unsigned past_the_row = 0;
    const std::uint8_t* const end = file.data + cells_end;
    for (const std::uint8_t* cell = file.data + kPatternData; cell < end;
         cell += kPackedCellSize, out += kCellSize) {
        const unsigned note = cell[0] & 0x3FU;
        past_the_row |= note >= kNoteIndices ? 1U : 0U;
        const unsigned parameter =
            (cell[1] & 0x0FU) == kPatternBreak ? decimal_digits(cell[2]) : cell[2];
        put_cell_word(out, kNoteIndexWords[note] | ((cell[0] & 0x40U) >> 2) |
                               (std::uint32_t{cell[1]} << 16) | (std::uint32_t{parameter} << 24));
    }
    return past_the_row == 0 && module.put_sample_data(file, cells_end, samples.bytes);
}

}  // namespace

const FormatEntry kUnicTracker2 =
    packed_mod_entry(is_unic_tracker2_module, kIsUnicTracker2, rebuild_unic_tracker2);

}  // namespace zrvn
