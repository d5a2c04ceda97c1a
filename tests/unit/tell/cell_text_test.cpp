/*
 * Checks the text made from raw numbers: an image's note and sample, a left-out pitch's period,
 * and an effect with its parameter.
 */
#include <gtest/gtest.h>

#include <string>

#include "tell/cell_text.hpp"

namespace zrvn {
namespace {

TEST(CellTextTest, NamesTheImagesNotesAndSamples) {
    // Notes count from 1, twelve to an octave: 31 is 30 = 2 * 12 + 6 semitones above C-1, so F#3.
    // Above 36 no note is named, but the sample still is.
    const struct {
        int value;
        const char* note;
        const char* sample;
    } cases[] = {{0, "---", "--"},  {1, "C-1", "01"},  {9, "G#1", "09"},  {13, "C-2", "0D"},
                 {31, "F#3", "1F"}, {36, "B-3", "24"}, {37, "---", "25"}, {255, "---", "FF"}};
    for (const auto& c : cases) {
        EXPECT_EQ(note_name(c.value), c.note) << c.value;
        EXPECT_EQ(sample_name(c.value), c.sample) << c.value;
    }
}

// A left-out pitch by the nearest note of octaves 0 to 4, at both ends and
// at ties; beyond them its period.
TEST(CellTextTest, NamesALeftOutPitchAsTrackersDo) {
    // 1664 is halfway between C-0 at 1712 and C#0 at 1616: a tie takes the smaller period.
    const struct {
        int period;
        const char* name;
    } cases[] = {{1713, "1713"}, {1712, "C-0"}, {1665, "C-0"}, {1664, "C#0"}, {1000, "A-0"},
                 {907, "B-0"},   {906, "B-0"},  {882, "B-0"},  {110, "C-4"},  {108, "C-4"},
                 {107, "C-4"},   {105, "C-4"},  {104, "C#4"},  {60, "A#4"},   {58, "B-4"},
                 {57, "B-4"},    {56, "56"},    {1, "1"},      {4094, "4094"}};
    for (const auto& c : cases) {
        EXPECT_EQ(lost_note_name(c.period), c.name) << c.period;
    }
}

TEST(CellTextTest, WritesAnEffectInHex) {
    EXPECT_EQ(effect_text(0xC, 0x40), "C40");
    // The parameter keeps its leading zero.
    EXPECT_EQ(effect_text(0xF, 0x06), "F06");
    EXPECT_EQ(effect_text(0x0, 0x37), "037");
    EXPECT_EQ(effect_text(0xE, 0xFF), "EFF");
}

}  // namespace
}  // namespace zrvn
