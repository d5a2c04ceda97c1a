#include "tell/cell_text.hpp"

#include <array>
#include <cstdlib>

#include "image/period_table.hpp"

namespace zrvn {

namespace {

constexpr char kPitches[12][3] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                  "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr auto kNamedNotes = static_cast<int>(kOctavePeriods.size());

// Note i (0 is C-0) of octaves 0 to 4.
std::string name_of(int index) {
    return std::string(kPitches[index % kNotesPerOctave]) +
           static_cast<char>('0' + index / kNotesPerOctave);
}

std::string hex(int value, int digits) {
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int digit = digits - 1; digit >= 0; --digit, value >>= 4) {
        text[static_cast<std::size_t>(digit)] = kHexDigits[value & 0x0F];
    }
    return text;
}

}  // namespace

std::string note_name(int note) {
    return note >= 1 && note <= 3 * kNotesPerOctave ? name_of(note - 1 + kNotesPerOctave) : "---";
}

std::string sample_name(int sample) {
    return sample == 0 ? "--" : hex(sample, 2);
}

std::string lost_note_name(int period) {
    if (period > kOctavePeriods.front() || period < kOctavePeriods.back()) {
        return std::to_string(period);
    }
    // The periods fall as the notes rise: the first whose distance does not
    // grow is the nearest, and a tie goes on to the shorter period.
    int nearest = 0;
    for (int index = 1; index < kNamedNotes; ++index) {
        if (std::abs(kOctavePeriods[static_cast<std::size_t>(index)] - period) <=
            std::abs(kOctavePeriods[static_cast<std::size_t>(nearest)] - period)) {
            nearest = index;
        }
    }
    return name_of(nearest);
}

std::string effect_text(int command, int parameter) {
    return hex(command, 1) + hex(parameter, 2);
}

}  // namespace zrvn
