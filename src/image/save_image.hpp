#pragma once
// The save image the player loads: 8192 bytes, every one of them fixed by
// this layout, the highest pattern and the module's cells.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zrvn {

constexpr std::size_t kImageSize = 8192;

constexpr std::size_t kHeaderBlockOffset = 0;
constexpr std::size_t kHeaderBlockSize = 32;
constexpr std::size_t kOrderListsOffset = 256;
constexpr std::size_t kOrderListSize = 64;
constexpr int kImageChannels = 4;  // the player's channels, one order list each
constexpr std::size_t kFixedBlock512Offset = 512;
constexpr std::size_t kFixedBlock512Size = 32;
constexpr std::size_t kFixedBlock768Offset = 768;
constexpr std::size_t kFixedBlock768Size = 3;
constexpr std::size_t kImageHeadSize = 1152;

constexpr std::size_t kPatternRegionOffset = kImageHeadSize;
constexpr int kImagePatterns = 13;  // module patterns the image holds, 0..12
constexpr int kChannelPatternCount = kImagePatterns * kImageChannels;
constexpr int kChannelPatternRows = 64;
constexpr std::size_t kChannelPatternSize =
    2 * std::size_t{kChannelPatternRows};  // a note byte, a sample byte
constexpr std::size_t kPatternRegionSize = std::size_t{kChannelPatternCount} * kChannelPatternSize;
constexpr std::size_t kTrailerOffset = kPatternRegionOffset + kPatternRegionSize;
constexpr std::size_t kTrailerSize = 384;

// List 1 alone marks its end, right after its last used entry, which is at
// most entry 12: the marker reaches entry 13 at most.
constexpr int kOrderListEndMarker = 0xFF;

static_assert(kOrderListsOffset + kImageChannels * kOrderListSize == kFixedBlock512Offset);
static_assert(kFixedBlock768Offset + 256 + 128 == kImageHeadSize);
static_assert(kChannelPatternCount == 52 && kChannelPatternSize == 128);
static_assert(kTrailerOffset == 7808);
static_assert(1152 + 52 * 128 + 384 == 8192);
static_assert(kImageHeadSize + kPatternRegionSize + kTrailerSize == kImageSize);

// Offset of entry `entry` of channel order list `list` (1..4).
constexpr std::size_t order_list_entry_offset(int list, int entry) {
    return kOrderListsOffset + kOrderListSize * static_cast<std::size_t>(list - 1) +
           static_cast<std::size_t>(entry);
}

// Number by which the order lists name the channel pattern that carries
// channel `channel` of module pattern `pattern`.
constexpr int channel_pattern_number(int pattern, int channel) {
    return kImageChannels * pattern + channel + 1;
}

// Offset of the note byte of a row of a channel pattern; its sample byte
// follows it.
constexpr std::size_t channel_pattern_row_offset(int pattern, int channel, int row) {
    return kPatternRegionOffset +
           kChannelPatternSize *
               static_cast<std::size_t>(channel_pattern_number(pattern, channel) - 1) +
           2 * static_cast<std::size_t>(row);
}

static_assert(channel_pattern_row_offset(2, 3, 10) == 2580);

// The image: 8192 bytes, each written once by the operations below, at the
// offsets the layout gives. It reaches the disk in one step, once complete.
struct SaveImage {
    std::array<std::uint8_t, kImageSize> bytes;
};

// Bytes 0..1151: the constant image head, order lists as for all 13 patterns.
void write_image_head(SaveImage& image);

// Bytes 7808..8191: the zero bytes after the pattern region.
void write_trailer(SaveImage& image);

// Cuts the order lists, written for all 13 patterns, back to patterns
// 0..highest_pattern.
void trim_order_lists(SaveImage& image, int highest_pattern);

}  // namespace zrvn
