// Each layout fixture against a real MOD player's reading of it: libopenmpt
// must find the same notes and samples in channels 1-4 that zrvn writes.
// Built where libopenmpt is installed; a test-only dependency.

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "formats/identification.hpp"
#include "image/period_table.hpp"
#include "layout_fixtures.hpp"
#include "packers.hpp"
#include "page_player_module.hpp"
#include "process_runner.hpp"
#include "test_support.hpp"

namespace zrvn {
namespace {

using test::Bytes;

// libopenmpt numbers C-1 of the untuned row, our note 1, as its note 49.
constexpr int kPlayerNoteOffset = 48;

struct ModuleCloser {
    void operator()(openmpt_module* module) const { openmpt_module_destroy(module); }
};
using PlayerModule = std::unique_ptr<openmpt_module, ModuleCloser>;

PlayerModule load(const Bytes& bytes) {
    return PlayerModule(openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

class PlayerCrossCheckTest : public ::testing::TestWithParam<test::LayoutFixture> {};

TEST_P(PlayerCrossCheckTest, PlayerReadsWhatTheImageHolds) {
    const test::LayoutFixture& fixture = GetParam();
    const Bytes& module_bytes = fixture.module.bytes();
    const PlayerModule player = load(fixture.file());
    ASSERT_NE(player, nullptr) << "libopenmpt does not load the fixture";
    EXPECT_EQ(openmpt_module_get_num_channels(player.get()), fixture.channels);

    test::ScratchDirectory scratch;
    test::write_file("song.mod", fixture.file());
    ASSERT_EQ(test::run_zrvn({"song.mod"}).status, 0);
    const Bytes image = test::read_file("song.sav");
    ASSERT_EQ(image.size(), 8192U);

    int compared = 0;
    for (int pattern = 0; pattern <= fixture.highest; ++pattern) {
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4 && channel < fixture.channels; ++channel) {
                // A player reads a cut file's missing cells as empty; zrvn
                // writes them as sample 255. Only cells in the file compare.
                if (fixture.module.cell_offset(pattern, row, channel) + 4 > module_bytes.size()) {
                    continue;
                }
                const int note = openmpt_module_get_pattern_row_channel_command(
                    player.get(), pattern, row, channel, OPENMPT_MODULE_COMMAND_NOTE);
                const int instrument = openmpt_module_get_pattern_row_channel_command(
                    player.get(), pattern, row, channel, OPENMPT_MODULE_COMMAND_INSTRUMENT);
                const auto at =
                    static_cast<std::size_t>(test::image_offset_of(pattern, row, channel));
                ASSERT_EQ(image[at] == 0 ? 0 : image[at] + kPlayerNoteOffset, note)
                    << "pattern " << pattern << " row " << row << " channel " << channel;
                ASSERT_EQ(image[at + 1], instrument)
                    << "pattern " << pattern << " row " << row << " channel " << channel;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 64);
}

// The fixtures that libopenmpt 0.6.9 reads by the rules zrvn follows.
std::vector<test::LayoutFixture> fixtures_the_player_reads_alike() {
    std::vector<test::LayoutFixture> fixtures = test::layout_fixtures();
    fixtures.erase(std::remove_if(fixtures.begin(), fixtures.end(),
                                  [](const auto& fixture) { return fixture.older_player_differs; }),
                   fixtures.end());
    return fixtures;
}

INSTANTIATE_TEST_SUITE_P(Layouts, PlayerCrossCheckTest,
                         ::testing::ValuesIn(fixtures_the_player_reads_alike()),
                         [](const auto& test_case) { return test_case.param.name; });

// Every period a cell can hold, one a cell in 16 patterns of an untuned
// four-channel module: libopenmpt's note for each is ours, 48 above, or
// outside our three octaves where we have none.
TEST(PlayerNoteTest, EveryPeriodGetsThePlayersNote) {
    test::TestModule module(16);
    for (int pattern = 0; pattern < 16; ++pattern) {
        module.order(pattern, static_cast<std::uint8_t>(pattern));
    }
    for (int period = 0; period < 4096; ++period) {
        module.cell(period / 256, (period / 4) % 64, period % 4,
                    static_cast<std::uint8_t>(0x10 | (period >> 8)),
                    static_cast<std::uint8_t>(period & 0xFF), 0x00, 0x00);
    }
    const PlayerModule player = load(module.bytes());
    ASSERT_NE(player, nullptr);
    for (int period = 0; period < 4096; ++period) {
        const int played = openmpt_module_get_pattern_row_channel_command(
            player.get(), period / 256, (period / 4) % 64, period % 4, OPENMPT_MODULE_COMMAND_NOTE);
        const int ours = played - kPlayerNoteOffset;
        EXPECT_EQ(test::note_for_cell(0, period), ours >= 1 && ours <= 36 ? ours : 0)
            << "period " << period << ", played as " << played;
    }
}

// The player reads a packed module as the module itself: the same type,
// channels, orders and every cell of every pattern.
TEST(PlayerPackedTest, PackedModulesAreTheModuleToThePlayer) {
    const Bytes module = test::module_to_pack();
    const PlayerModule plain = load(module);
    ASSERT_NE(plain, nullptr);
    const std::vector<std::pair<std::string, Bytes>> packed = {
        {"PowerPacker", test::pack_powerpacker(module, 4)},
        {"XPK SQSH", test::pack_xpk_sqsh(module, 32768)},
        {"MMCMP",
         test::pack_mmcmp(module, {{module.size(), test::MmcmpBlock::Kind::eight_bit, true}})},
    };
    for (const auto& [packer, file] : packed) {
        const PlayerModule player = load(file);
        ASSERT_NE(player, nullptr) << packer;
        ASSERT_EQ(openmpt_module_get_num_patterns(player.get()),
                  openmpt_module_get_num_patterns(plain.get()))
            << packer;
        ASSERT_EQ(openmpt_module_get_num_channels(player.get()),
                  openmpt_module_get_num_channels(plain.get()));
        ASSERT_EQ(openmpt_module_get_num_orders(player.get()),
                  openmpt_module_get_num_orders(plain.get()));
        for (int pattern = 0; pattern < openmpt_module_get_num_patterns(plain.get()); ++pattern) {
            for (int row = 0; row < 64; ++row) {
                for (int channel = 0; channel < 4; ++channel) {
                    for (const int command :
                         {OPENMPT_MODULE_COMMAND_NOTE, OPENMPT_MODULE_COMMAND_INSTRUMENT,
                          OPENMPT_MODULE_COMMAND_EFFECT, OPENMPT_MODULE_COMMAND_PARAMETER}) {
                        ASSERT_EQ(openmpt_module_get_pattern_row_channel_command(
                                      player.get(), pattern, row, channel, command),
                                  openmpt_module_get_pattern_row_channel_command(
                                      plain.get(), pattern, row, channel, command))
                            << packer << " pattern " << pattern << " row " << row;
                    }
                }
            }
        }
    }
}

// The module that plays what the image holds, as the player reads it: four
// channels, the image's patterns in turn, each cell's note and sample number
// as the image holds them and no effect, and the module's samples.
TEST(PlayerModuleCrossCheckTest, PlayerHearsWhatTheImageHolds) {
    for (const test::PlayerModuleSource& source : test::player_module_sources()) {
        SCOPED_TRACE(source.name);
        const auto [image, played, out, err] = test::page_player_module(source.file);
        const PlayerModule player = load(played);
        ASSERT_NE(player, nullptr);
        const char* type = openmpt_module_get_metadata(player.get(), "type");
        EXPECT_STREQ(type, "mod");
        openmpt_free_string(type);
        ASSERT_EQ(openmpt_module_get_num_channels(player.get()), 4);
        const int patterns = played[950];
        ASSERT_EQ(openmpt_module_get_num_orders(player.get()), patterns);
        for (int position = 0; position < patterns; ++position) {
            ASSERT_EQ(openmpt_module_get_order_pattern(player.get(), position), position);
        }
        for (int pattern = 0; pattern < patterns; ++pattern) {
            for (int row = 0; row < 64; ++row) {
                for (int channel = 0; channel < 4; ++channel) {
                    const auto at =
                        static_cast<std::size_t>(test::image_offset_of(pattern, row, channel));
                    const auto command = [&](int which) {
                        return openmpt_module_get_pattern_row_channel_command(player.get(), pattern,
                                                                              row, channel, which);
                    };
                    ASSERT_EQ(command(OPENMPT_MODULE_COMMAND_NOTE),
                              image[at] == 0 ? 0 : image[at] + kPlayerNoteOffset)
                        << "pattern " << pattern << " row " << row << " channel " << channel;
                    ASSERT_EQ(command(OPENMPT_MODULE_COMMAND_INSTRUMENT),
                              image[at + 1] <= 31 ? image[at + 1] : 0);
                    ASSERT_EQ(command(OPENMPT_MODULE_COMMAND_EFFECT), 0);
                    ASSERT_EQ(command(OPENMPT_MODULE_COMMAND_PARAMETER), 0);
                }
            }
        }
        ASSERT_EQ(openmpt_module_get_num_samples(player.get()), 31);
        const std::vector<std::string> names =
            source.sample_names.empty() ? test::sample_names_in(played, 31) : source.sample_names;
        for (int sample = 0; sample < 31; ++sample) {
            const char* read = openmpt_module_get_sample_name(player.get(), sample);
            EXPECT_EQ(read, names[static_cast<std::size_t>(sample)]) << "sample " << sample + 1;
            openmpt_free_string(read);
        }
    }
}

// Files zrvn refuses are no MOD module to the player either: it loads them
// as another format or not at all.
TEST(PlayerRefusalTest, RefusedFilesAreNoModToThePlayer) {
    for (const test::ForeignFixture& fixture : test::foreign_fixtures()) {
        const PlayerModule player = load(fixture.file);
        if (player == nullptr) {
            continue;
        }
        const char* type = openmpt_module_get_metadata(player.get(), "type");
        EXPECT_STRNE(type, "mod") << fixture.name;
        openmpt_free_string(type);
    }
}

}  // namespace
}  // namespace zrvn
