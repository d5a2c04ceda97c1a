// What a run costs is bounded by what its file holds, not by what the file
// says: a wrapper's long chunk walk in bounded memory, memory that cannot
// be had told as a failure, a file whose size says 0 read all the same.
#if !defined(_WIN32)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "packers.hpp"
#include "process_runner.hpp"
#include "test_support.hpp"

namespace zrvn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TestModule;

// Why a limit on the run's address space cannot be set here, or empty.
std::string why_no_memory_limit() {
#if defined(__SANITIZE_ADDRESS__)
    return "AddressSanitizer reserves more address space than any limit leaves";
#else
    if (std::getenv("ZRVN_UNDER_VALGRIND") != nullptr) {
        return "valgrind needs more address space than the limit leaves";
    }
    return {};
#endif
}

// Runs zrvn with its address space limited to `kibibytes`.
test::ProcessResult run_limited(const std::string& argument, int kibibytes) {
    return test::run_zrvn({argument}, "", "ulimit -v " + std::to_string(kibibytes) + " && ");
}

// The run's own memory, the static executable's, and what a plain module
// needs: a limit of 24 MiB in all holds them with room to spare, and no
// walk, however long, may need more.
constexpr int kRunLimit = 24 << 10;

const Bytes kModule = TestModule(2).order(1, 1).note(0, 0, 0, 428, 3).note(1, 5, 2, 214, 9).bytes();

// A ProTracker 3.6 wrapper whose chunks of 64 KiB, each only its header
// written, run for `walk` bytes before the module's chunk: a sparse file.
void write_long_walk(const std::string& name, std::uint64_t walk) {
    const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    const auto put = [&](std::uint64_t offset, const Bytes& bytes) {
        ASSERT_EQ(pwrite(file, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
                  static_cast<ssize_t>(bytes.size()));
    };
    constexpr std::uint32_t kChunk = 64 << 10;
    put(0, {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'M', 'O', 'D', 'L'});
    // The first chunk's size counts the 4 bytes of "MODL" too.
    put(12, {'C', 'M', 'N', 'T', 0, 1, 0, 4});
    std::uint64_t offset = 12 + kChunk;
    for (; offset < walk; offset += kChunk) {
        put(offset, {'C', 'M', 'N', 'T', 0, 1, 0, 0});
    }
    Bytes module = {'P', 'T', 'D', 'T', 0, 0, 0, 0};
    module.insert(module.end(), kModule.begin(), kModule.end());
    put(offset, module);
    close(file);
}

// A walk of 4.5 GiB, past what 32 bits reach, converts as its module does,
// holding one chunk header at a time.
TEST(BoundedCostTest, ALongChunkWalkTakesBoundedMemory) {
    const std::string why_not = why_no_memory_limit();
    if (!why_not.empty()) {
        GTEST_SKIP() << why_not;
    }
    test::ScratchDirectory scratch;
    test::write_file("plain.mod", kModule);
    write_long_walk("walk.mod", (std::uint64_t{9} << 29));
    const test::ProcessResult plain = run_limited("plain", kRunLimit);
    ASSERT_EQ(plain.status, 0);
    const test::ProcessResult run = run_limited("walk", kRunLimit);
    EXPECT_EQ(run.status, 0) << run.err;
    // The same loss lines, of another name.
    std::string expected = plain.err;
    for (std::size_t at = 0; (at = expected.find("plain.mod", at)) != std::string::npos;) {
        expected.replace(at, 9, "walk.mod");
    }
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(test::read_file("walk.sav"), test::read_file("plain.sav"));
}

// A module that unpacks to 16 MiB, under a limit that leaves room for a
// plain run but not for that: the reading step's failure, the system's
// reason, and nothing left behind.
TEST(BoundedCostTest, MemoryThatCannotBeHadIsAFailure) {
    const std::string why_not = why_no_memory_limit();
    if (!why_not.empty()) {
        GTEST_SKIP() << why_not;
    }
    test::ScratchDirectory scratch;
    Bytes module = kModule;
    module.resize(std::size_t{16} << 20, 0);
    test::write_file("plain.mod", kModule);
    test::write_file(
        "song.mod", test::pack_mmcmp(module, {{module.size(), test::MmcmpBlock::Kind::eight_bit}}));
    constexpr int kLimit = 12 << 10;
    ASSERT_EQ(run_limited("plain", kLimit).status, 0);
    const test::ProcessResult run = run_limited("song", kLimit);
    EXPECT_EQ(run.status, test::kFailureStatus);
    EXPECT_EQ(run.out, test::names_printed("song.mod", "song.sav") + "Couldn't read song.mod\n");
    EXPECT_EQ(run.err, "zrvn: song.mod: Cannot allocate memory\n");
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"plain.mod", "plain.sav", "song.mod"}));
}

// A file the system states as empty, as /proc's are, is read as far as it
// goes: it gives what the same bytes in a plain file give, here a refusal,
// not an empty module.
TEST(BoundedCostTest, AFileWhoseSizeSaysZeroIsReadToItsEnd) {
    const fs::path proc_file = "/proc/version";
    std::error_code error;
    if (!fs::exists(proc_file, error) || fs::file_size(proc_file, error) != 0) {
        GTEST_SKIP() << "no /proc/version whose size says 0 here";
    }
    test::ScratchDirectory scratch;
    fs::create_symlink(proc_file, "version.mod");
    test::write_file("copy.mod", test::read_file(proc_file));
    const test::ProcessResult proc = test::run_zrvn({"version"});
    const test::ProcessResult copy = test::run_zrvn({"copy"});
    EXPECT_EQ(proc.status, test::kFailureStatus);
    EXPECT_EQ(proc.out, test::names_printed("version.mod", "version.sav") +
                            "version.mod is not a MOD module.\n");
    EXPECT_EQ(proc.err,
              "zrvn: version.mod: no MOD signature, and sample headers no MOD module has\n");
    EXPECT_EQ(copy.err, "zrvn: copy.mod: no MOD signature, and sample headers no MOD module has\n");
}

}  // namespace
}  // namespace zrvn

#endif  // !_WIN32
