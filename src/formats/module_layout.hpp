#pragma once
// The MOD format's layouts, every offset and field named once: the
// 31-sample module, the 15-sample Soundtracker one, and how a layout lays
// its patterns. Telling which layout a file holds stands above this
// (module_format, format_rules); this stands on nothing.

#include <cstddef>
#include <cstdint>

namespace zrvn {

// A sample header, from its start.
constexpr std::size_t kSampleHeaderSize = 30;
constexpr std::size_t kSampleNameSize = 22;
constexpr std::size_t kLengthInSampleHeader = 22;  // big-endian, in words; after the name
constexpr std::size_t kFinetuneInSampleHeader = 24;
constexpr std::size_t kVolumeInSampleHeader = 25;
constexpr std::size_t kLoopStartInSampleHeader = 26;  // big-endian, in words
constexpr std::size_t kLoopLengthInSampleHeader = 28;

static_assert(kSampleNameSize == kLengthInSampleHeader);
static_assert(kLoopLengthInSampleHeader + 2 == kSampleHeaderSize);

// The 31-sample module, from its start.
constexpr std::size_t kTitleSize = 20;
constexpr std::size_t kSampleHeadersOffset = kTitleSize;
constexpr std::size_t kSampleCount = 31;
constexpr std::size_t kFinetuneOffset =
    kSampleHeadersOffset + kFinetuneInSampleHeader;  // sample 1's
constexpr std::size_t kSongLengthOffset = kSampleHeadersOffset + kSampleCount * kSampleHeaderSize;
constexpr std::size_t kRestartOffset = kSongLengthOffset + 1;
constexpr std::size_t kOrderTableOffset = kRestartOffset + 1;
constexpr std::size_t kOrderTableSize = 128;
constexpr std::size_t kSignatureOffset = kOrderTableOffset + kOrderTableSize;
constexpr std::size_t kSignatureSize = 4;
constexpr std::size_t kPatternDataOffset = kSignatureOffset + kSignatureSize;

// Digital Tracker (FA0x) writes four bytes after the signature.
constexpr std::size_t kDigitalTrackerPatternDataOffset = kPatternDataOffset + 4;

static_assert(kFinetuneOffset == 44);
static_assert(kSongLengthOffset == 950);
static_assert(952 + 128 + 4 == 1084 && kPatternDataOffset == 1084);

// Order-table entries from this value up are markers a tracker leaves after
// the song (0xFF above all), never pattern numbers.
constexpr int kFirstOrderMarker = 128;

// The 15-sample layout: the same sample headers, fewer of them, and the song
// length, restart byte, order table and patterns moved down to follow them.
constexpr std::size_t kSoundtrackerSampleCount = 15;
constexpr std::size_t kSoundtrackerSongLengthOffset =
    kSampleHeadersOffset + kSoundtrackerSampleCount * kSampleHeaderSize;
constexpr std::size_t kSoundtrackerRestartOffset = kSoundtrackerSongLengthOffset + 1;
constexpr std::size_t kSoundtrackerOrderTableOffset = kSoundtrackerRestartOffset + 1;
constexpr std::size_t kSoundtrackerPatternDataOffset =
    kSoundtrackerOrderTableOffset + kOrderTableSize;

static_assert(kSoundtrackerSongLengthOffset == 470);
static_assert(kSoundtrackerOrderTableOffset == 472);
static_assert(kSoundtrackerPatternDataOffset == 600);

// Pattern data: 64 rows a pattern, a row of one 4-byte cell per channel.
constexpr int kRowsPerPattern = 64;
constexpr std::size_t kCellSize = 4;
constexpr int kStandardChannels = 4;  // M.K. and every module without a signature

// Where a module keeps its order table and cells, and how its rows are laid.
// Offsets count from the module's start.
struct ModuleLayout {
    int channels;  // channels a pattern row holds, 1..99
    bool split;    // FLT8, EXO8, FLTM: each 8-channel pattern is two 4-channel blocks
    std::size_t order_table_offset;
    std::size_t pattern_data_offset;
};

constexpr ModuleLayout kStandardLayout{kStandardChannels, false, kOrderTableOffset,
                                       kPatternDataOffset};
constexpr ModuleLayout kSoundtrackerLayout{kStandardChannels, false, kSoundtrackerOrderTableOffset,
                                           kSoundtrackerPatternDataOffset};

// Bytes from one row's first cell to the next row's. A split pattern's
// first block holds channels 1-4 alone, the second block the others.
constexpr std::size_t stored_row_size(const ModuleLayout& layout) {
    return kCellSize * static_cast<std::size_t>(layout.split ? kStandardChannels : layout.channels);
}

// Bytes from one pattern's first cell to the next pattern's.
constexpr std::size_t stored_pattern_size(const ModuleLayout& layout) {
    return std::size_t{kRowsPerPattern} * kCellSize * static_cast<std::size_t>(layout.channels);
}

static_assert(stored_pattern_size(kStandardLayout) == 1024);

// Sample headers before the song: 15 in the Soundtracker layout, 31 in
// every other.
constexpr std::size_t sample_count(const ModuleLayout& layout) {
    return layout.order_table_offset == kSoundtrackerOrderTableOffset ? kSoundtrackerSampleCount
                                                                      : kSampleCount;
}

static_assert(sample_count(kSoundtrackerLayout) == 15 && sample_count(kStandardLayout) == 31);
static_assert(stored_pattern_size(ModuleLayout{8, true, 0, 0}) == 2048);

}  // namespace zrvn
