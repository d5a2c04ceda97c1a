// A MOD packed into a packer's format, converted by the whole run: the same
// output, image and status as the MOD it was packed from, the "read as"
// line first on standard error; a damaged one refused with its line, status
// -1 and no image left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "packed_mod_writers.hpp"
#include "process_runner.hpp"
#include "test_support.hpp"

namespace zrvn::test {
namespace {

class PackedModRunTest : public ::testing::TestWithParam<PackedFormat> {};

TEST_P(PackedModRunTest, ConvertsAsTheModItWasPackedFrom) {
    const Bytes mod = module_to_rebuild(15, GetParam().cells);
    ScratchDirectory scratch;
    write_file("song.mod", mod);
    const ProcessResult from_mod = run_zrvn({"song.mod"});
    const Bytes mod_image = read_file("song.sav");
    std::filesystem::remove("song.sav");
    write_file("song.mod", GetParam().pack(mod));
    const ProcessResult run = run_zrvn({"song.mod"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, from_mod.out);
    EXPECT_EQ(run.err, "zrvn: song.mod: read as " + GetParam().read_as + "\n" + from_mod.err);
    EXPECT_EQ(read_file("song.sav"), mod_image);
}

TEST_P(PackedModRunTest, RefusesADamagedOne) {
    const Bytes damaged = damaged_file(GetParam());
    ASSERT_FALSE(damaged.empty()) << "no cut of the file is damaged";
    ScratchDirectory scratch;
    write_file("song.mod", damaged);
    const ProcessResult run = run_zrvn({"song.mod"});
    EXPECT_EQ(run.status, kFailureStatus);
    EXPECT_EQ(run.out, names_printed("song.mod", "song.sav") + "song.mod is not a MOD module.\n");
    EXPECT_EQ(run.err,
              "zrvn: song.mod: " + GetParam().read_as + ", and its packed data is damaged\n");
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"song.mod"});
}

INSTANTIATE_TEST_SUITE_P(Formats, PackedModRunTest, ::testing::ValuesIn(packed_formats()),
                         [](const auto& test_case) { return test_case.param.name; });

}  // namespace
}  // namespace zrvn::test
