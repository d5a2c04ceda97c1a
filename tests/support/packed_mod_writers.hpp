#pragma once
// MODs packed into the packers' formats, as each packer writes them, and the
// MOD they are packed from: notes at both ends of the untuned row, sample
// 31, more patterns than the image holds, effects, and sample data, so
// that every part a rebuild writes is known by construction.

#include <string>
#include <vector>

#include "test_support.hpp"

namespace zrvn::test {

// A four-channel "M.K." module of `patterns` patterns, the order table naming
// them in turn, every note of the untuned row, the samples 1..31 with a few
// bytes of data each.
Bytes module_to_rebuild(int patterns);

// `mod` (a module_to_rebuild()) packed into each format.
Bytes pack_promizer18a(const Bytes& mod);
Bytes pack_promizer10c(const Bytes& mod);
Bytes pack_prorunner1(const Bytes& mod);
Bytes pack_prorunner2(const Bytes& mod);
Bytes pack_pha(const Bytes& mod);

struct PackedFormat {
    std::string name;
    Bytes (*pack)(const Bytes& mod);
    std::string read_as;  // the "read as" text
    // Where libxmp's reading is the cross-check: its loader's name.
    std::string xmp_type;
};

inline void PrintTo(const PackedFormat& format, std::ostream* out) {
    *out << format.name;
}

// Every packed format the tests write, in the format table's order.
const std::vector<PackedFormat>& packed_formats();

}  // namespace zrvn::test
