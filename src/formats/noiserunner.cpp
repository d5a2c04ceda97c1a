#include "formats/noiserunner.hpp"

#include <algorithm>
#include <cstdint>

#include "bytes/byte_order.hpp"
#include "formats/mod.hpp"
#include "formats/probe_helpers.hpp"
#include "formats/tracker_reading.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// 31 sample headers of 16 bytes from the file's start.
constexpr std::size_t kNoiseRunnerHeaderSize = 16;
constexpr std::size_t kNoiseRunnerVolume = 0;       // big-endian 16-bit
constexpr std::size_t kNoiseRunnerAddress = 2;      // big-endian 32-bit
constexpr std::size_t kNoiseRunnerLength = 6;       // in words
constexpr std::size_t kNoiseRunnerLoopAddress = 8;  // big-endian 32-bit
constexpr std::size_t kNoiseRunnerLoopLength = 12;  // in words
constexpr std::size_t kNoiseRunnerFinetune = 14;    // signed 16-bit, -72 a step
constexpr int kFinetuneStep = 72;
static_assert(kNoiseRunnerFinetune + 2 == kNoiseRunnerHeaderSize);
// Patterns of 4-byte cells from 1084, as a MOD's.

// The probe ----------------------------------------------------------------

constexpr std::uint32_t kHighestSampleAddress = 0x1FFFFF;
constexpr int kLowestFinetune = -1080;
constexpr unsigned kFewestNoiseRunnerWords = 32;
constexpr unsigned kHighestNoiseRunnerPattern = 63;
constexpr unsigned kHighestNoiseRunnerEffect = 72;

bool is_noiserunner_header(const ModuleBytes& head, std::size_t sample, std::size_t& words) {
    const std::size_t offset = kNoiseRunnerHeaderSize * sample;
    const unsigned volume = big_endian_16(head, offset + kNoiseRunnerVolume);
    const std::uint32_t address = big_endian_32(head, offset + kNoiseRunnerAddress);
    const unsigned length = big_endian_16(head, offset + kNoiseRunnerLength);
    const std::uint32_t loop_address = big_endian_32(head, offset + kNoiseRunnerLoopAddress);
    const unsigned loop_length = big_endian_16(head, offset + kNoiseRunnerLoopLength);
    const int finetune = signed_16(big_endian_16(head, offset + kNoiseRunnerFinetune));
    if (volume > kLoudestVolume || address > kHighestSampleAddress || address % 2 != 0 ||
        (finetune < 0 && (finetune < kLowestFinetune || finetune % kFinetuneStep != 0))) {
        return false;
    }
    words += length;
    if (length == 0) {
        return loop_address == address && loop_length == 1;
    }
    const FileOffset bytes = 2 * FileOffset{length};
    const FileOffset loop = FileOffset{loop_address} - FileOffset{address};
    return length < kWordLimit && loop >= 0 && loop < bytes &&
           loop + 2 * FileOffset{loop_length} <= bytes;
}

// The patterns a NoiseRunner song names, 0 for an order table it does not
// write: the song's entries, and zeros after them.
std::size_t noiserunner_patterns(const ModuleBytes& head) {
    return patterns_named(head, [](std::size_t entry, unsigned song_length, unsigned pattern) {
        return entry < song_length ? pattern <= kHighestNoiseRunnerPattern : pattern == 0;
    });
}

// Every cell of the patterns, which `bytes` holds whole: b0 a multiple of 4
// below 0x40, b2 even and at most 72, b3 a multiple of 8. The bits no cell
// may have are gathered by OR, and the largest b2 kept: no branch a cell.
bool are_noiserunner_cells(const ModuleBytes& bytes, std::size_t patterns) {
    unsigned stray = 0;
    unsigned highest = 0;
    const std::uint8_t* const cells = bytes.data + kPatternDataOffset;
    for (std::size_t cell = 0; cell < patterns * kCellsPerFourChannelPattern; ++cell) {
        const std::uint8_t* at = cells + kCellSize * cell;
        stray |= (at[0] & 0xC3U) | (at[2] & 0x01U) | (at[3] & 0x07U);
        highest = std::max<unsigned>(highest, at[2]);
    }
    return stray == 0 && highest <= kHighestNoiseRunnerEffect;
}

bool is_noiserunner_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kPatternDataOffset);
    if (head.size < kPatternDataOffset) {
        return false;
    }
    std::size_t words = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        if (!is_noiserunner_header(head, sample, words)) {
            return false;
        }
    }
    const std::size_t patterns = noiserunner_patterns(head);
    const std::size_t end = kPatternDataOffset + kFourChannelPatternSize * patterns;
    if (words < kFewestNoiseRunnerWords || patterns == 0 || !module.holds(end + 2 * words)) {
        return false;
    }
    const ModuleBytes bytes = module.reach(end);
    return bytes.size == end && are_noiserunner_cells(bytes, patterns);
}

// The reader ---------------------------------------------------------------

// The effect code, a multiple of 4: 0 stands for tone portamento (3), 0x0C
// for none (0), any other for a quarter of it.
constexpr unsigned kNoiseRunnerNoEffect = 0x0C;
constexpr int noiserunner_command(unsigned code) {
    constexpr int kTonePortamento = 3;
    return code == 0                      ? kTonePortamento
           : code == kNoiseRunnerNoEffect ? 0
                                          : static_cast<int>(code / 4);
}

// b0 the effect code, b1 its parameter, b2 twice the note number, b3 eight
// times the sample.
constexpr ImageCell noiserunner_cell(unsigned b0, unsigned b1, unsigned b2, unsigned b3) {
    const std::uint8_t entry = kNotesFromC1[b2 >> 1];
    return ImageCell{static_cast<std::uint8_t>(entry & kCellNoteBits),
                     static_cast<std::uint8_t>(b3 >> 3),
                     static_cast<std::uint8_t>(note_fate(entry) |
                                               effect_fate(b0 != kNoiseRunnerNoEffect || b1 != 0))};
}

struct NoiseRunnerCells {
    static constexpr std::size_t kCell = kCellSize;
    [[nodiscard]] ImageCell operator()(const std::uint8_t* cell) const {
        return noiserunner_cell(cell[0], cell[1], cell[2], cell[3]);
    }
};

constexpr auto noiserunner_cells_end = pattern_cells_end<kCellSize>;

CellAccount account_noiserunner_cell(const ModuleBytes& module, const FormatReading& reading,
                                     int pattern, int row, int channel) {
    unsigned b[4];
    if (!read_pattern_cell(module, reading, kCellSize, pattern, row, channel, b)) {
        return kPastTheEnd;
    }
    const unsigned number = b[2] / 2;
    return account_of(noiserunner_cell(b[0], b[1], b[2], b[3]),
                      number == 0 ? 0 : note_number_period(static_cast<int>(number)),
                      noiserunner_command(b[0]), static_cast<int>(b[1]));
}

void convert_noiserunner_pattern(const ModuleBytes& module, const FormatReading& reading,
                                 int pattern, std::uint8_t* out, CellLosses& losses) {
    convert_whole_or_cut_pattern<NoiseRunnerCells>(account_noiserunner_cell, module, reading,
                                                   pattern, out, losses);
}

ModSampleHeader noiserunner_header(const ModuleBytes& module, std::size_t sample) {
    const std::size_t at = kNoiseRunnerHeaderSize * sample;
    ModSampleHeader header{};
    put_big_endian_16(&header[kLengthInSampleHeader],
                      big_endian_16(module, at + kNoiseRunnerLength));
    const int finetune = signed_16(big_endian_16(module, at + kNoiseRunnerFinetune));
    header[kFinetuneInSampleHeader] =
        finetune < 0 && finetune % kFinetuneStep == 0
            ? static_cast<std::uint8_t>((-finetune / kFinetuneStep) & 0x0F)
            : 0;
    header[kVolumeInSampleHeader] = static_cast<std::uint8_t>(
        std::min(big_endian_16(module, at + kNoiseRunnerVolume), kLoudestVolume));
    // The loop's start is where its address lies past the sample's, in bytes.
    const unsigned loop_length = big_endian_16(module, at + kNoiseRunnerLoopLength);
    const std::uint32_t address = big_endian_32(module, at + kNoiseRunnerAddress);
    const std::uint32_t loop = big_endian_32(module, at + kNoiseRunnerLoopAddress);
    const bool looped = loop_length > 1 && loop >= address;
    put_big_endian_16(&header[kLoopStartInSampleHeader], looped ? (loop - address) / 2 : 0U);
    put_big_endian_16(&header[kLoopLengthInSampleHeader], looped ? loop_length : 1U);
    return header;
}

// The sample data follows the patterns the order table names; the player
// steps over a sample of one word.
ModSamples noiserunner_samples(const ModuleBytes& module, const FormatReading& reading) {
    return samples_of(module, noiserunner_header,
                      noiserunner_cells_end(module, reading, reading.top));
}

}  // namespace

const FormatEntry kNoiseRunner{kTriedAfterMk,
                               is_noiserunner_module,
                               kStandardLayout,
                               kIsNoiseRunner,
                               false,
                               false,
                               false,
                               tracker_head_size,
                               read_pattern_format,
                               noiserunner_cells_end,
                               account_noiserunner_cell,
                               convert_noiserunner_pattern,
                               read_mod_song,
                               mod_position_pattern,
                               noiserunner_samples};

}  // namespace zrvn
