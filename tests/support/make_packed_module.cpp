// Writes the packing tests' module of about 100 KB packed with PowerPacker's
// best table, for the benchmark against cp: make_packed_module OUT
#include <cstdio>

#include "packers.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_packed_module OUT\n", stderr);
        return 2;
    }
    zrvn::test::write_file(argv[1], zrvn::test::pack_powerpacker(zrvn::test::module_to_pack(), 4));
    return 0;
}
