// The bundled example converted by the real executable, checked against the
// score it was composed from.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "process_runner.hpp"
#include "test_support.hpp"

namespace zrvn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

const fs::path kExamples = test::build_path(ZRVN_EXAMPLES);

using CellKey = std::tuple<int, int, int>;  // pattern, row, channel

struct ScoredNote {
    int note;
    int sample;
};

// Cells the score file doesn't name are absent from `notes`, and the test takes them as empty.
struct Score {
    std::vector<int> order;
    std::map<CellKey, ScoredNote> notes;
};

// C-1 is note 1, B-3 note 36.
int note_number(const std::string& name) {
    static const std::string kSteps[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                         "F#", "G-", "G#", "A-", "A#", "B-"};
    // The octave is the third character, so a shorter name throws. "C#2" is octave 2, step 1: 12 *
    // (2 - 1) + 1 + 1 = 14.
    const int octave = name.at(2) - '0';
    for (int step = 0; step < 12; ++step) {
        if (name.compare(0, 2, kSteps[step]) == 0) {
            return 12 * (octave - 1) + step + 1;
        }
    }
    throw std::invalid_argument("no note " + name);
}

// A file that can't be opened gives an empty score, not an error; the caller's check for notes
// catches that.
Score read_score(const fs::path& path) {
    std::ifstream in(path);
    Score score;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string first;
        if (!(fields >> first) || first[0] == '#') {
            continue;
        }
        if (first == "order") {
            // Stops at the line's end or the first word that is no number. A further order line
            // adds to the list.
            for (int pattern; fields >> pattern;) {
                score.order.push_back(pattern);
            }
            continue;
        }
        int row = 0;
        int channel = 0;
        int sample = 0;
        std::string note;
        fields >> row >> channel >> note >> sample;
        // On a note line the first word is the pattern. A later line for the same cell replaces
        // the earlier one.
        score.notes[CellKey{std::stoi(first), row, channel}] =
            ScoredNote{note_number(note), sample};
    }
    return score;
}

TEST(DemoConversionTest, ImageHoldsTheComposedNotes) {
    const Score score = read_score(kExamples / "demo.score");
    ASSERT_FALSE(score.notes.empty());
    int highest = 0;
    for (const int pattern : score.order) {
        highest = std::max(highest, pattern);
    }

    test::ScratchDirectory scratch;
    fs::copy_file(kExamples / "demo.mod", "demo.mod");
    const test::ProcessResult run = test::run_zrvn({"demo.mod"});
    EXPECT_EQ(run.status, 0);
    // Four are counted for each pattern up to the highest one in the order, used or not: a highest
    // of 2 gives 12.
    EXPECT_EQ(run.out, "\n\nInput file: demo.mod\nOutput file: demo.sav\n\nPatterns created: " +
                           std::to_string(4 * highest + 4) + "\n");
    const Bytes image = test::read_file("demo.sav");
    // The checks below index into the image, so a wrong size must end the test here.
    ASSERT_EQ(image.size(), 8192U);

    EXPECT_EQ(Bytes(image.begin(), image.begin() + 1152), test::expected_finished_head(highest));

    // All 13 patterns are checked, also those past the highest, so a note the score lacks fails
    // too. Two bytes a cell make 13 * 64 * 4 * 2 = 6656, the span from 1152 to 7808.
    for (int pattern = 0; pattern < 13; ++pattern) {
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4; ++channel) {
                const auto scored = score.notes.find(CellKey{pattern, row, channel});
                const ScoredNote want =
                    scored == score.notes.end() ? ScoredNote{0, 0} : scored->second;
                const auto at =
                    static_cast<std::size_t>(test::image_offset_of(pattern, row, channel));
                ASSERT_EQ(image[at], want.note) << pattern << ' ' << row << ' ' << channel;
                ASSERT_EQ(image[at + 1], want.sample) << pattern << ' ' << row << ' ' << channel;
            }
        }
    }
    // The last 384 bytes, up to 8192, hold no notes and must be zero.
    EXPECT_EQ(Bytes(image.begin() + 7808, image.end()), Bytes(384, 0));
}

}  // namespace
}  // namespace zrvn
