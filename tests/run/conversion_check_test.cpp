// Hostile and broken modules: each must convert to a complete image, checked
// region by region. The fuzzer's seed and regression inputs are replayed here
// too, so that they run in every build.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "conversion_check.hpp"
#include "formats/identification.hpp"
#include "process_runner.hpp"
#include "test_support.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::check_conversion;
using test::TestModule;

// In memory, then as a file through the whole run.
std::string check(const Bytes& module) {
    const std::string fault = check_conversion(module.data(), module.size());
    return fault.empty() ? test::check_run(module.data(), module.size()) : fault;
}

// Thirteen patterns, every one named, with notes in all of them.
Bytes full_module() {
    TestModule module(13);
    module.finetune(0x05);
    const int periods[] = {856, 428, 214, 113, 640, 302, 151, 427};
    for (int pattern = 0; pattern < 13; ++pattern) {
        module.order(pattern, static_cast<std::uint8_t>(12 - pattern));
        for (int row = 0; row < 64; row += 3) {
            module.note(pattern, row, (row + pattern) % 4, periods[(row + pattern) % 8],
                        1 + (row * 7 + pattern) % 31);
        }
    }
    return module.bytes();
}

struct BadInput {
    std::string name;
    Bytes module;
};

void PrintTo(const BadInput& input, std::ostream* out) {
    *out << input.name;
}

std::vector<BadInput> bad_inputs() {
    std::vector<BadInput> inputs;
    // Every region boundary of the file, and one byte either side.
    std::set<int> sizes;
    for (const int boundary : {20, 44, 950, 952, 1080, 1084, 1084 + 2, 1084 + 1024, 14396}) {
        sizes.insert({boundary - 1, boundary, boundary + 1});
    }
    for (const int size : sizes) {
        Bytes cut = full_module();
        cut.resize(static_cast<std::size_t>(size));
        inputs.push_back({"CutAt" + std::to_string(size), cut});
    }
    inputs.push_back({"Empty", Bytes{}});

    TestModule all_255(13);
    for (int position = 0; position < 128; ++position) {
        all_255.order(position, 255);
    }
    inputs.push_back({"OrderTableAll255", all_255.bytes()});

    // One pattern left out, and two: the line says "pattern 13" for one.
    for (const int named : {13, 14}) {
        inputs.push_back({"OrderTableNames" + std::to_string(named),
                          TestModule(13).order(4, static_cast<std::uint8_t>(named)).bytes()});
    }

    Bytes all_ff = TestModule(13).order(0, 12).bytes();
    std::fill(all_ff.begin() + 1084, all_ff.end(), 0xFF);
    inputs.push_back({"PatternDataAllFF", all_ff});

    TestModule high_samples(2);
    high_samples.order(0, 1).note(0, 0, 0, 428, 32).note(1, 63, 3, 214, 255).note(1, 1, 1, 0, 0xF0);
    inputs.push_back({"SampleNumbersAbove31", high_samples.bytes()});

    for (const char* signature : {"6CHN", "8CHN", "FLT4", "\xFF\xFF\xFF\xFF"}) {
        Bytes other = full_module();
        std::copy(signature, signature + 4, other.begin() + 1080);
        inputs.push_back(
            {std::string("Signature") + (signature[0] == '\xFF' ? "FF" : signature), other});
    }
    // The one period of a finetune row outside the stretch of notes (907 of
    // -8, 108 of +7), a note under that row alone, in channels 1-4 and in
    // the channels above.
    for (const auto& [row, period] : {std::pair{8, 907}, std::pair{7, 108}}) {
        TestModule tuned = TestModule::with_signature("8CHN", 8, 1);
        tuned.finetune(static_cast<std::uint8_t>(row));
        for (int channel = 0; channel < 8; ++channel) {
            tuned.note(0, channel, channel, period, 1);
        }
        inputs.push_back({"OutsidePeriodOfRow" + std::to_string(row), tuned.bytes()});
    }
    Bytes all_bytes_ff(14396, 0xFF);
    inputs.push_back({"EverythingFF", all_bytes_ff});

    // Wrappers whose chunk sizes are absurd: each walk must end.
    for (const std::uint32_t size : {0U, 4U, 12U, 0x7FFFFFFFU, 0xFFFFFFFFU, 200000U}) {
        Bytes wrapper = test::protracker36_wrapper(full_module());
        for (std::size_t i = 0; i < 4; ++i) {
            wrapper[16 + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
        }
        inputs.push_back({"WrapperFirstChunkOf" + std::to_string(size), wrapper});
    }
    // A comment chunk of 200,000 bytes before the module: the run reads the
    // module from where it starts, not the comment on the way.
    Bytes commented = test::protracker36_wrapper(full_module());
    const std::size_t module_chunk = test::kWrappedModuleOffset - 8;
    Bytes comment = {'C', 'M', 'N', 'T', 0x00, 0x03, 0x0D, 0x48};  // 200,008
    comment.resize(200008, 0x20);
    commented.insert(commented.begin() + static_cast<long>(module_chunk), comment.begin(),
                     comment.end());
    inputs.push_back({"WrapperWithALongComment", commented});
    const Bytes wrapped = test::protracker36_wrapper(full_module());
    inputs.push_back({"WrapperCutInItsModule", Bytes(wrapped.begin(), wrapped.begin() + 1500)});
    inputs.push_back({"WrapperCutAtItsModule", Bytes(wrapped.begin(), wrapped.begin() + 102)});
    return inputs;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, ConvertsToACompleteImage) {
    EXPECT_EQ(check(GetParam().module), "");
}

INSTANTIATE_TEST_SUITE_P(Modules, BadInputTest, ::testing::ValuesIn(bad_inputs()),
                         [](const auto& test_case) { return test_case.param.name; });

// Sample data after the patterns is never read: only the first 14,396 bytes
// of a module matter, however large it is.
TEST(LargeModuleTest, OnlyTheConvertedPatternsAreRead) {
    Bytes large = full_module();
    large.resize(1 << 20);
    for (std::size_t i = 14396; i < large.size(); ++i) {
        large[i] = static_cast<std::uint8_t>(i * 131);
    }
    ASSERT_EQ(check(large), "");

    test::ScratchDirectory scratch;
    test::write_file("large.mod", large);
    test::write_file("head.mod", Bytes(large.begin(), large.begin() + 14396));
    ASSERT_EQ(test::run_zrvn({"large.mod"}).status, 0);
    ASSERT_EQ(test::run_zrvn({"head.mod"}).status, 0);
    EXPECT_EQ(test::read_file("large.sav"), test::read_file("head.sav"));
}

std::vector<fs::path> fuzz_inputs() {
    std::vector<fs::path> files;
    for (const char* folder : {"corpus", "regressions"}) {
        const fs::path directory = fs::path(ZRVN_FUZZ_INPUTS) / folder;
        if (fs::is_directory(directory)) {
            for (const auto& entry : fs::directory_iterator(directory)) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzInputsTest, SeedsAndRegressionsConvert) {
    const std::vector<fs::path> inputs = fuzz_inputs();
    ASSERT_FALSE(inputs.empty());
    for (const fs::path& input : inputs) {
        EXPECT_EQ(check(test::read_file(input)), "") << input.filename();
    }
}

// No seed, regression or example is read as a packed MOD format, but those
// named for theirs: the formats told by their tables alone must take no
// module of another format. Packed files are unpacked first.
TEST(FuzzInputsTest, NoneIsTakenForAPackedFormatButThoseNamedForOne) {
    const std::pair<const char*, const char*> named[] = {
        {"wanton_packer", kIsWantonPacker},
        {"fcm_", kIsFcmPacker},
        {"fuzzac_", kIsFuzzacPacker},
        {"pha_packer", kIsPhaPacker},
    };
    std::vector<fs::path> inputs = fuzz_inputs();
    inputs.push_back(fs::path(ZRVN_DOCUMENTS) / "examples" / "demo.mod");
    for (const fs::path& input : inputs) {
        const Bytes bytes = test::read_file(input);
        MemorySource source(test::view_of(bytes));
        ModuleFile file(source);
        const ModuleIdentity& identity = file.identity();
        const bool packed = !identity.refused() && identity.entry->rebuild != nullptr;
        std::string expected;
        for (const auto& [prefix, read_as] : named) {
            if (input.filename().string().rfind(prefix, 0) == 0) {
                expected = read_as;
            }
        }
        EXPECT_EQ(packed ? identity.entry->read_as : "", expected) << input.filename();
    }
}

}  // namespace
}  // namespace zrvn

#endif  // !_WIN32
