#include "image/save_image.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zrvn {

namespace {

using ImageHead = std::array<std::uint8_t, kImageHeadSize>;

constexpr std::array<std::uint8_t, kHeaderBlockSize> kHeaderBlock = {
    0x06, 0x77, 0xA5, 0x00, 0x43, 0x2E, 0x4D, 0x2E,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  //
    0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

constexpr std::array<std::uint8_t, kFixedBlock512Size> kFixedBlock512 = {
    0x00, 0x40, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x40, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x42, 0xFD, 0xF7, 0x40, 0x00, 0x00, 0x00, 0x00,
};

constexpr std::array<std::uint8_t, kFixedBlock768Size> kFixedBlock768 = {0x00, 0x80, 0x00};

template <std::size_t N>
constexpr void copy_block(ImageHead& head, std::size_t offset,
                          const std::array<std::uint8_t, N>& block) {
    for (std::size_t i = 0; i < N; ++i) {
        head[offset + i] = block[i];
    }
}

// Zero everywhere but the header block, the lists and the fixed blocks. The
// lists are written full, as for highest pattern 12; the run trims them once
// it knows the highest pattern.
constexpr ImageHead make_image_head() {
    ImageHead head{};
    copy_block(head, kHeaderBlockOffset, kHeaderBlock);
    for (int list = 1; list <= kImageChannels; ++list) {
        for (int entry = 0; entry < kImagePatterns; ++entry) {
            head[order_list_entry_offset(list, entry)] =
                static_cast<std::uint8_t>(channel_pattern_number(entry, list - 1));
        }
    }
    head[order_list_entry_offset(1, kImagePatterns)] = kOrderListEndMarker;
    copy_block(head, kFixedBlock512Offset, kFixedBlock512);
    copy_block(head, kFixedBlock768Offset, kFixedBlock768);
    return head;
}

constexpr ImageHead kImageHead = make_image_head();

}  // namespace

void write_image_head(SaveImage& image) {
    std::copy(kImageHead.begin(), kImageHead.end(), image.bytes.begin());
}

void write_trailer(SaveImage& image) {
    std::fill_n(image.bytes.begin() + kTrailerOffset, kTrailerSize, 0);
}

void trim_order_lists(SaveImage& image, int highest_pattern) {
    // Entries past the highest pattern through entry 13, where the head put
    // list 1's end marker, are cleared; list 1 gets its marker back first.
    const int first_unused = highest_pattern + 1;
    for (int list = 1; list <= kImageChannels; ++list) {
        for (int entry = first_unused; entry <= kImagePatterns; ++entry) {
            const bool marker = list == 1 && entry == first_unused;
            image.bytes[order_list_entry_offset(list, entry)] = marker ? kOrderListEndMarker : 0;
        }
    }
}

}  // namespace zrvn
