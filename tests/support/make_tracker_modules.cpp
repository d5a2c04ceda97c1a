// Writes a module of each of the five other trackers' formats, 13 patterns or
// song positions with a note in every fourth cell, for the benchmark
// against cp: make_tracker_modules DIRECTORY (unic.mod, noiserunner.mod,
// ims.mod, chiptracker.mod, ice.mod); and a 13-pattern MOD packed into each
// packed MOD format (packed-NAME.mod).
#include <cstdio>
#include <string>
#include <vector>

#include "packed_mod_writers.hpp"
#include "test_support.hpp"
#include "tracker_writers.hpp"

namespace {

using zrvn::test::StoredCell;
using zrvn::test::TrackedPosition;

// A note in every fourth cell of 13 patterns, or of 13 tracks.
std::vector<StoredCell> cells(bool tracks, int first_note) {
    std::vector<StoredCell> made;
    for (int pattern = 0; pattern < 13; ++pattern) {
        for (int row = 0; row < 64; ++row) {
            const int channel = tracks ? 0 : row % 4;
            if (tracks || row % 4 == pattern % 4) {
                made.push_back({pattern, row, channel, first_note + (row + pattern) % 36,
                                1 + row % 31, row % 16 == 0 ? 0xC : 0, 0x20});
            }
        }
    }
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_tracker_modules DIRECTORY\n", stderr);
        return 2;
    }
    const std::string directory = std::string(argv[1]) + "/";
    std::vector<int> order;
    std::vector<TrackedPosition> positions;
    for (int pattern = 0; pattern < 13; ++pattern) {
        order.push_back(pattern);
        positions.push_back(
            {{pattern, (pattern + 1) % 13, (pattern + 2) % 13, (pattern + 3) % 13}, {0, 1, -1, 2}});
    }
    std::vector<StoredCell> ice = cells(true, 0);
    for (StoredCell& cell : ice) {
        cell.note = 856 >> (cell.note % 3);  // periods of C-1, C-2, C-3
    }
    std::vector<StoredCell> chip = cells(true, 0);
    for (StoredCell& cell : chip) {
        cell.note = 0x48 + 2 * (cell.note % 36);
    }
    using namespace zrvn::test;
    write_file(directory + "unic.mod", write_unic(order, 13, cells(false, 1)));
    write_file(directory + "noiserunner.mod", write_noiserunner(order, 13, cells(false, 1)));
    write_file(directory + "ims.mod", write_images_music_system(order, 13, cells(false, 12)));
    write_file(directory + "chiptracker.mod", write_chiptracker(positions, 13, chip));
    write_file(directory + "ice.mod", write_ice_tracker(positions, 13, ice));
    for (const PackedFormat& format : packed_formats()) {
        write_file(directory + "packed-" + format.name + ".mod",
                   format.pack(module_to_rebuild(13, format.cells)));
    }
    return 0;
}
