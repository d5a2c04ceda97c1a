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
#include "tracker_writers.hpp"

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

// Other trackers' samples, in MOD headers as their players read them.
struct HeaderField {
    int sample;         // 1..31
    std::size_t field;  // offset in the MOD header: 22 length, 24 finetune, 25 volume, 26, 28
    int value;
};

struct TrackerSamples {
    std::string name;
    Bytes file;
    std::size_t data_offset;  // where the module keeps its sample data
    std::vector<HeaderField> fields;
    bool titled = true;  // the title is the module's first 20 bytes; else none
};

void PrintTo(const TrackerSamples& samples, std::ostream* out) {
    *out << samples.name;
}

int field_of(const Bytes& played, int sample, std::size_t field) {
    const std::size_t at = 20 + 30 * static_cast<std::size_t>(sample - 1) + field;
    return field == 24 || field == 25 ? played[at] : played[at] * 256 + played[at + 1];
}

std::vector<TrackerSamples> tracker_samples_cases() {
    // UNIC: its finetune a 16-bit number after 20 bytes of name, negated (-3
    // is finetune +3); a loop start that ends the loop at the sample's end
    // only doubled is in bytes; a sample of one word is none, its two bytes
    // not stepped over. Identification asks for 16 notes.
    std::vector<StoredCell> notes;
    notes.reserve(16);
    for (int row = 0; row < 16; ++row) {
        notes.push_back({0, row, 0, 1 + row, 1});
    }
    Bytes unic = write_unic({0}, 1, notes);
    put_16(unic, 20 + 20, 0x10000 - 3);
    put_16(unic, 20 + 26, 3);
    put_16(unic, 20 + 28, 2);
    put_16(unic, 50 + 22, 1);
    // NoiseRunner: volume, finetune -72 a step, the loop by its address.
    Bytes runner = write_noiserunner({0}, 1, {});
    put_16(runner, 16 + 0, 40);
    put_16(runner, 16 + 14, 0x10000 - 144);
    put_32(runner, 16 + 8, 16 + 6);
    put_16(runner, 16 + 12, 3);
    // ChipTracker: its loop start in bytes; a synth sample is none.
    Bytes chip = write_chiptracker({{{0, 1, 0, 1}, {}}}, 2, {}, 2);
    put_16(chip, 22 + 26, 10);
    put_16(chip, 22 + 28, 2);
    const Bytes ims = write_images_music_system({0, 1}, 2, {});
    Bytes ice = write_ice_tracker({{{0, 0, 0, 0}, {}}}, 3, {});
    put_16(ice, 20 + 30 * 4 + 22, 1);
    return {
        {"Unic", unic, 1084 + 768, {{1, 24, 3}, {1, 26, 6}, {1, 28, 2}, {2, 22, 0}, {3, 22, 8}}},
        {"NoiseRunner",
         runner,
         1084 + 1024,
         {{1, 22, 8},
          {1, 25, 64},
          {1, 26, 0},
          {1, 28, 1},
          {2, 25, 40},
          {2, 24, 2},
          {2, 26, 3},
          {2, 28, 3}},
         false},
        {"ChipTracker",
         chip,
         1984 + 128 + 2 * 256,
         {{1, 26, 5}, {1, 28, 2}, {31, 22, 0}, {31, 25, 0}}},
        {"ImagesMusicSystem", ims, 1084 + 2 * 768, {{1, 22, 8}, {31, 25, 64}}},
        {"IceTracker", ice, 1468 + 3 * 256, {{1, 22, 8}, {5, 22, 0}, {6, 22, 8}}},
    };
}

class TrackerSamplesTest : public ::testing::TestWithParam<TrackerSamples> {};

TEST_P(TrackerSamplesTest, ThePlayerModuleHoldsThemInModHeaders) {
    const TrackerSamples& samples = GetParam();
    const PagePlayerModule page = page_player_module(samples.file);
    const Bytes& played = page.module;
    const Bytes title(played.begin(), played.begin() + 20);
    EXPECT_EQ(title, samples.titled ? Bytes(samples.file.begin(), samples.file.begin() + 20)
                                    : Bytes(20, 0));
    for (const HeaderField& field : samples.fields) {
        EXPECT_EQ(field_of(played, field.sample, field.field), field.value)
            << "sample " << field.sample << " field " << field.field;
    }
    std::size_t data = 0;
    for (int sample = 1; sample <= 31; ++sample) {
        data += 2 * static_cast<std::size_t>(field_of(played, sample, 22));
    }
    const std::size_t at = 1084 + 1024 * static_cast<std::size_t>(played[950]);
    ASSERT_EQ(played.size(), at + data);
    const auto from = samples.file.begin() + static_cast<long>(samples.data_offset);
    EXPECT_EQ(Bytes(played.begin() + static_cast<long>(at), played.end()),
              Bytes(from, from + static_cast<long>(data)));
}

INSTANTIATE_TEST_SUITE_P(Trackers, TrackerSamplesTest, ::testing::ValuesIn(tracker_samples_cases()),
                         [](const auto& test_case) { return test_case.param.name; });

}  // namespace
}  // namespace zrvn::test
