#include "formats/packed/module_protector_no_id.hpp"

#include "bytes/module_bytes.hpp"
#include "formats/packed/cell_words.hpp"
#include "formats/packed/module_protector.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// 31 records of 8 bytes (a MOD sample header's fields after the name), the
// song length, the restart byte and the order table; the cells are tested
// from 378, whether or not the packer's four zero bytes come first.
constexpr std::size_t kRecordSize = 8;
constexpr std::size_t kFinetuneInRecord = 2;
constexpr std::size_t kLoopStartInRecord = 4;
constexpr std::size_t kLoopLengthInRecord = 6;
constexpr std::size_t kSongOffset = kSampleCount * kRecordSize;
constexpr std::size_t kOrderOffset = kSongOffset + 2;
constexpr std::size_t kPatternsOffset = kOrderOffset + kOrderTableSize;
constexpr unsigned kLongestSong = 0x7F;
constexpr unsigned kHighestPattern = 0x7F;
// Order entries past the song's end and three more are zero.
constexpr unsigned kEntriesPastTheSong = 3;
// No cell's b0 is above 19 (sample numbers to 31, periods to 0x3FF) but
// 74, which a known module holds; no period is below 0x71.
constexpr unsigned kHighestCellByte0 = 19;
constexpr unsigned kKnownOddByte0 = 74;
constexpr unsigned kLowestPeriod = 0x71;

static_assert(kSongOffset == 248 && kPatternsOffset == 378);

// A record no tracker writes, lengths in bytes: a loop past the sample's
// end (a loop of one word, or a word's slack), a loop start with a loop of
// one word or none, a sample with no loop length, a finetune out of range.
bool is_odd_record(const std::uint8_t* record) {
    const unsigned length = 2 * big_endian_16(record);
    const unsigned start = 2 * big_endian_16(record + kLoopStartInRecord);
    const unsigned loop = 2 * big_endian_16(record + kLoopLengthInRecord);
    return record[kFinetuneInRecord] > kHighestFinetuneByte ||
           (loop != 2 && start + loop > length) || loop > length + 2 || (start != 0 && loop <= 2) ||
           (length != 0 && loop == 0) || start + loop > length + 2;
}

bool is_module_protector_no_id_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kPatternsOffset);
    if (head.size < kPatternsOffset) {
        return false;
    }
    const unsigned length = head.data[kSongOffset];
    if (length == 0 || length > kLongestSong) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t record = 0; record < kSongOffset; record += kRecordSize) {
        if (is_odd_record(head.data + record)) {
            return false;
        }
        sample_bytes += 2 * std::size_t{big_endian_16(head.data + record)};
    }
    if (sample_bytes <= 2) {
        return false;
    }
    unsigned highest = 0;
    for (std::size_t entry = 0; entry < kOrderTableSize; ++entry) {
        const unsigned pattern = head.data[kOrderOffset + entry];
        if (pattern > kHighestPattern || (entry > length + kEntriesPastTheSong && pattern != 0)) {
            return false;
        }
        highest = pattern > highest ? pattern : highest;
    }
    const std::size_t end = kPatternsOffset + kFourChannelPatternSize * (std::size_t{highest} + 1);
    const ModuleBytes cells = module.reach_whole(end);
    if (cells.size < end) {
        return false;
    }
    // A word a cell, b0 lowest, the tests gathered over the cells: a loop
    // the compiler runs several cells a step. A b0 above 19 carries into
    // bits 5 to 8 once 12 is added; only then is 74 looked for, cell by
    // cell.
    std::uint32_t odd = 0;
    std::uint32_t high = 0;
    for (std::size_t at = kPatternsOffset; at < end; at += kCellSize) {
        const std::uint32_t word = load_cell_word(cells.data + at);
        // The period moved up a byte: b0's low half above b1, in place.
        const std::uint32_t period_byte_up = ((word & 0x0FU) << 16) | (word & 0xFF00U);
        high |= (word & 0xFFU) + (0x1FU - kHighestCellByte0);
        odd |= static_cast<std::uint32_t>(period_byte_up - 0x100U < (kLowestPeriod - 1) << 8);
    }
    for (std::size_t at = kPatternsOffset; (high & 0x1E0U) != 0 && at < end; at += kCellSize) {
        odd |= static_cast<std::uint32_t>(cells.data[at] > kHighestCellByte0 &&
                                          cells.data[at] != kKnownOddByte0);
    }
    return odd == 0;
}

bool rebuild_module_protector_no_id(const ModuleBytes& file, UnpackedBytes& bytes) {
    return rebuild_module_protector_from(file, bytes, 0);
}

}  // namespace

const FormatEntry kModuleProtectorNoId = packed_mod_entry(
    is_module_protector_no_id_module, kIsModuleProtector, rebuild_module_protector_no_id);

}  // namespace zrvn
