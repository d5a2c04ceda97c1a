// The module that plays what an image holds: four channels, the image's
// patterns in turn, its notes as untuned periods and its sample numbers,
// no effect, and the module's own sample headers and data.

#include <gtest/gtest.h>

#include <algorithm>

#include "formats/identification.hpp"
#include "formats/module_layout.hpp"
#include "image/period_table.hpp"
#include "layout_fixtures.hpp"
#include "page_player_module.hpp"
#include "tracker_writers.hpp"

namespace zrvn::test {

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
    // These headers have no loop: each loop length is ProTracker's 1 word
    // (a 0, as the fixtures hold, makes libxmp read a ProTracker clone's).
    const std::size_t headers_end = 20 + 30 * static_cast<std::size_t>(fixture.samples);
    for (std::size_t at = 0; at < 950; ++at) {
        const std::size_t in_header = (at - 20) % 30;
        const int stated = at >= 20 && in_header >= 28 ? (in_header == 29 ? 1 : 0)
                           : at < headers_end && at < fixture.module.size() ? fixture.module[at]
                                                                            : 0;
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
    bool titled = true;                   // the title is the module's first 20 bytes; else none
    std::vector<std::string> names = {};  // of the 31 samples; none given: as the headers hold them
};

void PrintTo(const TrackerSamples& samples, std::ostream* out) {
    *out << samples.name;
}

int field_of(const Bytes& played, int sample, std::size_t field) {
    const std::size_t at = 20 + 30 * static_cast<std::size_t>(sample - 1) + field;
    return field == 24 || field == 25 ? played[at] : played[at] * 256 + played[at + 1];
}

// A MOD header as the module holds it.
struct StoredHeader {
    std::string name;
    unsigned words;
    unsigned finetune;
    unsigned volume;
    unsigned loop_start;
    unsigned loop_length;
};

// A four-channel MOD of one pattern, its first cell sample 1, with these
// headers and their data after the pattern.
Bytes mod_with_samples(const std::vector<StoredHeader>& headers) {
    TestModule module(1);
    module.note(0, 0, 0, 856, 1);
    Bytes file = module.bytes();
    std::size_t data = 0;
    for (std::size_t sample = 0; sample < headers.size(); ++sample) {
        const StoredHeader& header = headers[sample];
        const std::size_t at = 20 + 30 * sample;
        std::copy(header.name.begin(), header.name.end(), file.begin() + static_cast<long>(at));
        put_16(file, at + 22, header.words);
        file[at + 24] = static_cast<std::uint8_t>(header.finetune);
        file[at + 25] = static_cast<std::uint8_t>(header.volume);
        put_16(file, at + 26, header.loop_start);
        put_16(file, at + 28, header.loop_length);
        data += 2 * static_cast<std::size_t>(header.words);
    }
    for (std::size_t at = 0; at < data; ++at) {
        file.push_back(static_cast<std::uint8_t>(at * 7 + 1));
    }
    return file;
}

// MOD headers no "M.K." module may hold as they stand: libxmp refuses a
// finetune byte above 15 and a volume above 64, and reads a loop length of
// 0 as a ProTracker clone's. An empty sample's fields, and those of a sample
// of one word (none to OpenMPT, its two bytes not stepped over), are 0 but
// its loop length, 1; its name stays.
std::vector<StoredHeader> high_finetunes() {
    return {{"sixteen", 8, 16, 64, 0, 1}, {"low bits", 4, 0xF5, 64, 0, 1}};
}

std::vector<StoredHeader> loud_volumes() {
    return {{"loud", 8, 0, 0xD6, 2, 4}, {"unlooped", 4, 0, 30, 0, 0}};
}

std::vector<StoredHeader> empty_samples() {
    return {{"one word", 1, 3, 40, 0, 1}, {"after it", 4, 0, 64, 2, 2}, {"empty", 0, 5, 40, 3, 7}};
}

std::vector<std::string> names_of(const std::vector<StoredHeader>& headers) {
    std::vector<std::string> names(31);
    for (std::size_t sample = 0; sample < headers.size(); ++sample) {
        names[sample] = headers[sample].name;
    }
    return names;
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
    // NoiseRunner's player steps over a sample of one word: its two bytes
    // are left out.
    Bytes runner_word = write_noiserunner({0}, 1, {});
    put_16(runner_word, 6, 1);
    return {
        {"ModFinetuneByte16",
         mod_with_samples(high_finetunes()),
         1084 + 1024,
         {{1, 22, 8}, {1, 24, 0}, {2, 24, 5}},
         true,
         names_of(high_finetunes())},
        {"ModVolume0xD6",
         mod_with_samples(loud_volumes()),
         1084 + 1024,
         {{1, 25, 64}, {1, 26, 2}, {1, 28, 4}, {2, 25, 30}, {2, 28, 1}},
         true,
         names_of(loud_volumes())},
        {"ModEmptyAndOneWordSamples",
         mod_with_samples(empty_samples()),
         1084 + 1024,
         {{1, 22, 0},
          {1, 24, 0},
          {1, 25, 0},
          {1, 28, 1},
          {2, 22, 4},
          {2, 26, 2},
          {3, 24, 0},
          {3, 25, 0},
          {3, 26, 0},
          {3, 28, 1}},
         true,
         names_of(empty_samples())},
        {"NoiseRunnerOneWord",
         runner_word,
         1084 + 1024 + 2,
         {{1, 22, 0}, {1, 28, 1}, {2, 22, 8}},
         false},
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

std::vector<PlayerModuleSource> player_module_sources() {
    std::vector<PlayerModuleSource> sources;
    for (const SampledFixture& fixture : sampled_fixtures()) {
        sources.push_back({"Sampled" + fixture.name, fixture.file,
                           sample_names_in(fixture.module, fixture.samples)});
    }
    for (const LayoutFixture& fixture : layout_fixtures()) {
        const Bytes& module = fixture.module.bytes();
        const ModuleLayout layout = identify_file(view_of(module)).layout;
        sources.push_back({"Layout" + fixture.name, fixture.file(),
                           sample_names_in(module, static_cast<int>(sample_count(layout)))});
    }
    for (const TrackerSamples& samples : tracker_samples_cases()) {
        sources.push_back({"Samples" + samples.name, samples.file, samples.names});
    }
    for (PlayerModuleSource& source : tracker_conversion_sources()) {
        source.name.insert(0, "Conversion");
        sources.push_back(source);
    }
    return sources;
}
}  // namespace zrvn::test
