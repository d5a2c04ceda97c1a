#pragma once
// The save image the player loads: 8192 bytes, every one of them fixed by
// this layout, the highest pattern and the module's cells.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace zrvn {

constexpr long kImageSize = 8192;

constexpr long kHeaderBlockOffset = 0;
constexpr long kHeaderBlockSize = 32;
constexpr long kOrderListsOffset = 256;
constexpr long kOrderListSize = 64;
constexpr int kOrderListCount = 4;  // one per channel
constexpr long kFixedBlock512Offset = 512;
constexpr long kFixedBlock512Size = 32;
constexpr long kFixedBlock768Offset = 768;
constexpr long kFixedBlock768Size = 3;
constexpr long kImageHeadSize = 1152;

constexpr long kPatternRegionOffset = kImageHeadSize;
constexpr long kChannelPatternSize = 128;  // 64 rows of note byte, sample byte
constexpr int kChannelPatternCount = 52;
constexpr long kPatternRegionSize = kChannelPatternCount * kChannelPatternSize;
constexpr long kTrailerOffset = kPatternRegionOffset + kPatternRegionSize;
constexpr long kTrailerSize = 384;

// List 1 alone marks its end, right after its last used entry.
constexpr int kOrderListEndMarker = 0xFF;
// Entries 0..12 can name patterns; the end marker reaches entry 13 at most.
constexpr int kOrderListUsedEntriesMax = kChannelPatternCount / kOrderListCount;

static_assert(kOrderListsOffset + kOrderListCount * kOrderListSize == kFixedBlock512Offset);
static_assert(kFixedBlock768Offset + 256 + 128 == kImageHeadSize);
static_assert(kTrailerOffset == 7808);
static_assert(1152 + 52 * 128 + 384 == 8192);
static_assert(kImageHeadSize + kPatternRegionSize + kTrailerSize == kImageSize);
static_assert(kOrderListUsedEntriesMax == 13);

// Offset of entry `entry` of channel order list `list` (1..4).
constexpr long order_list_entry_offset(int list, int entry) {
    return kOrderListsOffset + kOrderListSize * (list - 1) + entry;
}

// Number by which the order lists name the channel pattern that carries
// channel `channel` of module pattern `pattern`.
constexpr int channel_pattern_number(int pattern, int channel) {
    return kOrderListCount * pattern + channel + 1;
}

// Offset of the note byte of a row of a channel pattern; its sample byte
// follows it.
constexpr long channel_pattern_row_offset(int pattern, int channel, int row) {
    return kPatternRegionOffset +
           kChannelPatternSize * (channel_pattern_number(pattern, channel) - 1) + 2L * row;
}

// The image while the run builds it: all 8192 bytes in memory, written
// forward from a place set by absolute positioning, as a file would be. It
// reaches the disk in one step, once it is complete.
struct SaveImage {
    std::array<std::uint8_t, kImageSize> bytes{};
    long position = 0;
};

inline void place_image(SaveImage& image, long offset) {
    image.position = offset;
}

// Writes `count` bytes forward from the image's place. The layout keeps
// every write inside the image; what would fall past its end is dropped
// rather than let out of the buffer.
inline void write_bytes(SaveImage& image, const std::uint8_t* bytes, long count) {
    const long start = image.position;
    image.position += count;
    if (start < 0 || start >= kImageSize) {
        return;
    }
    const long room = kImageSize - start;
    std::copy(bytes, bytes + (count < room ? count : room),
              image.bytes.begin() + static_cast<std::ptrdiff_t>(start));
}

inline void write_byte(SaveImage& image, int value) {
    const auto byte = static_cast<std::uint8_t>(value);
    write_bytes(image, &byte, 1);
}

inline void write_zeros(SaveImage& image, long count) {
    static constexpr std::array<std::uint8_t, kImageSize> kZeros{};
    write_bytes(image, kZeros.data(), count < kImageSize ? count : kImageSize);
}

// Writes the constant image head, order lists as for all 13 patterns, at
// the image's start; the image then stands where the pattern region begins.
void write_image_head(SaveImage& image);

}  // namespace zrvn
