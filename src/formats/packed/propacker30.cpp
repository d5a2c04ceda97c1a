#include "formats/packed/propacker30.hpp"

#include "bytes/module_bytes.hpp"
#include "formats/packed/cell_words.hpp"
#include "formats/packed/propacker21.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// A track's word is four times the cell's number; the table's size is at
// most 0xFFFF bytes.
constexpr unsigned kReferenceShift = 2;
constexpr unsigned kReferenceLowBits = (1U << kReferenceShift) - 1;
constexpr std::uint32_t kLargestTable = 0xFFFF;
constexpr std::size_t kTableSizeField = 4;

// The commands whose parameters the probe bounds, and the sample number's
// high half: no more than 1.
constexpr unsigned kPositionJump = 0x0B;
constexpr unsigned kSetVolume = 0x0C;
constexpr unsigned kPatternBreak = 0x0D;
constexpr unsigned kHighestJump = 0x7F;
constexpr unsigned kLoudestSetVolume = 0x41;
constexpr unsigned kLatestBreak = 0x64;  // row 64 in decimal digits
constexpr unsigned kHighestDigit = 9;
constexpr unsigned kHighestSampleHalf = 0x10;

// A cell no tracker writes: a set volume above 0x41, a break past row 64
// or not in decimal digits, a jump past position 127, a sample above 31.
// A word a cell, b0 lowest, 1 for such a cell: no branch, so that the
// compiler runs several cells a step.
inline std::uint32_t is_odd_cell(std::uint32_t cell) {
    const std::uint32_t command = (cell >> 16) & 0x0FU;
    const std::uint32_t parameter = cell >> 24;
    const auto is = [](bool test) { return static_cast<std::uint32_t>(test); };
    return (is(command == kSetVolume) & is(parameter > kLoudestSetVolume)) |
           (is(command == kPatternBreak) &
            (is(parameter > kLatestBreak) | is((parameter & 0x0FU) > kHighestDigit))) |
           (is(command == kPositionJump) & is(parameter > kHighestJump)) |
           is((cell & 0xF0U) > kHighestSampleHalf);
}

bool is_propacker30_module(ModuleInFile& module) {
    ModuleBytes head{};
    std::size_t table_size_at = 0;
    if (!reach_propacker_table_size(module, head, table_size_at)) {
        return false;
    }
    const TrackWords words =
        summarize_track_words(head.data + kProPackerTracks, (table_size_at - kProPackerTracks) / 2);
    const unsigned highest = words.highest;
    const unsigned low_bits = words.bits;
    const std::uint32_t table_size = big_endian_32(head.data + table_size_at);
    if ((low_bits & kReferenceLowBits) != 0 || table_size > kLargestTable ||
        table_size != kCellSize * ((highest >> kReferenceShift) + 1)) {
        return false;
    }
    const std::size_t table = table_size_at + kTableSizeField;
    const std::size_t end = table + table_size;
    const ModuleBytes cells = module.reach_whole(end);
    if (cells.size < end) {
        return false;
    }
    std::uint32_t odd = 0;
    for (std::size_t cell = table; cell < end; cell += kCellSize) {
        odd |= is_odd_cell(load_cell_word(cells.data + cell));
    }
    return odd == 0;
}

bool rebuild_propacker30(const ModuleBytes& file, UnpackedBytes& bytes) {
    return rebuild_propacker_from_table(file, bytes, kReferenceShift);
}

}  // namespace

const FormatEntry kProPacker30 =
    packed_mod_entry(is_propacker30_module, kIsProPacker30, rebuild_propacker30);

}  // namespace zrvn
