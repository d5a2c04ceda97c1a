// Packed modules: unpacked to the module's own bytes, converted as the
// module is, and every damaged stream refused with its line.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "packers.hpp"
#include "process_runner.hpp"
#include "test_support.hpp"
#include "unpack/mmcmp.hpp"
#include "unpack/powerpacker.hpp"
#include "unpack/unpacking.hpp"
#include "unpack/xpk.hpp"

#if defined(ZRVN_HAVE_ANCIENT)
#include <ancient/ancient.hpp>
#endif

namespace zrvn {
namespace {

using test::Bytes;
using test::MmcmpBlock;
using test::PackerCodes;

struct PackedVariant {
    std::string name;
    std::function<Bytes(const Bytes&, PackerCodes*)> pack;
    Packer packer;
    std::string unpacked_from;
};

void PrintTo(const PackedVariant& variant, std::ostream* out) {
    *out << variant.name;
}

// Blocks of every kind MMCMP writes, in turn, over the whole module.
std::vector<MmcmpBlock> mixed_blocks(std::size_t size) {
    std::vector<MmcmpBlock> blocks = {
        {1000, MmcmpBlock::Kind::stored},
        {20000, MmcmpBlock::Kind::eight_bit, false, false, false, 3},
        {20000, MmcmpBlock::Kind::eight_bit, true, false, false, 1, true},
        {24000, MmcmpBlock::Kind::sixteen_bit, true},
        {8000, MmcmpBlock::Kind::sixteen_bit, false, true, true, 2, true},
        {8000, MmcmpBlock::Kind::sixteen_bit, false, false, false}};
    std::size_t used = 0;
    for (const MmcmpBlock& block : blocks) {
        used += block.size;
    }
    blocks.push_back({size - used, MmcmpBlock::Kind::eight_bit});
    return blocks;
}

// The block table's entries, at 24, from the last block to the first.
void reverse_block_table(Bytes& file, std::size_t blocks) {
    for (std::size_t low = 0, high = blocks - 1; low < high; ++low, --high) {
        std::swap_ranges(file.begin() + static_cast<long>(24 + 4 * low),
                         file.begin() + static_cast<long>(28 + 4 * low),
                         file.begin() + static_cast<long>(24 + 4 * high));
    }
}

std::vector<PackedVariant> packed_variants() {
    std::vector<PackedVariant> variants;
    variants.reserve(11);
    for (int table = 0; table < 5; ++table) {
        variants.push_back({"PowerPackerTable" + std::to_string(table),
                            [table](const Bytes& module, PackerCodes* codes) {
                                return test::pack_powerpacker(module, table, codes);
                            },
                            Packer::powerpacker, "PowerPacker"});
    }
    for (const std::size_t chunk : {std::size_t{32768}, std::size_t{4096}}) {
        variants.push_back({"XpkSqshChunksOf" + std::to_string(chunk),
                            [chunk](const Bytes& module, PackerCodes* codes) {
                                return test::pack_xpk_sqsh(module, chunk, codes);
                            },
                            Packer::xpk, "XPK SQSH"});
    }
    variants.push_back({"MmcmpEveryBlockKind",
                        [](const Bytes& module, PackerCodes* codes) {
                            return test::pack_mmcmp(module, mixed_blocks(module.size()), 0x1340,
                                                    codes);
                        },
                        Packer::mmcmp, "MMCMP"});
    variants.push_back({"MmcmpEightBitDelta",
                        [](const Bytes& module, PackerCodes* codes) {
                            return test::pack_mmcmp(
                                module, {{module.size(), MmcmpBlock::Kind::eight_bit, true}},
                                0x1340, codes);
                        },
                        Packer::mmcmp, "MMCMP"});
    // The older checksum, of 32-bit words; 16-bit values need an even size.
    variants.push_back({"MmcmpSixteenBitDeltaOlderChecksum",
                        [](const Bytes& module, PackerCodes* codes) {
                            return test::pack_mmcmp(
                                module,
                                {{module.size() / 2 * 2, MmcmpBlock::Kind::sixteen_bit, true},
                                 {module.size() % 2, MmcmpBlock::Kind::stored}},
                                0x1300, codes);
                        },
                        Packer::mmcmp, "MMCMP"});
    // Blocks and sub-blocks in any order: each output byte written once is
    // the rule, and players read such files.
    variants.push_back({"MmcmpBlocksAndSubBlocksInAnyOrder",
                        [](const Bytes& module, PackerCodes* codes) {
                            std::vector<MmcmpBlock> blocks = mixed_blocks(module.size());
                            for (MmcmpBlock& block : blocks) {
                                block.descending = true;
                            }
                            Bytes file = test::pack_mmcmp(module, blocks, 0x1340, codes);
                            reverse_block_table(file, blocks.size());
                            return file;
                        },
                        Packer::mmcmp, "MMCMP"});
    return variants;
}

// The module to pack, and the same with a title that nothing else repeats,
// so that a PowerPacker stream ends on a literal run as well as on a match.
std::vector<Bytes> modules_to_pack() {
    Bytes titled = test::module_to_pack();
    const std::string title = "packed by zrvn's tests";
    std::copy(title.begin(), title.end(), titled.begin());
    return {test::module_to_pack(), titled};
}

class PackedVariantTest : public ::testing::TestWithParam<PackedVariant> {};

TEST_P(PackedVariantTest, UnpacksToTheModuleByteForByte) {
    for (const Bytes& module : modules_to_pack()) {
        const Bytes packed = GetParam().pack(module, nullptr);
        ASSERT_LT(packed.size(), module.size() * 3 / 4) << "no real compression";
        const UnpackedFile unpacked = unpack_file(test::view_of(packed));
        EXPECT_EQ(unpacked.packer, GetParam().packer);
        EXPECT_EQ(unpacked.refusal, "");
        EXPECT_TRUE(Bytes(unpacked.bytes.begin(), unpacked.bytes.end()) == module);
#if defined(ZRVN_HAVE_ANCIENT)
        // The unpacker players use, checking what it can.
        ancient::Decompressor ancient(packed, true, true);
        EXPECT_TRUE(ancient.decompress(true) == module) << "libancient unpacks other bytes";
#endif
    }
}

// The packed module converts to the same image and lines as the plain one,
// and says once that it was unpacked.
TEST_P(PackedVariantTest, ConvertsAsThePlainModule) {
    const Bytes module = test::module_to_pack();
    test::ScratchDirectory scratch;
    test::write_file("plain.mod", module);
    test::write_file("packed.mod", GetParam().pack(module, nullptr));
    const test::ProcessResult plain = test::run_zrvn({"plain"});
    const test::ProcessResult packed = test::run_zrvn({"packed"});
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(packed.status, 0);
    EXPECT_EQ(packed.out,
              test::names_printed("packed.mod", "packed.sav") +
                  plain.out.substr(test::names_printed("plain.mod", "plain.sav").size()));
    std::string plain_errors = plain.err;
    for (std::string::size_type at = 0;
         (at = plain_errors.find("plain.mod", at)) != std::string::npos;) {
        plain_errors.replace(at, 9, "packed.mod");
    }
    EXPECT_EQ(packed.err,
              "zrvn: packed.mod: unpacked from " + GetParam().unpacked_from + "\n" + plain_errors);
    EXPECT_EQ(test::read_file("packed.sav"), test::read_file("plain.sav"));
}

INSTANTIATE_TEST_SUITE_P(Packers, PackedVariantTest, ::testing::ValuesIn(packed_variants()),
                         [](const auto& test_case) { return test_case.param.name; });

// The fixtures take every path of each format's decoder: every table,
// match kind, width, code and block kind.
TEST(PackerCodesTest, TheFixturesWriteEveryCode) {
    std::map<Packer, PackerCodes> written;
    for (const PackedVariant& variant : packed_variants()) {
        for (const Bytes& module : modules_to_pack()) {
            variant.pack(module, &written[variant.packer]);
        }
    }
    PackerCodes powerpacker = {"ends on a literal run",    "ends on a match",
                               "literal run below 4",      "literal run of 4 or more",
                               "long match below 12",      "long match of 12 or more",
                               "long match, 7-bit offset", "long match, wide offset"};
    for (int i = 0; i < 5; ++i) {
        powerpacker.insert("table " + std::to_string(i));
    }
    for (int kind = 0; kind < 3; ++kind) {
        powerpacker.insert("match of kind " + std::to_string(kind));
    }
    PackerCodes xpk = {"copy of 2-3",         "copy of 4-5",          "copy of 6-7",
                       "copy of 8-15",        "copy of 16-47",        "distance up to 256",
                       "distance up to 4352", "distance up to 20736", "packed chunk",
                       "stored chunk",        "same width",           "run cut at the chunk's end"};
    for (int width = 2; width <= 8; ++width) {
        xpk.insert("width " + std::to_string(width));
    }
    for (int code = 2; code <= 7; ++code) {
        xpk.insert("width code " + std::to_string(code));
    }
    PackerCodes mmcmp = {"stored block", "sub-blocks",     "rotating checksum", "word checksum",
                         "8-bit escape", "8-bit end code", "16-bit escape",     "16-bit end code"};
    for (int width = 1; width <= 8; ++width) {
        mmcmp.insert("8-bit width " + std::to_string(width));
    }
    for (int width = 1; width <= 16; ++width) {
        mmcmp.insert("16-bit width " + std::to_string(width));
    }
    EXPECT_EQ(written[Packer::powerpacker], powerpacker);
    EXPECT_EQ(written[Packer::xpk], xpk);
    EXPECT_EQ(written[Packer::mmcmp], mmcmp);
}

// Damage ---------------------------------------------------------------------

struct DamageCase {
    std::string name;
    Bytes file;
    std::string what;  // after "zrvn: song.mod: "
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.name;
}

Bytes with_bytes(Bytes file, std::size_t offset, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(offset));
    return file;
}

Bytes cut(const Bytes& file, std::size_t size) {
    return {file.begin(), file.begin() + static_cast<long>(size)};
}

Bytes big_endian(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Bytes little_endian(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// An XPK file with its header changed by `change`, its length and check
// byte made to agree again.
Bytes reframed_xpk(Bytes file, const std::function<void(Bytes&)>& change) {
    change(file);
    file = with_bytes(file, 4, big_endian(static_cast<std::uint32_t>(file.size() - 8)));
    file[33] = 0;
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        check ^= file[i];
    }
    file[33] = check;
    return file;
}

std::size_t mmcmp_block(const Bytes& file, std::size_t index) {
    const std::size_t entry = 24 + 4 * index;
    return file[entry] | (std::size_t{file[entry + 1]} << 8) | (std::size_t{file[entry + 2]} << 16);
}

std::vector<DamageCase> powerpacker_damage() {
    const std::string damaged = "packed with PowerPacker, and the packed data is damaged";
    const Bytes file = test::pack_powerpacker(test::module_to_pack(), 4);
    const std::size_t trailer = file.size() - 4;
    Bytes longer = file;
    longer.insert(longer.begin() + 8, {0, 0});
    Bytes shorter = file;
    shorter.erase(shorter.begin() + 8, shorter.begin() + 12);
    const auto size_of = [&](std::uint32_t size) {
        return with_bytes(file, trailer, cut(big_endian(size << 8), 3));
    };
    return {
        {"PowerPackerCutInItsTable", cut(file, 7), damaged},
        {"PowerPackerCutByAWord", shorter, damaged},
        {"PowerPackerTwoBytesLonger", longer, damaged},
        {"PowerPackerStatedSizeLarger", size_of(static_cast<std::uint32_t>(trailer) * 4), damaged},
        // A literal 'A', then a match of two: into a module of two bytes it
        // writes one byte past the module's start; with an offset of two
        // into one of three, it copies from one byte past the module's end.
        {"PowerPackerMatchPastTheStart",
         test::powerpacker_of_bits("0 00 01000001 00 000000000 1", 2), damaged},
        {"PowerPackerMatchFromPastTheEnd",
         test::powerpacker_of_bits("0 00 01000001 00 000000001 1", 3), damaged},
        {"PowerPackerHugeStatedSize", size_of(0xFFFFFF), damaged},
        {"PowerPackerNoStatedSize", size_of(0), damaged},
        {"PowerPackerOtherTable", with_bytes(file, 4, {9, 10, 12, 14}), damaged},
        {"PowerPackerSkipsAWholeWord", with_bytes(file, trailer + 3, {32}), damaged},
        // A match that copies from above the module's end.
        {"PowerPackerCopyFromBeyondTheEnd", test::powerpacker_of_bits("1 00 000000000", 4),
         damaged},
        {"PowerPackerRunsOut", test::powerpacker_of_bits("0 00", 4), damaged},
        // A literal 'A', then a match of two: PowerPacker's last match is
        // followed by a set bit.
        {"PowerPackerEndsOnAMatchAndAClearBit",
         test::powerpacker_of_bits("0 00 01000001 00 000000000 0", 3), damaged},
        {"PowerPackerEndsOnAMatchAndNothing",
         test::powerpacker_of_bits("0 00 01000001 00 000000000", 3), damaged},
    };
}

std::vector<DamageCase> xpk_damage() {
    const std::string damaged = "packed with XPK, and the packed data is damaged";
    const Bytes file = test::pack_xpk_sqsh(test::module_to_pack(), 4096);
    const auto reframed = [&](const std::function<void(Bytes&)>& change) {
        return reframed_xpk(file, change);
    };
    return {
        {"XpkCutInItsHeader", cut(file, 30), damaged},
        {"XpkCutInAChunk", cut(file, 1000), damaged},
        {"XpkWithoutItsEndChunk", reframed([](Bytes& f) { f.resize(f.size() - 8); }), damaged},
        // An end chunk that says it unpacks to a byte, its check byte made to
        // agree: libancient refuses it too.
        {"XpkEndChunkWithALength", with_bytes(file, file.size() - 8, {15, 14, 0, 0, 0, 0, 0, 1}),
         damaged},
        {"XpkStatedSizeLarger", reframed([](Bytes& f) {
             f = with_bytes(
                 f, 12, big_endian(static_cast<std::uint32_t>(test::module_to_pack().size() + 1)));
         }),
         damaged},
        {"XpkHugeStatedSize",
         reframed([](Bytes& f) { f = with_bytes(f, 12, big_endian(0x7FFFFFFF)); }), damaged},
        {"XpkHeaderCheckByte", with_bytes(file, 33, {static_cast<std::uint8_t>(file[33] ^ 1)}),
         damaged},
        {"XpkChunkChecksum",
         with_bytes(file, 44 + 10, {static_cast<std::uint8_t>(file[54] ^ 0x40)}), damaged},
        {"XpkHeaderCopy", reframed([](Bytes& f) { f[16] ^= 1; }), damaged},
        {"XpkLongChunkHeaders", reframed([](Bytes& f) { f[32] |= 1; }), damaged},
        {"XpkPassword", reframed([](Bytes& f) { f[32] |= 2; }), damaged},
        {"XpkExtendedHeader", reframed([](Bytes& f) { f[32] |= 4; }), damaged},
        // A copy of two from two bytes back, one byte into the chunk.
        {"XpkCopyBeforeTheChunk", test::xpk_sqsh_of_bits('A', "1 0 0 00 00000001", 3), damaged},
        {"XpkOtherMethod", reframed([](Bytes& f) {
             f = with_bytes(f, 8, {'N', 'U', 'K', 'E'});
         }),
         "packed with XPK (method NUKE), which is not read"},
        {"XpkMethodOfControlCodes", reframed([](Bytes& f) {
             f = with_bytes(f, 8, {0x1B, '[', '2', 'J'});
         }),
         "packed with XPK (method ?[2J), which is not read"},
    };
}

// MMCMP's tables taken at their word: every one of `blocks` entries names
// one block of `sub_blocks` empty sub-blocks.
Bytes mmcmp_of_empty_sub_blocks(unsigned blocks, unsigned sub_blocks) {
    Bytes file = {'z', 'i', 'R', 'C', 'O', 'N', 'i', 'a', 14, 0, 0x40, 0x13};
    const auto append = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    append(blocks, 2);
    append(1U << 20, 4);  // the unpacked size
    append(24, 4);        // the block table
    append(0, 2);
    const std::uint32_t block = 24 + 4 * blocks;
    for (unsigned entry = 0; entry < blocks; ++entry) {
        append(block, 4);
    }
    file.insert(file.end(), std::size_t{12}, 0);  // the sizes and the checksum
    append(sub_blocks, 2);
    file.insert(file.end(), std::size_t{6}, 0);  // flags, table entries, width: stored
    // Each sub-block at offset 0, of size 0.
    file.insert(file.end(), std::size_t{8} * sub_blocks, 0);
    return file;
}

std::vector<DamageCase> mmcmp_damage() {
    const std::string damaged = "packed with MMCMP, and the packed data is damaged";
    const Bytes module = test::module_to_pack();
    const Bytes file = test::pack_mmcmp(module, mixed_blocks(module.size()));
    const std::size_t second = mmcmp_block(file, 1);  // 8-bit, three sub-blocks
    const std::size_t third = mmcmp_block(file, 2);   // 8-bit delta
    Bytes twice = module;
    twice.insert(twice.end(), module.begin(), module.end());
    const Bytes doubled = test::pack_mmcmp(twice, {{module.size(), MmcmpBlock::Kind::stored},
                                                   {module.size(), MmcmpBlock::Kind::stored}});
    const auto flags = [&](std::size_t block, unsigned more) {
        Bytes changed = file;
        changed[block + 14] = static_cast<std::uint8_t>(changed[block + 14] | more);
        changed[block + 15] = static_cast<std::uint8_t>(changed[block + 15] | (more >> 8));
        return changed;
    };
    return {
        {"MmcmpCutInItsHeader", cut(file, 20), damaged},
        {"MmcmpCutInABlock", cut(file, file.size() / 2), damaged},
        {"MmcmpStatedSizeLarger",
         with_bytes(file, 14, little_endian(static_cast<std::uint32_t>(module.size() + 1))),
         damaged},
        {"MmcmpHugeStatedSize", with_bytes(file, 14, little_endian(0xFFFFFFFF)), damaged},
        {"MmcmpNoBlocks", with_bytes(file, 12, {0, 0}), damaged},
        {"MmcmpWrongChecksum",
         with_bytes(file, second + 8, {static_cast<std::uint8_t>(file[second + 8] ^ 1)}), damaged},
        {"MmcmpCodeBeyondTheTable", with_bytes(file, second + 16, {1, 0}), damaged},
        {"MmcmpBlockShorterThanItsSubBlocks", with_bytes(file, second, little_endian(19999)),
         damaged},
        {"MmcmpBlockLongerWithoutTheEndCode", with_bytes(file, second, little_endian(20002)),
         damaged},
        {"MmcmpStereoDelta", flags(third, 0x0100), damaged},
        {"MmcmpStoredInTwoSubBlocks",
         test::pack_mmcmp(module,
                          {{module.size(), MmcmpBlock::Kind::stored, false, false, false, 2}}),
         damaged},
        // 786 KB whose tables name 65535 x 65535 sub-blocks: refused at the
        // first, not after hours of empty work.
        {"MmcmpEmptySubBlocks", mmcmp_of_empty_sub_blocks(65535, 65535), damaged},
        {"MmcmpOneEmptySubBlock", mmcmp_of_empty_sub_blocks(1, 1), damaged},
        // The first block named again: its bytes would be written twice.
        {"MmcmpBlockNamedTwice", with_bytes(file, 28, cut(Bytes(file.begin() + 24, file.end()), 4)),
         damaged},
        // Two stored blocks of the same bytes, the second moved onto the
        // first: sizes, count and checksums agree, and the output's second
        // half is never written.
        {"MmcmpBlocksOverlapping", with_bytes(doubled, mmcmp_block(doubled, 1) + 20, {0, 0, 0, 0}),
         damaged},
        {"MmcmpOddSixteenBitSubBlock",
         test::pack_mmcmp(module, {{1001, MmcmpBlock::Kind::sixteen_bit, true},
                                   {module.size() - 1001, MmcmpBlock::Kind::stored}}),
         damaged},
    };
}

std::vector<DamageCase> damage_cases() {
    std::vector<DamageCase> cases = powerpacker_damage();
    for (auto* more : {xpk_damage, mmcmp_damage}) {
        const std::vector<DamageCase> next = more();
        cases.insert(cases.end(), next.begin(), next.end());
    }
    // Packed inside packed.
    const Bytes module = test::module_to_pack();
    cases.push_back({"PackedTwice", test::pack_powerpacker(test::pack_xpk_sqsh(module, 32768), 2),
                     "packed twice"});
    return cases;
}

class DamagedPackedFileTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedPackedFileTest, IsRefusedWithItsLineAndNoImage) {
    test::ScratchDirectory scratch;
    test::write_file("song.mod", GetParam().file);
    const test::ProcessResult run = test::run_zrvn({"song"});
    EXPECT_EQ(run.status, test::kFailureStatus);
    EXPECT_EQ(run.out,
              test::names_printed("song.mod", "song.sav") + "song.mod is not a MOD module.\n");
    EXPECT_EQ(run.err, "zrvn: song.mod: " + GetParam().what + "\n");
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"song.mod"});
}

INSTANTIATE_TEST_SUITE_P(Streams, DamagedPackedFileTest, ::testing::ValuesIn(damage_cases()),
                         [](const auto& test_case) { return test_case.param.name; });

// Every kind of damage is told alike, but the unpacker says what gave it
// away: a frame no packer writes, a checksum the bytes do not give, coded
// data that runs out or names what is not there.
TEST(PackedFileTest, DamageIsKnownByWhatGaveItAway) {
    const std::map<std::string, Unpacking> kinds = {
        {"PowerPackerOtherTable", Unpacking::framing},
        {"PowerPackerNoStatedSize", Unpacking::framing},
        {"PowerPackerRunsOut", Unpacking::data},
        {"PowerPackerMatchPastTheStart", Unpacking::data},
        {"XpkPassword", Unpacking::framing},
        {"XpkWithoutItsEndChunk", Unpacking::framing},
        {"XpkEndChunkWithALength", Unpacking::framing},
        {"XpkHeaderCheckByte", Unpacking::checksum},
        {"XpkChunkChecksum", Unpacking::checksum},
        {"XpkHeaderCopy", Unpacking::checksum},
        {"XpkCopyBeforeTheChunk", Unpacking::data},
        {"MmcmpNoBlocks", Unpacking::framing},
        {"MmcmpBlockNamedTwice", Unpacking::framing},
        {"MmcmpBlocksOverlapping", Unpacking::framing},
        {"MmcmpEmptySubBlocks", Unpacking::framing},
        {"MmcmpWrongChecksum", Unpacking::checksum},
        {"MmcmpCodeBeyondTheTable", Unpacking::data},
        {"MmcmpBlockLongerWithoutTheEndCode", Unpacking::data},
    };
    std::size_t found = 0;
    for (const DamageCase& damaged : damage_cases()) {
        const auto kind = kinds.find(damaged.name);
        if (kind != kinds.end()) {
            ++found;
            EXPECT_EQ(unpack_file(test::view_of(damaged.file)).verdict, kind->second)
                << damaged.name;
        }
    }
    EXPECT_EQ(found, kinds.size()) << "a case named here is gone from the table";
}

// The packer's MMCMP file of one zero byte, one 8-bit block, with its
// stream replaced by `stream` zero bytes (values of eight bits each at the
// first width) and its three sizes restated as `size`.
Bytes mmcmp_stating(std::uint32_t size, std::size_t stream) {
    Bytes file = test::pack_mmcmp(Bytes(1, 0), {{1, MmcmpBlock::Kind::eight_bit}});
    const std::size_t block = mmcmp_block(file, 0);
    file.resize(block + 20 + 8 + 1);  // header, one sub-block, the table's one entry
    file.resize(file.size() + stream, 0);
    for (const std::size_t offset : {std::size_t{14}, block, block + 24}) {
        file = with_bytes(file, offset, little_endian(size));
    }
    return with_bytes(file, block + 4, little_endian(static_cast<std::uint32_t>(1 + stream)));
}

// A stream that runs out is refused there, not after its stated size is
// filled with the zeros a run-out stream reads: a file of a few bytes that
// states 16 MiB costs what its bytes do. The output starts as a byte no
// such stream writes; those changed are the bytes the unpacker wrote.
TEST(PackedFileTest, AStreamThatRunsOutStopsThere) {
    struct Case {
        const char* name;
        Bytes file;
        Unpacker unpack;
        std::size_t most_written;
    };
    const Case cases[] = {
        // One longword: a literal run's first bit, then nothing.
        {"PowerPacker of 16 bytes stating 16 MiB", test::powerpacker_of_bits("0", 0xFFFFFF),
         unpack_powerpacker, 1},
        {"MMCMP of 57 bytes stating 16 MiB", mmcmp_stating(kMostUnpackedSize, 0), unpack_mmcmp, 0},
        // Long enough for the values at one bit each, short at eight.
        {"MMCMP whose stream codes an eighth of its size", mmcmp_stating(8 * 4096, 4096),
         unpack_mmcmp, 4096},
        // A chunk of 64 KiB (XPK's largest) of its first byte alone: that
        // byte, and the one of the step that ran out.
        {"XPK of 56 bytes stating 64 KiB", test::xpk_sqsh_of_bits(0, "", 0xFFFF), unpack_xpk, 2},
    };
    constexpr std::uint8_t kUnwritten = 0xA5;
    for (const Case& c : cases) {
        UnpackedBytes module(kMostUnpackedSize, kUnwritten);
        EXPECT_EQ(c.unpack(test::view_of(c.file), module), Unpacking::data) << c.name;
        const std::size_t written = module.size() - static_cast<std::size_t>(std::count(
                                                        module.begin(), module.end(), kUnwritten));
        EXPECT_LE(written, c.most_written) << c.name;
        EXPECT_EQ(unpack_file(test::view_of(c.file)).refusal,
                  damaged_refusal(packer_of(test::view_of(c.file))))
            << c.name;
    }
}

// What a packer writes is read whatever stands around it: the last match's
// set bit, bytes after an XPK file's stated length, a wrapper or an
// eight-channel module inside, told by the unpacked size.
TEST(PackedFileTest, WellFormedEdgesAreRead) {
    const UnpackedFile ends_on_a_match =
        unpack_file(test::view_of(test::powerpacker_of_bits("0 00 01000001 00 000000000 1", 3)));
    EXPECT_EQ(ends_on_a_match.refusal, "");
    EXPECT_TRUE(Bytes(ends_on_a_match.bytes.begin(), ends_on_a_match.bytes.end()) ==
                (Bytes{'A', 'A', 'A'}));

    const Bytes module = test::module_to_pack();
    Bytes trailing = test::pack_xpk_sqsh(module, 32768);
    trailing.insert(trailing.end(), 100, 0xEE);
    const UnpackedFile unpacked = unpack_file(test::view_of(trailing));
    EXPECT_TRUE(Bytes(unpacked.bytes.begin(), unpacked.bytes.end()) == module);
}

// The limits, each at its value and one byte above: an unpacked module of
// 16 MiB, as MMCMP and XPK state it (PowerPacker's 24-bit size cannot say
// more), and a packed file of 24 MiB, which is not read beyond.
TEST(PackedFileTest, SizeLimitsHoldAtTheirValueAndRefuseOneByteMore) {
    // The values, not the constants' names: a limit raised is caught.
    constexpr std::size_t kUnpackedLimit = std::size_t{16} << 20;
    constexpr std::size_t kPackedLimit = std::size_t{24} << 20;
    Bytes module = test::module_to_pack();
    module.resize(kUnpackedLimit, 0);
    const Bytes mmcmp = test::pack_mmcmp(module, {{module.size(), MmcmpBlock::Kind::eight_bit}});
    const Bytes xpk = test::pack_xpk_sqsh(module, 32768);
    Bytes padded = mmcmp;
    padded.resize(kPackedLimit, 0);
    // The stated size one more, the bytes as they were: refused by the
    // limit, before anything else could refuse them.
    const auto stated_one_more = [](Bytes file, std::size_t offset, bool big_endian) {
        const auto size = static_cast<std::uint32_t>(kUnpackedLimit + 1);
        for (std::size_t i = 0; i < 4; ++i) {
            file[offset + i] = static_cast<std::uint8_t>(size >> (8 * (big_endian ? 3 - i : i)));
        }
        return file;
    };
    struct Case {
        const char* name;
        Bytes file;
        bool read;
    };
    Bytes padded_more = padded;
    padded_more.push_back(0);
    // Well formed for its size, so that only the limit refuses it.
    Bytes module_more = module;
    module_more.push_back(0x5A);
    const Bytes mmcmp_more = test::pack_mmcmp(
        module_more, {{module.size(), MmcmpBlock::Kind::eight_bit}, {1, MmcmpBlock::Kind::stored}});
    const Case cases[] = {
        {"MMCMP of 16 MiB", mmcmp, true},
        {"MMCMP stating 16 MiB + 1", stated_one_more(mmcmp, 14, false), false},
        {"MMCMP of 16 MiB + 1", mmcmp_more, false},
        {"XPK of 16 MiB", xpk, true},
        {"XPK stating 16 MiB + 1", stated_one_more(xpk, 12, true), false},
        {"MMCMP in a file of 24 MiB", padded, true},
        {"MMCMP in a file of 24 MiB + 1", padded_more, false},
    };
    for (const Case& c : cases) {
        const UnpackedFile unpacked = unpack_file(test::view_of(c.file));
        EXPECT_EQ(unpacked.refusal.empty(), c.read) << c.name << ": " << unpacked.refusal;
        if (c.read) {
            EXPECT_TRUE(Bytes(unpacked.bytes.begin(), unpacked.bytes.end()) == module) << c.name;
        } else {
            // A limit refuses the frame, before any block is unpacked.
            EXPECT_EQ(unpacked.verdict, Unpacking::framing) << c.name;
        }
    }
}

TEST(PackedFileTest, TheUnpackedBytesAreIdentifiedAsAFile) {
    const Bytes wrapped = test::protracker36_wrapper(test::TestModule(2).bytes());
    const ModuleIdentity wrapper = identify_file(test::view_of(test::pack_powerpacker(wrapped, 1)));
    EXPECT_EQ(wrapper.refusal, "");
    EXPECT_EQ(wrapper.module_offset, static_cast<FileOffset>(test::kWrappedModuleOffset));
    // Mod's Grave's eight channels are told by the module's size: the
    // unpacked size, not the packed file's.
    const Bytes eight = test::TestModule::mods_grave(2).bytes();
    for (const Bytes& packed :
         {test::pack_powerpacker(eight, 3), test::pack_xpk_sqsh(eight, 4096),
          test::pack_mmcmp(eight, {{eight.size(), MmcmpBlock::Kind::eight_bit}})}) {
        EXPECT_EQ(identify_file(test::view_of(packed)).layout.channels, 8);
    }
}

}  // namespace
}  // namespace zrvn
