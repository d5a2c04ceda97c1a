// Telling the layouts apart.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "module_format.hpp"
#include "test_support.hpp"

namespace zrvn {
namespace {

using test::Bytes;
using test::TestModule;

struct SignatureCase {
    std::string signature;
    int channels;  // 0: no known signature
    bool split;
};

void PrintTo(const SignatureCase& c, std::ostream* out) {
    *out << '"' << c.signature << '"';
}

class SignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureTest, NamesChannelsAndLayout) {
    const SignatureCase& c = GetParam();
    ASSERT_EQ(c.signature.size(), 4U);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.signature.data());
    const std::optional<ModuleLayout> layout = layout_of_signature(bytes);
    if (c.channels == 0) {
        EXPECT_FALSE(layout.has_value());
        return;
    }
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->channels, c.channels);
    EXPECT_EQ(layout->split, c.split);
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, SignatureTest,
    ::testing::Values(SignatureCase{"M.K.", 4, false}, SignatureCase{"M!K!", 4, false},
                      SignatureCase{"M&K!", 4, false}, SignatureCase{"N.T.", 4, false},
                      SignatureCase{"FLT4", 4, false}, SignatureCase{"EXO4", 4, false},
                      SignatureCase{"PATT", 4, false}, SignatureCase{"NSMS", 4, false},
                      SignatureCase{"LARD", 4, false}, SignatureCase{"FEST", 4, false},
                      SignatureCase{"1CHN", 1, false}, SignatureCase{"4CHN", 4, false},
                      SignatureCase{"6CHN", 6, false}, SignatureCase{"9CHN", 9, false},
                      SignatureCase{"10CH", 10, false}, SignatureCase{"16CH", 16, false},
                      SignatureCase{"99CH", 99, false}, SignatureCase{"10CN", 10, false},
                      SignatureCase{"32CN", 32, false}, SignatureCase{"TDZ4", 4, false},
                      SignatureCase{"TDZ9", 9, false}, SignatureCase{"FLT6", 6, false},
                      SignatureCase{"FLT7", 7, false}, SignatureCase{"FLT9", 9, false},
                      SignatureCase{"EXO6", 6, false}, SignatureCase{"EXO7", 7, false},
                      SignatureCase{"EXO9", 9, false}, SignatureCase{"CD61", 6, false},
                      SignatureCase{"CD81", 8, false}, SignatureCase{"OKTA", 8, false},
                      SignatureCase{"OCTA", 8, false}, SignatureCase{"FLT8", 8, true},
                      SignatureCase{"EXO8", 8, true},
                      // Near misses.
                      SignatureCase{"0CHN", 0, false}, SignatureCase{"00CH", 0, false},
                      SignatureCase{"09CH", 0, false}, SignatureCase{"M.K ", 0, false},
                      SignatureCase{"m.k.", 0, false}, SignatureCase{"1CH ", 0, false},
                      SignatureCase{"TDZ3", 0, false}, SignatureCase{"FLT5", 0, false},
                      SignatureCase{"EXO1", 0, false}, SignatureCase{"CD71", 0, false},
                      SignatureCase{"A0CH", 0, false},
                      SignatureCase{std::string(4, '\0'), 0, false}));

enum class Read { standard, fifteen_samples, refused };

struct IdentifyCase {
    std::string name;
    Bytes head;
    Read read;
};

void PrintTo(const IdentifyCase& c, std::ostream* out) {
    *out << c.name;
}

class IdentifyModuleTest : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyModuleTest, TellsTheLayout) {
    const IdentifyCase& c = GetParam();
    const ModuleIdentity identity = identify_module(test::view_of(c.head));
    EXPECT_EQ(identity.kind == ModuleKind::foreign, c.read == Read::refused);
    if (c.read == Read::refused) {
        return;
    }
    const long order_table = c.read == Read::fifteen_samples ? 472 : 952;
    EXPECT_EQ(identity.layout.channels, 4);
    EXPECT_FALSE(identity.layout.split);
    EXPECT_EQ(identity.layout.order_table_offset, order_table);
    EXPECT_EQ(identity.layout.pattern_data_offset, c.read == Read::fifteen_samples ? 600 : 1084);
}

Bytes with(Bytes bytes, std::size_t offset, const std::string& text) {
    bytes.resize(std::max(bytes.size(), offset + text.size()), 0);
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<long>(offset));
    return bytes;
}

Bytes soundtracker() {
    Bytes head = TestModule::soundtracker(1).bytes();
    head.resize(1084);
    return head;
}

// Sample headers as a 31-sample module has them: every sample with a length
// and volume, no finetune, and the 16th sample without a name.
Bytes thirty_one_samples_without_signature() {
    Bytes head(1084, 0);
    for (std::size_t sample = 0; sample < 31; ++sample) {
        head[20 + 30 * sample + 22] = 0x02;
        head[20 + 30 * sample + 25] = 48;
    }
    return with(head, 1080, "\x12\x34\x56\x78");
}

std::vector<IdentifyCase> identify_cases() {
    const Bytes mk = TestModule(0).bytes();
    const Bytes blank(1084, 0);
    const Bytes fifteen = soundtracker();
    return {
        {"MK", mk, Read::standard},
        {"NoSignature", blank, Read::standard},
        {"TooShortForASignature", Bytes(mk.begin(), mk.begin() + 1083), Read::standard},
        {"Empty", Bytes{}, Read::standard},
        {"XM", with(blank, 0, "Extended Module: song"), Read::refused},
        {"S3M", with(blank, 44, "SCRM"), Read::refused},
        {"PTM", with(blank, 44, "PTMF"), Read::refused},
        {"IT", with(blank, 0, "IMPM"), Read::refused},
        {"MTM", with(blank, 0, "MTM\x10"), Read::refused},
        {"MTMOtherVersionByte", with(blank, 0, "MTM\x11"), Read::standard},
        {"OctaMED", with(blank, 0, "MMD2"), Read::refused},
        {"Oktalyzer", with(blank, 0, "OKTASONG"), Read::refused},
        {"Zip", with(blank, 0, "PK\x03\x04"), Read::refused},
        {"GzipOfTwoBytes", Bytes{0x1F, 0x8B}, Read::refused},
        {"Xz",
         with(blank, 0,
              "\xFD"
              "7zXZ"),
         Read::refused},
        {"Wav", with(blank, 0, "RIFF"), Read::refused},
        // A title is free text: the signature decides first.
        {"TitleLikeAMagicWithSignature", with(mk, 0, "IMPM"), Read::standard},
        {"S3MMagicWithSignature", with(mk, 44, "SCRM"), Read::standard},
        {"FifteenSamples", soundtracker(), Read::fifteen_samples},
        {"FifteenSamplesCutShort", Bytes(fifteen.begin(), fifteen.begin() + 599), Read::standard},
        {"FifteenSamplesWithMagic", with(soundtracker(), 0, "RIFF"), Read::refused},
        {"SongLengthZero", with(soundtracker(), 470, std::string(1, '\0')), Read::standard},
        {"SongLengthAbove128", with(soundtracker(), 470, "\x81"), Read::standard},
        {"FinetuneSet", with(soundtracker(), 20 + 30 * 3 + 24, "\x01"), Read::standard},
        {"VolumeAbove64", with(soundtracker(), 20 + 30 * 2 + 25, "A"), Read::standard},  // 65
        {"SampleTooLong", with(soundtracker(), 20 + 30 * 4 + 22, "\x80\x01"), Read::standard},
        {"NoSampleLength", with(soundtracker(), 20 + 22, std::string(2, '\0')), Read::standard},
        {"RestartAbove220", with(soundtracker(), 471, "\xDD"), Read::standard},
        {"OrderEntryAbove63", with(soundtracker(), 599, "@"), Read::standard},  // 64
        {"ThirtyOneSamplesJunkSignature", thirty_one_samples_without_signature(), Read::standard},
    };
}

INSTANTIATE_TEST_SUITE_P(Heads, IdentifyModuleTest, ::testing::ValuesIn(identify_cases()),
                         [](const auto& test_case) { return test_case.param.name; });

}  // namespace
}  // namespace zrvn
