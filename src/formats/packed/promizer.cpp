/*
 * Recognises modules whose replay code matches a given version, then supplies the steps that turn
 * one back into a plain module. A caller with a PromizerLayout takes the song length, finds the
 * cell table, and puts the head, the patterns and the sample data in that order. The table must be
 * found before a PromizerPatterns can be made, since each pattern is only a run of numbers into
 * it. Patterns have no stored length, so each read returns the bytes it used and the caller steps
 * on by that much. Patterns must be read in file order, because the channels' last samples carry
 * over.
 */
#include "formats/packed/promizer.hpp"

#include <algorithm>
#include <cstring>

#include "formats/module_layout.hpp"
#include "formats/packed/cell_words.hpp"
#include "formats/probe_helpers.hpp"
#include "image/period_table.hpp"

namespace zrvn {

namespace {

constexpr std::uint8_t kReplayCodeStart[] = {0x60, 0x38, 0x60, 0x00, 0x00, 0xA0, 0x60, 0x00,
                                             0x01, 0x3E, 0x60, 0x00, 0x01, 0x0C, 0x48, 0xE7};
constexpr std::size_t kVersionByte = 21;
constexpr std::size_t kCodeMark = 36;
constexpr std::size_t kTestedWord = 4712;
// The furthest byte the probe reads lies just before this, at 4713, so one length test covers all
// its reads.
constexpr std::size_t kProbeEnd = kTestedWord + 2;

constexpr std::uint8_t kRestart = 0x7F;
constexpr std::size_t kCellNumberSize = 2;
constexpr std::size_t kRowNumbersSize = kStandardChannels * kCellNumberSize;
constexpr unsigned kPatternJump = 0x0B;
constexpr unsigned kPatternBreak = 0x0D;

// A cell's note moved from its sample's finetune row to the untuned one,
// where the period is in that row; left as it is where not.
std::uint32_t untuned_cell(std::uint32_t cell, unsigned period, unsigned finetune) {
    // The finetune indexes the table unchecked, so the caller must have tested it against
    // kFinetuneRows.
    const auto& row = kPeriodTable[finetune];
    for (std::size_t note = 0; note < row.size(); ++note) {
        if (row[note] == period) {
            // The word holds the cell's first byte lowest. The mask clears the period, the first
            // byte's low half and the second byte, and keeps the sample number, command and
            // parameter.
            return (cell & 0xFFFF00F0U) | kNoteIndexWords[note + 1];
        }
    }
    return cell;
}

}  // namespace

bool is_promizer_module(ModuleInFile& module, std::uint8_t version,
                        const std::array<std::uint8_t, 2>& mark) {
    const ModuleBytes head = module.reach(kProbeEnd);
    // The size test must stay first: the tests after it read fixed offsets and are skipped when
    // the head is too short.
    return head.size >= kProbeEnd &&
           std::memcmp(head.data, kReplayCodeStart, sizeof kReplayCodeStart) == 0 &&
           head.data[kVersionByte] == version && (big_endian_16(head, kTestedWord) & 0x03U) == 0 &&
           head.data[kCodeMark] == mark[0] && head.data[kCodeMark + 1] == mark[1];
}

int promizer_song_length(const ModuleBytes& file, const PromizerLayout& layout) {
    // The division rounds down: 512 gives 128 positions and passes, 516 gives 129 and is refused.
    // A field of 0 gives a song of no positions, which is no error here.
    const unsigned positions = big_endian_16(file, layout.song_length_field) /
                               static_cast<unsigned>(kPromizerBytesPerPosition);
    return positions > kPromizerPositions ? -1 : static_cast<int>(positions);
}

bool find_promizer_cell_table(const ModuleBytes& file, std::size_t pattern_data, std::size_t bytes,
                              PromizerCellTable& table) {
    // The data is read a number at a time, an odd last byte as a whole one.
    const std::size_t numbers = bytes / kCellNumberSize + bytes % kCellNumberSize;
    // Dividing the room left, rather than multiplying the count, keeps a huge size from
    // overflowing, and testing the start first keeps the subtraction from going below 0. Seven
    // bytes make 3 + 1 = 4 numbers, so 8 bytes must be there.
    if (pattern_data > file.size || numbers > (file.size - pattern_data) / kCellNumberSize) {
        return false;
    }
    unsigned highest = 0;
    const std::uint8_t* const end = file.data + pattern_data + numbers * kCellNumberSize;
    for (const std::uint8_t* number = file.data + pattern_data; number < end;
         number += kCellNumberSize) {
        highest = std::max(highest, (unsigned{number[0]} << 8) | number[1]);
    }
    const std::size_t at = pattern_data + numbers * kCellNumberSize;
    // Even with no numbers the count is 1, so a table that is found has a first cell, which the
    // readers use in place of a bad number.
    const std::size_t count = std::size_t{highest} + 1;
    if (count > (file.size - at) / kCellSize) {
        return false;
    }
    // The table points into the file's bytes and copies nothing, so those bytes must outlive it
    // and its reader.
    table = PromizerCellTable{file.data + at, count};
    return true;
}

PromizerPatterns::PromizerPatterns(const ModuleBytes& file, const PromizerLayout& layout,
                                   const PromizerCellTable& table)
    : table_(table) {
    // The records have no sample name in front, so the field stands that much earlier than in a
    // full sample header.
    constexpr std::size_t kFinetuneInRecord = kFinetuneInSampleHeader - kSampleNameSize;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        // Samples count from 1. Entry 0 stays 0, so a channel that has named no sample yet is read
        // as untuned.
        finetune_of_sample_[sample + 1] = static_cast<std::uint8_t>(byte_or_zero(
            file, layout.sample_records + sample * kSampleRecordSize + kFinetuneInRecord));
        untuned_ = untuned_ && finetune_of_sample_[sample + 1] == 0;
    }
}

// A command's bit in this mask ends the pattern after its row.
constexpr unsigned kEndingCommands = (1U << kPatternJump) | (1U << kPatternBreak);

// The same by a cell's b2, the command in its low half.
constexpr std::array<std::uint8_t, 256> make_ending_b2() {
    std::array<std::uint8_t, 256> ending{};
    for (unsigned b2 = 0; b2 < ending.size(); ++b2) {
        // For b2 0x2B the command is 0x0B, whose bit is set, giving 1; for 0x2C it is 0x0C, giving
        // 0.
        ending[b2] = static_cast<std::uint8_t>((kEndingCommands >> (b2 & 0x0FU)) & 1U);
    }
    return ending;
}

constexpr std::array<std::uint8_t, 256> kEndingB2 = make_ending_b2();

// A cell copied from the table by its number at `number`; what its
// command says of the pattern's end OR'd into `ending`.
inline void copy_cell(const std::uint8_t* cells, const std::uint8_t* number, std::uint8_t* out,
                      unsigned& ending) {
    // Bytes 01 02 make number 258, so the cell is at byte 1032 of the table. Nothing is tested
    // here: the caller must know that the number is in the table.
    const std::uint8_t* const cell =
        cells + kCellSize * ((std::size_t{number[0]} << 8) | number[1]);
    store_cell_word(out, load_cell_word(cell));
    ending |= kEndingB2[cell[2]];
}

constexpr std::size_t kLongestPattern = kRowsPerPattern * kRowNumbersSize;

std::size_t PromizerPatterns::read_untuned_before_table(const std::uint8_t* in,
                                                        std::uint8_t* out) const {
    const std::uint8_t* const start = in;
    const std::uint8_t* const cells = table_.cells;
    std::uint8_t* const end = out + kFourChannelPatternSize;
    unsigned ending = 0;
    // The end is tested between rows only, so the row with the break or jump is copied whole,
    // whichever channel holds it.
    while (out < end && ending == 0) {
        copy_cell(cells, in, out, ending);
        copy_cell(cells, in + kCellNumberSize, out + kCellSize, ending);
        copy_cell(cells, in + 2 * kCellNumberSize, out + 2 * kCellSize, ending);
        copy_cell(cells, in + 3 * kCellNumberSize, out + 3 * kCellSize, ending);
        in += kRowNumbersSize;
        out += kStandardChannels * kCellSize;
    }
    // The rows after a break or a jump are left empty.
    std::memset(out, 0, static_cast<std::size_t>(end - out));
    // At least one row is read, so this is not 0, which callers take as failure. A break in the
    // first row gives 8.
    return static_cast<std::size_t>(in - start);
}

std::size_t PromizerPatterns::read_untuned(const std::uint8_t* in, const std::uint8_t* end,
                                           std::uint8_t* out) {
    // Before the table, a whole number of numbers from the pattern data, every
    // number is one the table's count was found from. An odd address (the
    // depacker takes any) reads numbers across two of those.
    const std::ptrdiff_t ahead = table_.cells - in;
    // The difference is signed because a damaged file can lead the reader past the table's start,
    // and a negative distance must take the tested way below. So must a pattern near the table,
    // however short it turns out to be.
    if (ahead >= static_cast<std::ptrdiff_t>(kLongestPattern) &&
        ahead % static_cast<std::ptrdiff_t>(kCellNumberSize) == 0) {
        return read_untuned_before_table(in, out);
    }
    std::memset(out, 0, kFourChannelPatternSize);
    const std::uint8_t* const start = in;
    const std::uint8_t* const cells = table_.cells;
    const std::size_t count = table_.count;
    std::size_t damaged = 0;
    for (unsigned row = 0; row < kRowsPerPattern; ++row) {
        // The test is made for each row, not for a full pattern, since a pattern that breaks early
        // may rightly end close to the file's end.
        if (static_cast<std::size_t>(end - in) < kRowNumbersSize) {
            return 0;
        }
        unsigned ending = 0;
        for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
            const std::size_t number = (std::size_t{in[2 * channel]} << 8) | in[2 * channel + 1];
            damaged |= number >= count ? 1U : 0U;
            const std::uint32_t word = cell_word(cells + kCellSize * (number < count ? number : 0));
            put_cell_word(out + kCellSize * channel, word);
            // The shift brings the command's own bit to bit 0 and leaves other commands' bits
            // above it, so only bit 0 is tested after the row.
            ending |= kEndingCommands >> ((word >> 16) & 0x0FU);
        }
        in += kRowNumbersSize;
        out += kStandardChannels * kCellSize;
        if ((ending & 1U) != 0) {
            break;
        }
    }
    return damaged != 0 ? 0 : static_cast<std::size_t>(in - start);
}

std::size_t PromizerPatterns::read(const std::uint8_t* in, const std::uint8_t* end,
                                   std::uint8_t* out) {
    // The flag is settled in the constructor, so one reader keeps to one way throughout and
    // last_sample_ can't fall behind.
    if (untuned_) {
        return read_untuned(in, end, out);
    }
    std::memset(out, 0, kFourChannelPatternSize);
    const std::uint8_t* const start = in;
    const std::uint8_t* const cells = table_.cells;
    const std::size_t count = table_.count;
    // A number past the table or a finetune byte no tracker writes is
    // gathered and tested once; the table's first cell stands in meanwhile.
    unsigned damaged = 0;
    for (unsigned row = 0; row < kRowsPerPattern; ++row) {
        if (static_cast<std::size_t>(end - in) < kRowNumbersSize) {
            return 0;
        }
        bool ends_pattern = false;
        for (std::size_t channel = 0; channel < kStandardChannels; ++channel, in += 2) {
            const unsigned number = (unsigned{in[0]} << 8) | in[1];
            damaged |= number >= count ? 1U : 0U;
            const std::uint32_t word = cell_word(cells + kCellSize * (number < count ? number : 0));
            // The sample number is split over two bytes: cell 13 58 2C 04 loads as 0x042C5813,
            // giving sample 0x12, period 0x358 (856) and command 0x0C.
            const unsigned sample = (word & 0xF0U) | ((word >> 20) & 0x0FU);
            // A cell without a sample number plays on with the channel's last one, so its note is
            // looked up in that sample's finetune row.
            if (sample != 0) {
                last_sample_[channel] = sample;
            }
            const unsigned finetune = finetune_of_sample_[last_sample_[channel]];
            damaged |= finetune >= static_cast<unsigned>(kFinetuneRows) ? 1U : 0U;
            const unsigned period = ((word & 0x0FU) << 8) | ((word >> 8) & 0xFFU);
            // Row 0 needs no move and period 0 is no note. The range test keeps a damaged finetune
            // from indexing past the period table before the pattern is refused.
            const bool tuned =
                finetune != 0 && finetune < static_cast<unsigned>(kFinetuneRows) && period != 0;
            put_cell_word(out, tuned ? untuned_cell(word, period, finetune) : word);
            out += kCellSize;
            const unsigned command = (word >> 16) & 0x0FU;
            ends_pattern |= command == kPatternJump || command == kPatternBreak;
        }
        if (ends_pattern) {
            break;
        }
    }
    return damaged != 0 ? 0 : static_cast<std::size_t>(in - start);
}

bool put_promizer_head(const ModuleBytes& file, const PromizerLayout& layout, unsigned song_length,
                       const std::uint8_t* order, RebuiltModule& module) {
    // The parts go out in the module's own order and stop at the first that fails. The song length
    // fits its byte if it came from promizer_song_length, at most 128, and `order` must hold
    // kOrderTableSize bytes.
    return module.put_samples_from_records(file, layout.sample_records) &&
           module.put(static_cast<std::uint8_t>(song_length)) && module.put(kRestart) &&
           module.put(order, kOrderTableSize) && module.put_signature();
}

bool put_promizer_samples(const ModuleBytes& file, const PromizerLayout& layout,
                          RebuiltModule& module) {
    // The offset is a signed number: one before the file's start gives none.
    const auto offset = static_cast<std::int32_t>(big_endian_32(file, layout.sample_data_field));
    // The sum is made in 64 bits so that a negative offset gives a negative place instead of
    // wrapping: base 4456 with offset -5000 gives -544.
    const std::int64_t at = static_cast<std::int64_t>(layout.sample_data_base) + offset;
    const std::size_t sample_bytes = sample_bytes_of_records(file, layout.sample_records);
    if (at < 0 || static_cast<std::uint64_t>(at) > file.size) {
        // A start outside the file is accepted only when the records claim no sample data, as
        // nothing would be read from there.
        return sample_bytes == 0;
    }
    return module.put_sample_data(file, static_cast<std::size_t>(at), sample_bytes);
}

}  // namespace zrvn
