// The run against module streams whose placing or reading fails on demand,
// which real files cannot show; the image is a real file in a scratch
// directory.
#include <cstdio>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cli/conversion_run.hpp"
#include "test_support.hpp"

namespace zrvn {
namespace {

using test::Bytes;
using test::fake_module;
using test::TestModule;

struct RunResult {
    int status;
    std::string printed;
    std::string told;                  // standard error
    std::vector<std::string> entries;  // what the scratch directory holds afterwards
    Bytes image;                       // empty when there is none
};

RunResult run_on_fake_module(const char* argument) {
    const test::ScratchDirectory scratch;
    const char* const arguments[] = {argument};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = run_conversion(1, arguments, test::fake_module_opener);
    std::string told = ::testing::internal::GetCapturedStderr();
    RunResult result{
        status, ::testing::internal::GetCapturedStdout(), std::move(told), scratch.entries(), {}};
    if (result.entries == std::vector<std::string>{"song.sav"}) {
        result.image = test::read_file("song.sav");
    }
    return result;
}

const std::string kNames = test::names_printed("song.mod", "song.sav");
const std::string kIllegalSeek = test::reason_line("song.mod", ESPIPE);

class ConversionRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_module() = test::FakeModule{"song.mod", TestModule(1).order(0, 20).bytes()};
    }
};

struct RefusedPlacing {
    long offset;
    std::string message;
};

// Each refused placing ends the run with its message and no image at all; a
// clipping warning printed before it stays printed.
TEST_F(ConversionRunTest, RefusedPlacingEndsTheRunWithoutAnImage) {
    const RefusedPlacing placings[] = {
        {44, "Couldn't find tuning data in song.mod"},
        {952, "Couldn't find Position data in song.mod"},
        {1084, "Too many patterns, clipping at $34 (52).\nCouldn't find Pattern data in song.mod"}};
    for (const RefusedPlacing& placing : placings) {
        SetUp();
        fake_module().refused_offset = placing.offset;
        const RunResult run = run_on_fake_module("song");
        EXPECT_EQ(run.status, -1) << placing.offset;
        EXPECT_EQ(run.printed, kNames + placing.message) << placing.offset;
        EXPECT_EQ(run.told, kIllegalSeek) << placing.offset;
        EXPECT_TRUE(run.entries.empty()) << placing.offset;
        EXPECT_TRUE(fake_module().closed) << placing.offset;
    }
}

// The 15-sample layout keeps its order table at 472 and its patterns at
// 600: the placings there decide. A stream that refuses to be placed where
// the reading goes on (1468, after the head identification reads first) has
// failed, and is not taken for a module that ends there.
TEST_F(ConversionRunTest, FifteenSampleModuleIsPlacedAtItsOwnOffsets) {
    for (const long refused : {472L, 600L, 1468L, -1L}) {
        fake_module().bytes =
            TestModule::soundtracker(2).order(0, 1).note(1, 63, 3, 428, 9).bytes();
        fake_module().refused_offset = refused;
        const RunResult run = run_on_fake_module("song");
        const std::string expected = refused == 472    ? "Couldn't find Position data in song.mod"
                                     : refused == 600  ? "Couldn't find Pattern data in song.mod"
                                     : refused == 1468 ? "Couldn't read song.mod\n"
                                                       : "\nPatterns created: 8\n";
        EXPECT_EQ(run.printed, kNames + expected) << refused;
        EXPECT_EQ(run.status, refused == -1 ? 0 : -1) << refused;
        if (refused == -1) {
            ASSERT_EQ(run.image.size(), 8192U);
            EXPECT_EQ(run.image[test::image_offset_of(1, 63, 3)], 13);
            EXPECT_EQ(run.image[test::image_offset_of(1, 63, 3) + 1], 9);
        } else {
            EXPECT_EQ(run.told, kIllegalSeek) << refused;
        }
    }
}

// A read that fails, at the start or after the head, is no end of the
// module: the message names the module, the reason is the read's own errno,
// whatever the later calls leave in it.
TEST_F(ConversionRunTest, FailedReadIsNotTakenForTheEndOfTheModule) {
    const struct {
        long failing_from;
        int error;
    } cases[] = {{0, EIO}, {5000, EBADMSG}};
    for (const auto& [failing_from, error] : cases) {
        fake_module() = test::FakeModule{};
        fake_module().bytes = TestModule(13).order(0, 12).bytes();
        fake_module().failing_reads_from = failing_from;
        fake_module().read_error = error;
        const RunResult run = run_on_fake_module("song");
        EXPECT_EQ(run.status, -1) << failing_from;
        EXPECT_EQ(run.printed, kNames + "Couldn't read song.mod\n") << failing_from;
        EXPECT_EQ(run.told, test::reason_line("song.mod", error)) << failing_from;
        EXPECT_TRUE(run.entries.empty()) << failing_from;
        EXPECT_TRUE(fake_module().closed) << failing_from;
    }
}

TEST_F(ConversionRunTest, CompleteRunWritesTheFinishedImage) {
    fake_module().bytes = TestModule(1).note(0, 5, 2, 428, 3).bytes();
    const RunResult run = run_on_fake_module("song.mod");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.printed, kNames + "\nPatterns created: 4\n");
    ASSERT_EQ(run.image.size(), 8192U);
    EXPECT_EQ(Bytes(run.image.begin(), run.image.begin() + 1152), test::expected_finished_head(0));
    EXPECT_EQ(run.image[test::image_offset_of(0, 5, 2)], 13);
    EXPECT_EQ(run.image[test::image_offset_of(0, 5, 2) + 1], 3);
    EXPECT_TRUE(fake_module().closed);
}

// Only what the conversion needs is read: the first 1084 bytes and the
// cells of patterns 0..highest, never the sample data behind them.
TEST_F(ConversionRunTest, ReadsNoFurtherThanTheLastConvertedCell) {
    Bytes bytes = TestModule(3).order(0, 1).bytes();
    bytes.resize(100000, 0x77);
    fake_module().bytes = bytes;
    const RunResult run = run_on_fake_module("song");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(fake_module().position, 1084 + 2 * 1024);
}

// Identification places the module at its start. A module that cannot be
// placed (a pipe) is not identified, and none of it is read before the run
// fails at its finetune byte.
TEST_F(ConversionRunTest, ModuleThatCannotBePlacedIsNeitherIdentifiedNorRead) {
    fake_module().bytes = TestModule::with_signature("8CHN", 8, 1).bytes();
    fake_module().unplaceable = true;
    const RunResult run = run_on_fake_module("song");
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.printed, kNames + "Couldn't find tuning data in song.mod");
    EXPECT_EQ(run.told, kIllegalSeek);
    EXPECT_EQ(fake_module().position, 0);
    EXPECT_TRUE(run.entries.empty());
}

TEST_F(ConversionRunTest, ModuleThatCannotBeOpenedCreatesNoImage) {
    fake_module().name = "other.mod";
    const RunResult run = run_on_fake_module("song");
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.printed, kNames + "Can't open file song.mod\n");
    EXPECT_EQ(run.told, test::reason_line("song.mod", ENOENT));
    EXPECT_TRUE(run.entries.empty());
    EXPECT_FALSE(fake_module().closed);
}

}  // namespace
}  // namespace zrvn

#endif  // __GLIBC__
