// What only these formats have, beyond what every packed format's fixture
// is tested for in packed_mod_test.cpp: songs that name patterns out of
// turn, again, or not at all, where Startrekker Packer and Titanics Player
// number the patterns from their addresses; commands stored in a format's
// own way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/identification.hpp"
#include "packed_mod_writers.hpp"
#include "test_support.hpp"

namespace zrvn::test {
namespace {

const PackedFormat& format_named(const std::string& name) {
    static const std::vector<PackedFormat> formats = others_formats();
    return test::format_named(formats, name);
}

Bytes rebuilt_from(const Bytes& packed) {
    const RebuiltFile rebuilt = rebuild_file(packed);
    EXPECT_EQ(rebuilt.refusal, "");
    return rebuilt.module;
}

struct SongCase {
    const char* format;
    std::vector<std::uint8_t> order;
};

// The module's patterns stored in turn, the song naming them as `order`
// does: pattern 1 is left out of the first song, whose gap of two
// patterns' bytes Startrekker Packer's depacker takes for one unnamed.
TEST(OthersPackedTest, SongsNamingPatternsOutOfTurnKeepTheirNumbers) {
    const SongCase cases[] = {
        {"StartrekkerPacker", {0, 2, 2, 0}}, {"StartrekkerPacker", {2, 1, 0, 1, 2}},
        {"Titanics", {2, 0, 2, 1}},          {"Titanics", {1, 1, 0}},
        {"Heatseeker", {0, 2, 2, 0}},        {"UnicTracker2", {2, 1, 0, 1, 2}},
        {"TheDarkDemon", {1, 1, 0, 2}},      {"GameMusicCreator", {2, 0, 2, 1}},
    };
    for (const SongCase& song : cases) {
        const PackedFormat& format = format_named(song.format);
        Bytes mod = module_to_rebuild(3, format.cells);
        mod[950] = static_cast<std::uint8_t>(song.order.size());
        std::fill(mod.begin() + 952, mod.begin() + 1080, 0);
        std::copy(song.order.begin(), song.order.end(), mod.begin() + 952);
        const Bytes rebuilt = rebuilt_from(format.pack(mod));
        ASSERT_GE(rebuilt.size(), 1080U) << song.format;
        EXPECT_EQ(rebuilt[950], mod[950]) << song.format;
        EXPECT_TRUE(std::equal(mod.begin() + 952, mod.begin() + 1080, rebuilt.begin() + 952))
            << song.format;
    }
}

struct CommandCase {
    const char* format;
    std::uint8_t command;  // a MOD cell's b2 and b3
    std::uint8_t parameter;
    std::uint8_t finetune;  // sample 1's
};

// Commands the formats store apart: Game Music Creator's C, D, B, E0x and
// F as 3-8, UNIC Tracker 2's pattern break row in binary; and UNIC Tracker
// 2's finetune as its distance below 16.
TEST(OthersPackedTest, CommandsAndFinetunesStoredApartAreRebuilt) {
    const CommandCase cases[] = {
        {"GameMusicCreator", 0x0C, 0x30, 0}, {"GameMusicCreator", 0x0D, 0x00, 0},
        {"GameMusicCreator", 0x0B, 0x01, 0}, {"GameMusicCreator", 0x0E, 0x01, 0},
        {"GameMusicCreator", 0x0F, 0x06, 0}, {"GameMusicCreator", 0x0A, 0x0F, 0},
        {"UnicTracker2", 0x0D, 0x12, 5},     {"UnicTracker2", 0x0D, 0x63, 15},
        {"UnicTracker2", 0x0B, 0x01, 1},
    };
    for (const CommandCase& test : cases) {
        const PackedFormat& format = format_named(test.format);
        Bytes mod = module_to_rebuild(2, format.cells);
        const std::size_t cell = kModPatternData + 4;  // row 0, channel 2
        mod[cell + 2] = static_cast<std::uint8_t>((mod[cell + 2] & 0xF0) | test.command);
        mod[cell + 3] = test.parameter;
        mod[20 + 24] = test.finetune;
        const Bytes rebuilt = rebuilt_from(format.pack(mod));
        ASSERT_EQ(rebuilt.size(), mod.size()) << test.format;
        EXPECT_EQ(rebuilt[cell + 2], mod[cell + 2]) << test.format << " " << int{test.command};
        EXPECT_EQ(rebuilt[cell + 3], mod[cell + 3]) << test.format << " " << int{test.command};
        EXPECT_EQ(rebuilt[20 + 24], test.finetune) << test.format;
    }
}

// Game Music Creator's 7 is the filter too, as its 6 is.
TEST(OthersPackedTest, GameMusicCreatorsSevenIsTheFilter) {
    const PackedFormat& format = format_named("GameMusicCreator");
    Bytes mod = module_to_rebuild(2, format.cells);
    const std::size_t cell = kModPatternData + 4;
    mod[cell + 2] = static_cast<std::uint8_t>((mod[cell + 2] & 0xF0) | 0x0E);
    mod[cell + 3] = 0x01;
    Bytes packed = format.pack(mod);
    packed[444 + 4 + 2] = static_cast<std::uint8_t>((packed[444 + 4 + 2] & 0xF0) | 7);
    EXPECT_EQ(rebuilt_from(packed)[cell + 2], mod[cell + 2]);
}

// The Dark Demon's note byte is twice the index: 72 is B-3, the row's last;
// one past it the test refuses.
TEST(OthersPackedTest, TheDarkDemonsNoteByteIsHalved) {
    const PackedFormat& format = format_named("TheDarkDemon");
    const Bytes mod = module_to_rebuild(2, format.cells);
    Bytes packed = format.pack(mod);
    const std::size_t cells = packed.size() - std::size_t{2} * 1024;
    packed[cells + 1] = 2 * 36;
    const Bytes rebuilt = rebuilt_from(packed);
    EXPECT_EQ(((rebuilt[kModPatternData] & 0x0F) << 8) | rebuilt[kModPatternData + 1], 113);
    packed[cells + 1] = 2 * 36 + 2;
    const ModuleIdentity identity = identify_file(view_of(packed));
    EXPECT_TRUE(identity.refused() || identity.entry->read_as == nullptr ||
                identity.entry->read_as != format.read_as);
}

}  // namespace
}  // namespace zrvn::test
