#pragma once
// MODs packed into the packers' formats, as each packer writes them, and the
// MOD they are packed from: notes at both ends of the untuned row, sample
// 31, more patterns than the image holds, effects, and sample data, so
// that every part a rebuild writes is known by construction.

#include <string>
#include <vector>

#include "test_support.hpp"

namespace zrvn::test {

// The samples and notes a fixture's cells run through: all of them, or
// fewer for a format that cannot hold every pair.
struct FixtureCells {
    int samples = 31;  // 1..samples
    int notes = 36;    // note indices 1..notes of the untuned row
};

// A four-channel "M.K." module of `patterns` patterns, the order table naming
// them in turn, the notes of the untuned row and the samples `cells` names
// in turn, the samples 1..31 with a few bytes of data each.
Bytes module_to_rebuild(int patterns, FixtureCells cells = {});

// `mod` (a module_to_rebuild()) packed into each format.
Bytes pack_prorunner1(const Bytes& mod);
Bytes pack_wanton_packer(const Bytes& mod);
Bytes pack_tracker_packer3(const Bytes& mod);
// Only cells whose sample is 16 or above exactly where the note index is
// 32 or above: libxmp takes the sample's bit 4 from the note's bit 5.
Bytes pack_tracker_packer2(const Bytes& mod);
Bytes pack_tracker_packer1(const Bytes& mod);
Bytes pack_skyt_packer(const Bytes& mod);

struct PackedFormat {
    std::string name;
    Bytes (*pack)(const Bytes& mod);
    std::string read_as;  // the "read as" text
    // Where libxmp's reading is the cross-check: its loader's name.
    std::string xmp_type;
    // What the fixture packed into it holds.
    FixtureCells cells{};
};

inline void PrintTo(const PackedFormat& format, std::ostream* out) {
    *out << format.name;
}

// Every packed format the tests write, in the format table's order.
const std::vector<PackedFormat>& packed_formats();

}  // namespace zrvn::test
