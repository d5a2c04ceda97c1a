#pragma once
// Packers of the tests' own for the three packed forms zrvn reads, each
// writing its stream as the real packer frames it, with real compression:
// back-references and every table, width and code the format has. Each
// notes the codes it wrote, so that a test can ask that all were.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace zrvn::test {

using PackerCodes = std::set<std::string>;

// PowerPacker "PP20" with one of its five efficiency tables (0 fast .. 4
// best).
Bytes pack_powerpacker(const Bytes& module, int table, PackerCodes* codes = nullptr);

// XPK "SQSH" in chunks of `chunk_size` bytes; a chunk that does not shrink
// is stored, unless `always_packed`.
Bytes pack_xpk_sqsh(const Bytes& module, std::size_t chunk_size, PackerCodes* codes = nullptr,
                    bool always_packed = false);

// One MMCMP block: how many of the module's bytes it writes, and how.
struct MmcmpBlock {
    enum class Kind { stored, eight_bit, sixteen_bit };
    std::size_t size;
    Kind kind;
    bool delta = false;
    bool absolute = false;    // 16-bit values as they stand
    bool big_endian = false;  // 16-bit values high byte first
    int sub_blocks = 1;
    bool end_code = false;    // the block says it is longer and ends with the end code
    bool descending = false;  // its sub-blocks listed, and written, from the last one
};

// MMCMP "ziRCONia" of `blocks`, which cover the module one after another;
// `version` 0x1310 and later take the rotating checksum.
Bytes pack_mmcmp(const Bytes& module, const std::vector<MmcmpBlock>& blocks,
                 unsigned version = 0x1340, PackerCodes* codes = nullptr);

// Streams written by hand, for the damage no packer writes: `bits` is a
// text of '0' and '1' in the order the decoder reads them (spaces ignored).
// A PowerPacker file of table 0 for a module of `size` bytes; an XPK SQSH
// file of one packed chunk, its first byte `first`.
Bytes powerpacker_of_bits(const std::string& bits, std::size_t size);
Bytes xpk_sqsh_of_bits(std::uint8_t first, const std::string& bits, std::size_t size);

// A module of about 100 KB as packers meet them: patterns of notes, then
// sample data of every kind (silence, a smooth wave, a square wave, a
// sweep, noise, a repeated phrase).
Bytes module_to_pack();

}  // namespace zrvn::test
