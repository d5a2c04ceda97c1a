#pragma once
// The MOD format's layouts, every offset and field named once, and which of
// them a module has, told from its first 1084 bytes: the signature at 1080,
// the magics of other formats at fixed places, and the old 15-sample
// Soundtracker layout, which has no signature at all.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zrvn {

// A sample header, from its start.
constexpr long kSampleHeaderSize = 30;
constexpr long kLengthInSampleHeader = 22;  // big-endian, in words; after the name
constexpr long kFinetuneInSampleHeader = 24;
constexpr long kVolumeInSampleHeader = 25;

// The 31-sample module, from its start.
constexpr long kSampleHeadersOffset = 20;  // after the title
constexpr long kSampleCount = 31;
constexpr long kFinetuneOffset = kSampleHeadersOffset + kFinetuneInSampleHeader;  // sample 1's
constexpr long kSongLengthOffset = kSampleHeadersOffset + kSampleCount * kSampleHeaderSize;
constexpr long kRestartOffset = kSongLengthOffset + 1;
constexpr long kOrderTableOffset = kRestartOffset + 1;
constexpr long kOrderTableSize = 128;
constexpr long kSignatureOffset = kOrderTableOffset + kOrderTableSize;
constexpr long kSignatureSize = 4;
constexpr long kPatternDataOffset = kSignatureOffset + kSignatureSize;

static_assert(kFinetuneOffset == 44);
static_assert(kSongLengthOffset == 950);
static_assert(952 + 128 + 4 == 1084 && kPatternDataOffset == 1084);

// The 15-sample layout: the same sample headers, fewer of them, and the song
// length, restart byte, order table and patterns moved down to follow them.
constexpr long kSoundtrackerSampleCount = 15;
constexpr long kSoundtrackerSongLengthOffset =
    kSampleHeadersOffset + kSoundtrackerSampleCount * kSampleHeaderSize;
constexpr long kSoundtrackerRestartOffset = kSoundtrackerSongLengthOffset + 1;
constexpr long kSoundtrackerOrderTableOffset = kSoundtrackerRestartOffset + 1;
constexpr long kSoundtrackerPatternDataOffset = kSoundtrackerOrderTableOffset + kOrderTableSize;

static_assert(kSoundtrackerSongLengthOffset == 470);
static_assert(kSoundtrackerOrderTableOffset == 472);
static_assert(kSoundtrackerPatternDataOffset == 600);

// Pattern data: 64 rows a pattern, a row of one 4-byte cell per channel.
constexpr int kRowsPerPattern = 64;
constexpr long kCellSize = 4;
constexpr int kStandardChannels = 4;  // M.K. and every module without a signature

// Everything identification looks at lies in the 31-sample header.
constexpr long kIdentificationSize = kPatternDataOffset;

// Where a module keeps its order table and cells, and how its rows are laid.
struct ModuleLayout {
    int channels;  // channels a pattern row holds, 1..99
    bool split;    // FLT8, EXO8: each 8-channel pattern is two 4-channel blocks
    long order_table_offset;
    long pattern_data_offset;
};

constexpr ModuleLayout kStandardLayout{kStandardChannels, false, kOrderTableOffset,
                                       kPatternDataOffset};
constexpr ModuleLayout kSoundtrackerLayout{kStandardChannels, false, kSoundtrackerOrderTableOffset,
                                           kSoundtrackerPatternDataOffset};

// Bytes from one row's first cell to the next row's. A split pattern's
// first block holds channels 1-4 alone, the second block the others.
constexpr long stored_row_size(const ModuleLayout& layout) {
    return kCellSize * (layout.split ? kStandardChannels : layout.channels);
}

// Bytes from one pattern's first cell to the next pattern's.
constexpr long stored_pattern_size(const ModuleLayout& layout) {
    return kRowsPerPattern * kCellSize * layout.channels;
}

static_assert(stored_pattern_size(kStandardLayout) == 1024);
static_assert(stored_pattern_size(ModuleLayout{8, true, 0, 0}) == 2048);

// The module's bytes as read, from its start: as far as the file goes or the
// layout needs, whichever ends first.
struct ModuleBytes {
    const std::uint8_t* data;
    std::size_t size;
};

// One byte of the module: 0..255, or -1 past the bytes read, that is at or
// past the end of the file. Everything downstream computes on these values,
// so -1 must survive: a missing finetune byte gives row 15 (-1 & 0x0F), a
// missing order entry never raises the highest pattern, and a cell cut off
// reads as period -1 (b1 missing) with the missing bytes' bits set in its
// sample number, so that a cell wholly past the end gives note 0 and sample
// 255.
constexpr int module_byte(const ModuleBytes& module, long offset) {
    return offset >= 0 && static_cast<std::size_t>(offset) < module.size
               ? module.data[static_cast<std::size_t>(offset)]
               : -1;
}

enum class ModuleKind {
    mod,      // read by its layout
    foreign,  // another format's file: refused
};

struct ModuleIdentity {
    ModuleKind kind;
    ModuleLayout layout;
};

// The 31-sample layout that the four signature bytes at 1080 name; nothing
// when they are no known signature.
std::optional<ModuleLayout> layout_of_signature(const std::uint8_t* signature);

// True when the first bytes carry the magic of a format other than MOD.
bool has_foreign_magic(const ModuleBytes& head);

// True when the first 600 bytes read as a 15-sample module: values no
// 31-sample module has in the same places keep those out.
bool is_plausible_soundtracker_module(const ModuleBytes& head);

// What the module's first bytes (1084 are looked at) say it is.
ModuleIdentity identify_module(const ModuleBytes& head);

}  // namespace zrvn
