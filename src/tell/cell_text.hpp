#pragma once
// A cell as trackers write it, for the views of a conversion: the image's
// note and sample number, and what the module held that the image leaves
// out, a pitch by the name trackers give it and an effect in hex.

#include <string>

namespace zrvn {

// The image's note 1..36 as C-1 to B-3; "---" for none (0).
std::string note_name(int note);

// A sample number in two hex digits; "--" for none (0).
std::string sample_name(int sample);

// A pitch outside the image's three octaves: the nearest note of octaves 0
// to 4 (octave 0 the periods of octave 1 doubled, octave 4 those of octave
// 3 halved: 1712 down to 57), a tie to the shorter period as players play
// it; beyond those, the period's number.
std::string lost_note_name(int period);

// An effect as trackers write it: the command, then the parameter, in hex
// ("C40", "F06", "037" for an arpeggio).
std::string effect_text(int command, int parameter);

}  // namespace zrvn
