// The run against streams whose placing or reading fails on demand, which
// real files cannot show. glibc's fopencookie makes such streams.
#include <cstdio>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "conversion_run.hpp"
#include "test_support.hpp"

namespace zrvn {
namespace {

using test::Bytes;
using test::TestModule;

struct FakeFile {
    std::string name;
    Bytes bytes;
    long position = 0;
    long refused_offset = -1;  // placing the stream here fails
    bool unplaceable = false;  // every placing fails, as on a pipe
    bool failing_reads = false;
};

FakeFile g_module;
std::vector<std::string> g_closed;  // names, in the order they were closed

ssize_t fake_read(void* cookie, char* buffer, size_t size) {
    auto* file = static_cast<FakeFile*>(cookie);
    if (file->failing_reads) {
        return -1;
    }
    // One byte a call keeps the stream's buffer from hiding a placing.
    if (size == 0 || file->position >= static_cast<long>(file->bytes.size())) {
        return 0;
    }
    buffer[0] = static_cast<char>(file->bytes[static_cast<std::size_t>(file->position++)]);
    return 1;
}

int fake_seek(void* cookie, off64_t* offset, int whence) {
    auto* file = static_cast<FakeFile*>(cookie);
    long target = static_cast<long>(*offset);
    if (whence == SEEK_CUR) {
        target += file->position;
    } else if (whence == SEEK_END) {
        target += static_cast<long>(file->bytes.size());
    }
    // The stream also asks where it is, by a relative placing of 0: that is
    // never refused.
    const bool asks_position = whence == SEEK_CUR && *offset == 0;
    if (target < 0 || file->unplaceable || (!asks_position && target == file->refused_offset)) {
        return -1;
    }
    file->position = target;
    *offset = target;
    return 0;
}

int fake_close(void* cookie) {
    g_closed.push_back(static_cast<FakeFile*>(cookie)->name);
    return 0;
}

std::FILE* fake_open(const char* name, const char* mode) {
    if (g_module.name != name) {
        return nullptr;
    }
    g_module.position = 0;
    return fopencookie(&g_module, mode, {fake_read, nullptr, fake_seek, fake_close});
}

struct RunResult {
    int status;
    std::string printed;
    bool image_finished;
    Bytes image;
};

// The run, its image taken from memory: no image file is touched.
RunResult run_on_fakes(const char* argument) {
    g_closed.clear();
    const char* const arguments[] = {argument};
    SaveImage image;
    image.position = -1;  // stays so unless the run hands over a finished image
    ::testing::internal::CaptureStdout();
    const int status = run_conversion(1, arguments, RunSeams{fake_open, &image});
    return RunResult{status, ::testing::internal::GetCapturedStdout(), image.position != -1,
                     Bytes(image.bytes.begin(), image.bytes.end())};
}

constexpr const char* kNames = "\n\nInput file: song.mod\nOutput file: song.sav\n";

class ConversionRunTest : public ::testing::Test {
protected:
    void SetUp() override { g_module = FakeFile{"song.mod", TestModule(1).order(0, 20).bytes()}; }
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
        g_module.refused_offset = placing.offset;
        const RunResult run = run_on_fakes("song");
        EXPECT_EQ(run.status, -1) << placing.offset;
        EXPECT_EQ(run.printed, kNames + placing.message) << placing.offset;
        EXPECT_FALSE(run.image_finished) << placing.offset;
        EXPECT_EQ(g_closed, std::vector<std::string>{"song.mod"}) << placing.offset;
    }
}

TEST_F(ConversionRunTest, FailedReadIsNotTakenForTheEndOfTheModule) {
    g_module.failing_reads = true;
    const RunResult run = run_on_fakes("song");
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.printed, std::string(kNames) + "Couldn't read song.mod\n");
    EXPECT_FALSE(run.image_finished);
    EXPECT_EQ(g_closed, std::vector<std::string>{"song.mod"});
}

TEST_F(ConversionRunTest, CompleteRunHandsOverTheFinishedImage) {
    g_module.bytes = TestModule(1).note(0, 5, 2, 428, 3).bytes();
    const RunResult run = run_on_fakes("song.mod");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.printed, std::string(kNames) + "\nPatterns created: 4\n");
    ASSERT_TRUE(run.image_finished);
    EXPECT_EQ(Bytes(run.image.begin(), run.image.begin() + 1152), test::expected_finished_head(0));
    const auto at = static_cast<std::size_t>(test::image_offset_of(0, 5, 2));
    EXPECT_EQ(run.image[at], 13);
    EXPECT_EQ(run.image[at + 1], 3);
    EXPECT_EQ(g_closed, std::vector<std::string>{"song.mod"});
}

// Identification places the module at its start. A module that cannot be
// placed (a pipe) is not identified, and none of it is read before the run
// fails at its finetune byte.
TEST_F(ConversionRunTest, ModuleThatCannotBePlacedIsNeitherIdentifiedNorRead) {
    g_module.bytes = TestModule::with_signature("8CHN", 8, 1).bytes();
    g_module.unplaceable = true;
    const RunResult run = run_on_fakes("song");
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.printed, std::string(kNames) + "Couldn't find tuning data in song.mod");
    EXPECT_EQ(g_module.position, 0);
    EXPECT_FALSE(run.image_finished);
}

TEST_F(ConversionRunTest, ModuleThatCannotBeOpenedCreatesNoImage) {
    g_module.name = "other.mod";
    const RunResult run = run_on_fakes("song");
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.printed, std::string(kNames) + "Can't open file song.mod\n");
    EXPECT_FALSE(run.image_finished);
    EXPECT_TRUE(g_closed.empty());
}

}  // namespace
}  // namespace zrvn

#endif  // __GLIBC__
