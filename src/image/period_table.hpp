#pragma once
// Periods to note numbers through the MOD format's finetune period table.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zrvn {

constexpr int kFinetuneRows = 16;
constexpr int kNotesPerRow = 36;  // three octaves; note 1 has the longest period

using PeriodTable = std::array<std::array<std::uint16_t, kNotesPerRow>, kFinetuneRows>;

// The finetune period table as published with ProTracker. One octave a line.
// clang-format off
constexpr PeriodTable kPeriodTable = {{
    // finetune 0
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
     428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
     214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    // finetune +1
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450,
     425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 239, 225,
     213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    // finetune +2
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447,
     422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237, 224,
     211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    // finetune +3
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444,
     419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235, 222,
     209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    // finetune +4
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441,
     416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233, 220,
     208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    // finetune +5
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437,
     413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232, 219,
     206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    // finetune +6
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434,
     410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230, 217,
     205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    // finetune +7
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431,
     407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228, 216,
     204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    // finetune -8
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480,
     453, 428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240,
     226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    // finetune -7
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477,
     450, 425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 238,
     225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    // finetune -6
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474,
     447, 422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237,
     223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    // finetune -5
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470,
     444, 419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235,
     222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    // finetune -4
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467,
     441, 416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233,
     220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    // finetune -3
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463,
     437, 413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232,
     219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    // finetune -2
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460,
     434, 410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230,
     217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    // finetune -1
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457,
     431, 407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228,
     216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
}};
// clang-format on

constexpr int kNotesPerOctave = 12;
constexpr int kPitchOctaves = 5;  // 0 to 4

using OctavePeriods =
    std::array<std::uint16_t, static_cast<std::size_t>(kPitchOctaves) * kNotesPerOctave>;

// The untuned periods of octaves 0 to 4, C-0 first: a pitch outside the
// image's three octaves is held and named by these. Octave 0 is octave 1's
// periods doubled, octave 4 octave 3's halved and rounded up (B-4 is 57, for
// B-3's 113: nearer its pitch than 56).
constexpr OctavePeriods kOctavePeriods = [] {
    OctavePeriods periods{};
    const auto& untuned = kPeriodTable[0];
    constexpr auto kOctave = static_cast<std::size_t>(kNotesPerOctave);
    for (std::size_t note = 0; note < kOctave; ++note) {
        periods[note] = static_cast<std::uint16_t>(2 * untuned[note]);
        periods[4 * kOctave + note] =
            static_cast<std::uint16_t>((untuned[2 * kOctave + note] + 1) / 2);
    }
    for (std::size_t note = 0; note < untuned.size(); ++note) {
        periods[kOctave + note] = untuned[note];
    }
    return periods;
}();

// Note number 1..36 of `period` in row `finetune_row` (0..15) by exact match,
// 0 when the row does not hold it.
int note_for_period(int finetune_row, int period);

// The longest period of the table; every longer one is no note, also by the
// nearest-note rule.
constexpr int kLongestPeriod = 907;

// Every value a cell's 12 period bits can hold.
constexpr int kPeriodValues = 4096;
// In a cell-note entry: the note, and a flag for a period that is some
// pitch (1..4094) but no note of the image's three octaves.
constexpr std::uint8_t kCellNoteBits = 0x3F;
constexpr std::uint8_t kLostNote = 0x80;

using CellNoteRow = std::array<std::uint8_t, kPeriodValues>;

// What each period gives a cell when the first sample's finetune selects
// `finetune_row`: the note, in this order, of the period in row 0, in the
// finetune row, then the nearest note. Trackers store periods untuned, from
// row 0, and tune them at playback, so row 0 comes first. Row 8 (finetune
// -8) holds most of row 0's periods one note higher: searched first, it
// would raise every untuned note. Other trackers store periods between the
// table's values, which players play at the nearest note. Built at compile
// time: every cell is looked up, with one index. Each row may be read up to
// kCellNotesReadPast bytes past its last entry (into the next row, or room
// after the last), so that vector code can gather an entry as the first
// byte of four.
constexpr std::size_t kCellNotesReadPast = 3;
const CellNoteRow& cell_notes(int finetune_row);

// The periods that give a cell a note in a finetune row, as cell_notes()
// gives them: the stretch whose nearest note lies in the three octaves, and
// the one period of the row's own that may stand outside it (907 of
// finetune -8, 108 of +7). Counting the notes of many cells needs no lookup.
struct NotePeriods {
    int lowest;
    int highest;
    int outside;  // 0 when the row has none
};

const NotePeriods& note_periods(int finetune_row);

}  // namespace zrvn
