// The module that plays what an image holds: four channels, the image's
// patterns in turn, its notes as untuned periods and its sample numbers,
// no effect, and the module's own sample headers and data.

#include <gtest/gtest.h>

#include <algorithm>

#include "layout_fixtures.hpp"
#include "module_layout.hpp"
#include "page_conversion.hpp"
#include "page_player_module.hpp"
#include "period_table.hpp"

namespace zrvn::test {

PagePlayerModule page_player_module(const Bytes& file) {
    ReadRanges ranges(static_cast<FileOffset>(file.size()));
    std::copy(file.begin(), file.end(), ranges.add(0, file.size()));
    PageConversion page;
    EXPECT_TRUE(convert_for_page(page_names("song.mod"), ranges, page, true));
    EXPECT_TRUE(page.converted);
    PagePlayerModule made{Bytes(page.image.bytes.begin(), page.image.bytes.end()),
                          page.player_module, "", ""};
    for (const PageLine& line : page.lines) {
        (line.error ? made.err : made.out) += line.text;
    }
    return made;
}

namespace {

// The image's patterns: list 1's entries up to its end marker.
int image_patterns(const Bytes& image) {
    int count = 0;
    while (count < 13 && image[256 + static_cast<std::size_t>(count)] != 0xFF) {
        ++count;
    }
    return count;
}

class PlayerModuleTest : public ::testing::TestWithParam<SampledFixture> {};

TEST_P(PlayerModuleTest, HoldsTheImageAndTheModulesSamples) {
    const SampledFixture& fixture = GetParam();
    const auto [image, played, out, err] = page_player_module(fixture.file);
    const int patterns = image_patterns(image);
    const std::size_t samples_at = 1084 + 1024 * static_cast<std::size_t>(patterns);
    ASSERT_EQ(played.size(), samples_at + fixture.sample_data.size());
    // The title and the module's sample headers; those it lacks are empty.
    const std::size_t headers_end = 20 + 30 * static_cast<std::size_t>(fixture.samples);
    for (std::size_t at = 0; at < 950; ++at) {
        const int stated = at < headers_end && at < fixture.module.size() ? fixture.module[at] : 0;
        ASSERT_EQ(played[at], stated) << "byte " << at;
    }
    EXPECT_EQ(played[950], patterns);
    EXPECT_EQ(played[951], 127);
    for (std::size_t position = 0; position < 128; ++position) {
        EXPECT_EQ(played[952 + position],
                  position < static_cast<std::size_t>(patterns) ? position : 0);
    }
    EXPECT_EQ(std::string(played.begin() + 1080, played.begin() + 1084), "M.K.");
    for (int pattern = 0; pattern < patterns; ++pattern) {
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4; ++channel) {
                const auto note_at =
                    static_cast<std::size_t>(image_offset_of(pattern, row, channel));
                const int note = image[note_at];
                // A sample byte no MOD cell can name (255, cut by the end) is none.
                const int sample = image[note_at + 1] <= 31 ? image[note_at + 1] : 0;
                const int period =
                    note == 0 ? 0 : kPeriodTable[0][static_cast<std::size_t>(note - 1)];
                const std::size_t at = 1084 + 1024 * static_cast<std::size_t>(pattern) +
                                       16 * static_cast<std::size_t>(row) +
                                       4 * static_cast<std::size_t>(channel);
                const Bytes cell(played.begin() + static_cast<long>(at),
                                 played.begin() + static_cast<long>(at + 4));
                ASSERT_EQ(cell, (Bytes{static_cast<std::uint8_t>((sample & 0xF0) | (period >> 8)),
                                       static_cast<std::uint8_t>(period & 0xFF),
                                       static_cast<std::uint8_t>((sample & 0x0F) << 4), 0}))
                    << "pattern " << pattern << " row " << row << " channel " << channel;
            }
        }
    }
    EXPECT_EQ(Bytes(played.begin() + static_cast<long>(samples_at), played.end()),
              fixture.sample_data);
}

INSTANTIATE_TEST_SUITE_P(Modules, PlayerModuleTest, ::testing::ValuesIn(sampled_fixtures()),
                         [](const auto& test_case) { return test_case.param.name; });

}  // namespace
}  // namespace zrvn::test
