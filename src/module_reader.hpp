#pragma once
// Reading a MOD module by its layout: the first sample's finetune, the
// highest pattern named by the order table, and the pattern cells.

#include <cstdio>
#include <optional>

namespace zrvn {

// The module as far as it is read, offsets from the start of the file.
constexpr long kSampleHeadersOffset = 20;
constexpr long kSampleHeaderSize = 30;
constexpr long kSampleCount = 31;
constexpr long kFinetuneInSampleHeader = 24;  // after name 22 and length 2
constexpr long kFinetuneOffset = kSampleHeadersOffset + kFinetuneInSampleHeader;
constexpr long kSongLengthOffset = kSampleHeadersOffset + kSampleCount * kSampleHeaderSize;
constexpr long kOrderTableOffset = kSongLengthOffset + 2;  // song length, restart byte
constexpr long kOrderTableSize = 128;
constexpr long kSignatureOffset = kOrderTableOffset + kOrderTableSize;
constexpr long kSignatureSize = 4;
constexpr long kPatternDataOffset = kSignatureOffset + kSignatureSize;

constexpr int kRowsPerPattern = 64;
constexpr int kChannels = 4;
constexpr int kCellSize = 4;
constexpr long kPatternSize = long{kRowsPerPattern} * kChannels * kCellSize;

// Patterns 0..12 are converted; a higher order-table entry is clipped.
constexpr int kHighestPatternLimit = 12;
constexpr int kConvertedPatternsMax = kHighestPatternLimit + 1;
constexpr long kMostBytesRead = kPatternDataOffset + kConvertedPatternsMax * kPatternSize;

static_assert(kFinetuneOffset == 44);
static_assert(kSongLengthOffset == 950);
static_assert(952 + 128 + 4 == 1084 && kPatternDataOffset == 1084);
static_assert(kPatternSize == 1024);
static_assert(kMostBytesRead == 14396);

// Where a module keeps its order table and cells, and how its rows are laid.
// The standard layout is that of a four-channel, 31-sample module.
struct ModuleLayout {
    int channels;  // channels a pattern row holds, 1..99
    bool split;    // FLT8, EXO8: each 8-channel pattern is two 4-channel blocks
    long order_table_offset;
    long pattern_data_offset;
};

constexpr ModuleLayout kStandardLayout{kChannels, false, kOrderTableOffset, kPatternDataOffset};

// Channels of the module that reach the image: the first four, or fewer.
constexpr int converted_channels(const ModuleLayout& layout) {
    return layout.channels < kChannels ? layout.channels : kChannels;
}

// Bytes from one row's first cell to the next row's. A split pattern's
// first block holds channels 1-4 alone, the second block the others.
constexpr long stored_row_size(const ModuleLayout& layout) {
    return long{kCellSize} * (layout.split ? kChannels : layout.channels);
}

// Bytes from one pattern's first cell to the next pattern's.
constexpr long stored_pattern_size(const ModuleLayout& layout) {
    return long{kRowsPerPattern} * kCellSize * layout.channels;
}

static_assert(stored_pattern_size(kStandardLayout) == kPatternSize);
static_assert(stored_pattern_size(ModuleLayout{8, true, 0, 0}) == 2 * kPatternSize);

constexpr const char* kClippingWarning = "Too many patterns, clipping at $34 (52).\n";

// A decoded pattern cell. The period is -1 when the module ends before the
// cell's second byte; the sample number is not limited to 1..31.
struct ModuleCell {
    int period;         // 0..4095, or -1
    int sample_number;  // 0..255
};

// One byte of the module: 0..255, or -1 at or past the end of the file and on
// a failed read. Everything downstream computes on these values, so -1 must
// survive: a missing finetune byte gives row 15 (-1 & 0x0F), a missing order
// entry never raises the highest pattern, and a cell cut off reads as period
// -1 (b1 missing) with the missing bytes' bits set in its sample number, so
// that a cell wholly past the end gives note 0 and sample 255.
inline int read_byte(std::FILE* module) {
#if defined(_WIN32)
    const int value = _getc_nolock(module);
#else
    const int value = getc_unlocked(module);
#endif
    return value == EOF ? -1 : value;
}

// The low four bits of sample 1's finetune byte, used as a row index as they
// stand; nothing when the stream cannot be placed at the byte.
std::optional<int> read_finetune_row(std::FILE* module);

// The largest of the 128 order-table entries (missing ones read -1 and never
// count), clipped to 12 with the warning printed; nothing when the stream
// cannot be placed at the table. A split layout's entries name blocks, two
// to a pattern.
std::optional<int> find_highest_pattern(std::FILE* module,
                                        const ModuleLayout& layout = kStandardLayout);

// Places the stream at pattern 0; false when it cannot be placed there.
bool seek_pattern_data(std::FILE* module, const ModuleLayout& layout = kStandardLayout);

// Decodes cell bytes b0..b3 (each 0..255 or -1); the effect (low half of b2,
// all of b3) is dropped.
constexpr ModuleCell decode_cell(int b0, int b1, int b2, int b3) {
    static_cast<void>(b3);
    return ModuleCell{((b0 & 0x0F) << 8) | b1, (b0 & 0xF0) | ((b2 & 0xF0) >> 4)};
}

// Reads the next four bytes of the module as one cell.
ModuleCell read_cell(std::FILE* module);

// Reads past `count` bytes that are not converted: further channels, the
// second block of a split pattern.
void skip_module_bytes(std::FILE* module, long count);

}  // namespace zrvn
