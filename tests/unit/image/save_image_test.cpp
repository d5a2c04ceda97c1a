/*
 * Checks the save image's byte layout: the head below 1152, the offsets of cells and order list
 * entries, and the trailer. Both writers run on an image filled with 0x5A, so a zero never written
 * shows.
 */
#include <gtest/gtest.h>

#include "image/save_image.hpp"
#include "test_support.hpp"

namespace zrvn {
namespace {

using test::Bytes;

TEST(WriteImageHeadTest, WritesTheHeadByteForByte) {
    SaveImage image{};
    image.bytes.fill(0x5A);  // must be overwritten, and only below 1152
    write_image_head(image);
    EXPECT_EQ(image.bytes[1152], 0x5A);
    const Bytes written(image.bytes.begin(), image.bytes.begin() + 1152);

    const Bytes expected = test::expected_image_head();
    ASSERT_EQ(written.size(), expected.size());
    for (std::size_t offset = 0; offset < expected.size(); ++offset) {
        ASSERT_EQ(written[offset], expected[offset]) << "at offset " << offset;
    }
}

TEST(ImageLayoutTest, PlacesCellsAndListEntries) {
    // Module pattern 2, row 10, channel 3 is channel pattern 12.
    EXPECT_EQ(channel_pattern_number(2, 3), 12);
    // Channel patterns count from 1 and hold 64 rows of two bytes: 1152 + 11 * 128 + 10 * 2 =
    // 2580.
    EXPECT_EQ(channel_pattern_row_offset(2, 3, 10), 2580);
    EXPECT_EQ(channel_pattern_row_offset(0, 0, 0), 1152);
    // Channel pattern 52's last row fills 7806 and 7807, right up to the trailer at 7808.
    EXPECT_EQ(channel_pattern_row_offset(12, 3, 63), 7806);
    EXPECT_EQ(order_list_entry_offset(1, 12), 268);
    EXPECT_EQ(order_list_entry_offset(4, 12), 460);
}

TEST(WriteTrailerTest, ZeroesTheLast384BytesOnly) {
    SaveImage image{};
    image.bytes.fill(0x5A);
    write_trailer(image);
    EXPECT_EQ(image.bytes[7807], 0x5A);
    for (std::size_t offset = 7808; offset < 8192; ++offset) {
        ASSERT_EQ(image.bytes[offset], 0) << "at offset " << offset;
    }
}

}  // namespace
}  // namespace zrvn
