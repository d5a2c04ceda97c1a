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
    bool failing_reads = false;
    int placings = 0;
};

FakeFile g_module;
FakeFile g_image;
std::vector<std::string> g_closed;  // names, in the order they were closed
int g_image_placings_at_module_close = -1;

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

ssize_t fake_write(void* cookie, const char* buffer, size_t size) {
    auto* file = static_cast<FakeFile*>(cookie);
    for (size_t i = 0; i < size; ++i) {
        const auto at = static_cast<std::size_t>(file->position++);
        if (at >= file->bytes.size()) {
            file->bytes.resize(at + 1, 0);
        }
        file->bytes[at] = static_cast<std::uint8_t>(buffer[i]);
    }
    return static_cast<ssize_t>(size);
}

int fake_seek(void* cookie, off64_t* offset, int whence) {
    auto* file = static_cast<FakeFile*>(cookie);
    long target = static_cast<long>(*offset);
    if (whence == SEEK_CUR) {
        target += file->position;
    } else if (whence == SEEK_END) {
        target += static_cast<long>(file->bytes.size());
    }
    if (target < 0 || target == file->refused_offset) {
        return -1;
    }
    file->position = target;
    *offset = target;
    ++file->placings;
    return 0;
}

int fake_close(void* cookie) {
    if (cookie == &g_module) {
        g_image_placings_at_module_close = g_image.placings;
    }
    g_closed.push_back(static_cast<FakeFile*>(cookie)->name);
    return 0;
}

std::FILE* fake_open(const char* name, const char* mode) {
    FakeFile* file = std::strchr(mode, 'r') != nullptr ? &g_module : &g_image;
    if (file->name != name) {
        return nullptr;
    }
    file->position = 0;
    if (file == &g_image) {
        file->bytes.clear();
    }
    return fopencookie(file, mode, {fake_read, fake_write, fake_seek, fake_close});
}

struct RunResult {
    int status;
    std::string printed;
};

RunResult run_on_fakes(const char* argument) {
    g_closed.clear();
    const char* const arguments[] = {argument};
    ::testing::internal::CaptureStdout();
    const int status = run_conversion(1, arguments, fake_open);
    return RunResult{status, ::testing::internal::GetCapturedStdout()};
}

constexpr const char* kNames = "\n\nInput file: song.mod\nOutput file: song.sav\n";

class ConversionRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_module = FakeFile{"song.mod", TestModule(1).order(0, 20).bytes()};
        g_image = FakeFile{"song.sav", Bytes{}};
    }
};

TEST_F(ConversionRunTest, RefusedPlacingAtTheFinetuneLeavesAnEmptyImage) {
    g_module.refused_offset = 44;
    const RunResult run = run_on_fakes("song");
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.printed, std::string(kNames) + "Couldn't find tuning data in song.mod");
    EXPECT_TRUE(g_image.bytes.empty());
    EXPECT_EQ(g_closed, (std::vector<std::string>{"song.mod", "song.sav"}));
}

TEST_F(ConversionRunTest, RefusedPlacingAtTheOrderTableLeavesTheHead) {
    g_module.refused_offset = 952;
    const RunResult run = run_on_fakes("song");
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.printed, std::string(kNames) + "Couldn't find Position data in song.mod");
    EXPECT_EQ(g_image.bytes, test::expected_image_head());
    EXPECT_EQ(g_closed, (std::vector<std::string>{"song.mod", "song.sav"}));
}

TEST_F(ConversionRunTest, RefusedPlacingAtThePatternDataKeepsTheClippingWarning) {
    g_module.refused_offset = 1084;
    const RunResult run = run_on_fakes("song");
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.printed, std::string(kNames) +
                               "Too many patterns, clipping at $34 (52).\n"
                               "Couldn't find Pattern data in song.mod");
    EXPECT_EQ(g_image.bytes, test::expected_image_head());
    EXPECT_EQ(g_closed, (std::vector<std::string>{"song.mod", "song.sav"}));
}

TEST_F(ConversionRunTest, FailedReadIsNotTakenForTheEndOfTheModule) {
    g_module.failing_reads = true;
    const RunResult run = run_on_fakes("song");
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.printed, std::string(kNames) + "Couldn't read song.mod\n");
    EXPECT_EQ(g_closed, (std::vector<std::string>{"song.mod", "song.sav"}));
}

TEST_F(ConversionRunTest, CompleteRunClosesTheModuleBeforeTrimming) {
    g_module.bytes = TestModule(1).bytes();
    const RunResult run = run_on_fakes("song.mod");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.printed, std::string(kNames) + "\nPatterns created: 4\n");
    EXPECT_EQ(g_image.bytes.size(), 8192U);
    EXPECT_EQ(g_closed, (std::vector<std::string>{"song.mod", "song.sav"}));
    // Trimming places the image once per list, all after the module is closed.
    EXPECT_EQ(g_image_placings_at_module_close, 0);
    EXPECT_EQ(g_image.placings, 4);
}

TEST_F(ConversionRunTest, ModuleThatCannotBeOpenedCreatesNoImage) {
    g_module.name = "other.mod";
    const RunResult run = run_on_fakes("song");
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.printed, std::string(kNames) + "Can't open file song.mod\n");
    EXPECT_TRUE(g_closed.empty());
}

TEST_F(ConversionRunTest, ImageThatCannotBeOpenedClosesTheModule) {
    g_image.name = "other.sav";
    const RunResult run = run_on_fakes("song");
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.printed, std::string(kNames) + "Unable to open song.sav for writing.\n");
    EXPECT_EQ(g_closed, (std::vector<std::string>{"song.mod"}));
}

}  // namespace
}  // namespace zrvn

#endif  // __GLIBC__
