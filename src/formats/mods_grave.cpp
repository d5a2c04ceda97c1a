#include "formats/mods_grave.hpp"

#include <algorithm>

#include "formats/mod.hpp"
#include "formats/probe_helpers.hpp"

namespace zrvn {

namespace {

constexpr std::size_t kEightChannelPatternSize = 2 * kFourChannelPatternSize;
// Pattern data holds few cells with sample bits above 31; sample data many.
constexpr int kMostHighSampleCells = 16;

// The largest order entry before the first marker: where Mod's Grave's size
// says its patterns end.
unsigned largest_entry_before_a_marker(const ModuleBytes& head) {
    unsigned largest = 0;
    for (std::size_t entry = 0; entry < kOrderTableSize; ++entry) {
        const unsigned pattern = byte_or_zero(head, kOrderTableOffset + entry);
        if (pattern >= kFirstOrderMarker) {
            break;
        }
        largest = std::max(largest, pattern);
    }
    return largest;
}

bool is_mods_grave_module(ModuleInFile& module) {
    const FileOffset size = module.size();
    const ModuleBytes head = module.reach(kPatternDataOffset);
    if (size < 0 || head.size < kPatternDataOffset) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const SampleHeader header = sample_header_at(head, sample_header_offset(sample));
        if (header.finetune != 0 || (header.length != 0 && header.volume != kLoudestVolume)) {
            return false;
        }
        sample_bytes += 2 * std::size_t{header.length};
    }
    if (byte_or_zero(head, kRestartOffset) != 0 || sample_bytes == 0) {
        return false;
    }
    const std::size_t patterns = largest_entry_before_a_marker(head) + 1;
    // Players tell this layout by its size, its lowest bit cleared.
    if ((size & ~FileOffset{1}) !=
        static_cast<FileOffset>(kPatternDataOffset + kEightChannelPatternSize * patterns +
                                sample_bytes)) {
        return false;
    }
    // Where a four-channel module of that size would keep its next pattern
    // or its samples, an eight-channel one keeps pattern data.
    const std::size_t block = kPatternDataOffset + kFourChannelPatternSize * patterns;
    const ModuleBytes bytes = module.reach(block + kFourChannelPatternSize);
    return cells_with_high_bits(bytes, block, kCellsPerFourChannelPattern, 0xE0) <=
           kMostHighSampleCells;
}

constexpr ModuleLayout kEightChannelLayout{8, false, kOrderTableOffset, kPatternDataOffset};

}  // namespace

const FormatEntry kModsGrave =
    mod_layout_entry(kTriedAfterMk, is_mods_grave_module, kEightChannelLayout);

}  // namespace zrvn
