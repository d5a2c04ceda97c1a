// What only The Player 4.x has, beyond what every packed format's fixture
// is tested for in packed_mod_test.cpp: its cells' own coding (the sample's
// bit 4 under the note, command 8 and a slide's parameter as libxmp reads
// them), empty rows, repeats and copies read from hand-written tracks, the
// sample headers' finetune and loop addresses, and each way a file is
// damaged. The fuzz oracle, and libxmp's reading through it, agree on each.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include "conversion_check.hpp"
#endif
#include "formats/identification.hpp"
#include "packed_mod_writers.hpp"
#include "test_support.hpp"
#include "texts/message_texts.hpp"

namespace zrvn::test {
namespace {

// One position, one sample of 8 bytes; the tracks of channels 1..4 at
// `offsets` in `tracks`. The header, the sample's header, the track table
// 4 bytes after its address, the tracks 4 bytes after theirs, the sample
// data.
constexpr std::size_t kSampleHeaderAt = 20;
constexpr std::size_t kTableAt = 36;
constexpr std::size_t kTracksAt = 48;

Bytes small_file(const Bytes& tracks, std::array<unsigned, 4> offsets = {0, 0, 0, 0},
                 const char* mark = "P40A") {
    // The mark; patterns stored, song length and samples 1; a zero byte.
    Bytes file = {static_cast<std::uint8_t>(mark[0]),
                  static_cast<std::uint8_t>(mark[1]),
                  static_cast<std::uint8_t>(mark[2]),
                  static_cast<std::uint8_t>(mark[3]),
                  1,
                  1,
                  1,
                  0};
    append_32(file, kTracksAt);
    append_32(file, kTableAt);
    append_32(file, static_cast<std::uint32_t>(kTracksAt + 4 + tracks.size()));
    append_32(file, 0);   // the sample's address
    append_16(file, 4);   // its length in words
    append_32(file, 0);   // its loop's address
    append_16(file, 1);   // its loop's length
    append_32(file, 64);  // P40A's finetune word 0, a zero byte, volume 64
    append_32(file, 0);
    for (const unsigned offset : offsets) {
        append_16(file, offset);
    }
    append_32(file, 0);
    file.insert(file.end(), tracks.begin(), tracks.end());
    for (std::uint8_t byte = 1; byte <= 8; ++byte) {
        file.push_back(byte);
    }
    return file;
}

// A track of one empty cell and 63 empty rows after it.
const Bytes kEmptyTrack = {0x00, 0x00, 0x00, 63};

Bytes cell_of(const Bytes& mod, std::size_t row, std::size_t channel) {
    const std::size_t at = 1084 + 16 * row + 4 * channel;
    return {mod.begin() + static_cast<long>(at), mod.begin() + static_cast<long>(at + 4)};
}

void expect_the_oracle_agrees(const Bytes& file) {
#if !defined(_WIN32)
    EXPECT_EQ(check_conversion(file.data(), file.size()), "");
#else
    static_cast<void>(file);
#endif
}

// Channel 1's track and the MOD cells it rebuilds to at the rows named;
// channel 2 plays the empty track stored after it.
struct CellCase {
    std::string name;
    Bytes track;
    std::vector<std::pair<std::size_t, Bytes>> rows;
};

void PrintTo(const CellCase& c, std::ostream* out) {
    *out << c.name;
}

class ThePlayer4CellTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(ThePlayer4CellTest, RebuildsTheCellsAsLibxmpDoes) {
    const CellCase& c = GetParam();
    Bytes tracks = c.track;
    const auto empty_at = static_cast<unsigned>(tracks.size());
    tracks.insert(tracks.end(), kEmptyTrack.begin(), kEmptyTrack.end());
    const Bytes file = small_file(tracks, {0, empty_at, empty_at, empty_at});
    const RebuiltFile rebuilt = rebuild_file(file);
    ASSERT_EQ(rebuilt.refusal, "");
    for (const auto& [row, cell] : c.rows) {
        EXPECT_EQ(cell_of(rebuilt.module, row, 0), cell) << "row " << row;
        EXPECT_EQ(cell_of(rebuilt.module, row, 1), Bytes(4, 0)) << "row " << row;
    }
    expect_the_oracle_agrees(file);
}

const Bytes kNone = {0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Cells, ThePlayer4CellTest,
    ::testing::Values(
        // Note index 1 doubled, bit 0 the sample's bit 4: sample 0x12.
        CellCase{"SampleBit4UnderTheNote",
                 {0x03, 0x2C, 0x10, 63},
                 {{0, {0x13, 0x58, 0x2C, 0x10}}, {1, kNone}}},
        // Bit 7 of b0 is no part of the note.
        CellCase{"NoteByteBit7Ignored", {0xC9, 0x10, 0x00, 63}, {{0, {0x10, 0x71, 0x10, 0x00}}}},
        CellCase{"Command8BecomesNone", {0x02, 0x18, 0x33, 63}, {{0, {0x03, 0x58, 0x10, 0x33}}}},
        CellCase{
            "SlidesAbove0x7FMoveTheLowHalfUp",
            {0x02, 0x1A, 0xF3, 0, 0x02, 0x15, 0x81, 0, 0x02, 0x16, 0xA2, 0, 0x02, 0x13, 0xF3, 60},
            {{0, {0x03, 0x58, 0x1A, 0x30}},
             {1, {0x03, 0x58, 0x15, 0x10}},
             {2, {0x03, 0x58, 0x16, 0x20}},
             {3, {0x03, 0x58, 0x13, 0xF3}}}},
        CellCase{"EmptyRowsAfterACell",
                 {0x02, 0x10, 0x00, 2, 0x04, 0x20, 0x00, 59},
                 {{0, {0x03, 0x58, 0x10, 0x00}},
                  {1, kNone},
                  {2, kNone},
                  {3, {0x03, 0x28, 0x20, 0x00}},
                  {4, kNone}}},
        // 0xFD: the cell three times more.
        CellCase{"RepeatsOfACell",
                 {0x02, 0x10, 0x05, 0xFD, 0x04, 0x20, 0x00, 59},
                 {{0, {0x03, 0x58, 0x10, 0x05}},
                  {3, {0x03, 0x58, 0x10, 0x05}},
                  {4, {0x03, 0x28, 0x20, 0x00}},
                  {5, kNone}}},
        // Cells 1 and 2 again at rows 2..5, each with its own repeat, then
        // the track's last cell.
        CellCase{"ACopyOfCellsStoredBefore",
                 {0x02, 0x10, 0x00, 0xFF, 0x04, 0x20, 0x00, 0, 0x80, 0x01, 0x00, 0x00, 0x06, 0x30,
                  0x00, 57},
                 {{0, {0x03, 0x58, 0x10, 0x00}},
                  {1, {0x03, 0x58, 0x10, 0x00}},
                  {2, {0x03, 0x28, 0x20, 0x00}},
                  {3, {0x03, 0x58, 0x10, 0x00}},
                  {4, {0x03, 0x58, 0x10, 0x00}},
                  {5, {0x03, 0x28, 0x20, 0x00}},
                  {6, {0x02, 0xFA, 0x30, 0x00}},
                  {7, kNone}}},
        // A copied cell marked 0x80 is a cell (note index 0), not a copy;
        // the cells between are never read.
        CellCase{"ACopiedCopyMarkIsACell",
                 {0x80, 0x00, 0x00, 0x08, 0x7E, 0x7E, 0x7E, 0x7E, 0x80, 0x25, 0x07, 63},
                 {{0, {0x00, 0x00, 0x25, 0x07}}, {1, kNone}, {63, kNone}}},
        // Empty rows past the track's end are no damage: the track ends.
        CellCase{"EmptyRowsPastTheEnd",
                 {0x00, 0x00, 0x00, 62, 0x02, 0x10, 0x00, 100},
                 {{62, kNone}, {63, {0x03, 0x58, 0x10, 0x00}}}}),
    [](const ::testing::TestParamInfo<CellCase>& param) { return param.param.name; });

// A sample header's finetune word and loop address, under each mark's
// order of fields: the finetune byte is the word over 74, as C divides, the
// loop start half the distance from the sample's address.
struct HeaderCase {
    const char* mark;
    std::int16_t finetune;
    std::uint8_t finetune_byte;
};

class ThePlayer4HeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ThePlayer4HeaderTest, RebuildsFinetuneVolumeAndLoop) {
    const HeaderCase& c = GetParam();
    Bytes file = small_file(kEmptyTrack, {0, 0, 0, 0}, c.mark);
    const bool p41 = std::string(c.mark) == "P41A";
    put_32(file, kSampleHeaderAt, 2);       // the sample's address
    put_16(file, kSampleHeaderAt + 4, 3);   // its length
    put_32(file, kSampleHeaderAt + 6, 6);   // its loop's address: 2 words on
    put_16(file, kSampleHeaderAt + 10, 1);  // the loop's length
    put_16(file, kSampleHeaderAt + (p41 ? 14 : 12), static_cast<std::uint16_t>(c.finetune));
    file[kSampleHeaderAt + (p41 ? 12 : 14)] = 0;
    file[kSampleHeaderAt + (p41 ? 13 : 15)] = 40;
    const RebuiltFile rebuilt = rebuild_file(file);
    ASSERT_EQ(rebuilt.refusal, "");
    const Bytes fields(rebuilt.module.begin() + 42, rebuilt.module.begin() + 50);
    EXPECT_EQ(fields, (Bytes{0, 3, c.finetune_byte, 40, 0, 2, 0, 1}));
    // The sample's 6 bytes from its address in the sample data.
    EXPECT_EQ(Bytes(rebuilt.module.end() - 6, rebuilt.module.end()), (Bytes{3, 4, 5, 6, 7, 8}));
    expect_the_oracle_agrees(file);
}

INSTANTIATE_TEST_SUITE_P(Headers, ThePlayer4HeaderTest,
                         ::testing::Values(HeaderCase{"P40A", 5 * 74, 5},
                                           HeaderCase{"P40B", 15 * 74, 15},
                                           HeaderCase{"P41A", 7 * 74, 7}, HeaderCase{"P40A", 73, 0},
                                           HeaderCase{"P41A", -74, 0xFF}));

// Each way a file is damaged, from a small file whose channel 1 plays
// `track`: refused as damaged, and the oracle agrees.
struct DamageCase {
    std::string name;
    Bytes track;
    void (*damage)(Bytes& file);
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.name;
}

class ThePlayer4DamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ThePlayer4DamageTest, IsRefusedAsDamaged) {
    const DamageCase& c = GetParam();
    Bytes file = small_file(c.track);
    ASSERT_EQ(rebuild_file(file).refusal, "") << "whole before the damage";
    c.damage(file);
    EXPECT_EQ(rebuild_file(file).refusal,
              std::string(kIsThePlayer4) + ", and its packed data is damaged");
    expect_the_oracle_agrees(file);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, ThePlayer4DamageTest,
    ::testing::Values(
        DamageCase{"NoteIndexPastTheRow", kEmptyTrack,
                   [](Bytes& file) { file[kTracksAt + 4] = 2 * 37; }},
        DamageCase{"RepeatsPastTheTrack", kEmptyTrack,
                   [](Bytes& file) { file[kTracksAt + 4 + 3] = 0xC0; }},
        // Row 63 copies the first cell, then a second one past the track.
        DamageCase{"CopyPastTheTrack",
                   {0x02, 0x10, 0x00, 62, 0x80, 0x00, 0x00, 0x00},
                   [](Bytes& file) { file[kTracksAt + 4 + 5] = 1; }},
        DamageCase{"CopyPastTheFile",
                   {0x80, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 63},
                   [](Bytes& file) { put_16(file, kTracksAt + 4 + 2, 0x0FFF); }},
        DamageCase{"CopiedNoteIndexPastTheRow",
                   {0x80, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 63},
                   [](Bytes& file) { file[kTracksAt + 4 + 4] = 0x7E; }},
        DamageCase{"TrackPastTheFile", kEmptyTrack,
                   [](Bytes& file) { put_16(file, kTableAt + 4 + 6, 0x0FFF); }},
        DamageCase{"SongOf128Positions", kEmptyTrack, [](Bytes& file) { file[5] = 128; }},
        DamageCase{"EmptySong", kEmptyTrack, [](Bytes& file) { file[5] = 0; }},
        DamageCase{"TablePastTheFile", kEmptyTrack, [](Bytes& file) { file[5] = 127; }},
        DamageCase{"SampleCount32", kEmptyTrack, [](Bytes& file) { file[6] = 32; }},
        DamageCase{"SampleHeadersPastTheFile", kEmptyTrack, [](Bytes& file) { file[6] = 31; }},
        DamageCase{"SampleDataAddressPastTheFile", kEmptyTrack,
                   [](Bytes& file) { put_32(file, 16, static_cast<std::uint32_t>(file.size())); }},
        DamageCase{"TracksAddressAbove2To31", kEmptyTrack,
                   [](Bytes& file) { put_32(file, 8, 0x80000000U + kTracksAt); }},
        DamageCase{"SampleAddressPastTheSampleData", kEmptyTrack,
                   [](Bytes& file) { put_32(file, kSampleHeaderAt, 9); }},
        DamageCase{"LoopBeforeTheSample", kEmptyTrack,
                   [](Bytes& file) {
                       put_32(file, kSampleHeaderAt, 4);
                       put_32(file, kSampleHeaderAt + 6, 2);
                   }},
        DamageCase{"CutInTheTracks", kEmptyTrack,
                   [](Bytes& file) {
                       put_32(file, 16, 0);  // the sample data at the file's start
                       file.resize(kTracksAt + 4 + 2);
                   }},
        // libxmp 4.5.0 refuses a file whose samples the file does not hold
        // whole, as The Player 5 and 6 are refused.
        DamageCase{"CutInTheSampleData", kEmptyTrack,
                   [](Bytes& file) { file.resize(file.size() - 3); }}),
    [](const ::testing::TestParamInfo<DamageCase>& param) { return param.param.name; });

// libxmp keeps a track's address, the tracks' address plus the table's
// offset, in 16 bits: past 64 KiB it wraps, and the track is read there.
TEST(ThePlayer4Test, ATracksAddressWrapsAt64KiB) {
    Bytes file = small_file({0x02, 0x10, 0x00, 63});
    const std::size_t real_track = kTracksAt + 4;
    // The sample data grows the file past 64 KiB; the tracks' address is
    // moved near its end, the track's offset wraps back to the track.
    file.resize(70000, 0);
    const auto tracks = static_cast<std::uint32_t>(file.size() - 2);
    put_32(file, 8, tracks);
    const unsigned offset = (real_track - (tracks + 4)) & 0xFFFF;
    for (std::size_t channel = 0; channel < 4; ++channel) {
        put_16(file, kTableAt + 4 + 2 * channel, offset);
    }
    const RebuiltFile rebuilt = rebuild_file(file);
    ASSERT_EQ(rebuilt.refusal, "");
    EXPECT_EQ(cell_of(rebuilt.module, 0, 3), (Bytes{0x03, 0x58, 0x10, 0x00}));
    expect_the_oracle_agrees(file);
}

// The three marks and nothing else: a fourth letter or version of The
// Player's is another format, and 8 bytes are asked for.
TEST(ThePlayer4Test, IsToldByItsMarksAlone) {
    struct MarkCase {
        std::string head;
        bool told;
    };
    const MarkCase cases[] = {{"P40A", true},  {"P40B", true},  {"P41A", true}, {"P41B", false},
                              {"P40C", false}, {"P50A", false}, {"p40a", false}};
    for (const MarkCase& c : cases) {
        Bytes file = small_file(kEmptyTrack);
        std::copy(c.head.begin(), c.head.end(), file.begin());
        const ModuleIdentity identity = identify_file(view_of(file));
        const bool told = !identity.refused() && identity.entry->read_as != nullptr &&
                          std::string(identity.entry->read_as) == kIsThePlayer4;
        EXPECT_EQ(told, c.told) << c.head;
    }
    const Bytes seven = {'P', '4', '0', 'A', 0, 1, 0};
    const ModuleIdentity identity = identify_file(view_of(seven));
    EXPECT_TRUE(identity.refused() || identity.entry->read_as == nullptr ||
                std::string(identity.entry->read_as) != kIsThePlayer4);
}

}  // namespace
}  // namespace zrvn::test
