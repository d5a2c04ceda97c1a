// Telling the layouts apart.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "module_format.hpp"
#include "test_support.hpp"

namespace zrvn {
namespace {

using test::Bytes;
using test::TestModule;

// One four-byte signature and the layout it must name. The pattern offset has a default, so just
// the FA04 to FA08 rows have to state theirs, 1088.
struct SignatureCase {
    std::string signature;
    int channels;  // 0: no known signature
    // Set where a pattern of eight channels is kept as two blocks of four. Eight channels alone
    // don't imply it: CD81, OKTA and OCTA are expected without it, FLT8 and EXO8 with it.
    bool split;
    // The title's 20 bytes, 31 sample headers of 30, the song length and restart bytes, 128 order
    // entries and the signature: 20 + 930 + 2 + 128 + 4 = 1084.
    long pattern_data = 1084;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's own namespace.
// The suite below gives no name generator and its tests are numbered, so the printed signature
// tells which row failed.
void PrintTo(const SignatureCase& c, std::ostream* out) {
    *out << '"' << c.signature << '"';
}

class SignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureTest, NamesChannelsAndLayout) {
    const SignatureCase& c = GetParam();
    // The function under test gets a bare pointer and no length, so a row of any other size has to
    // stop here, before the bytes are read.
    ASSERT_EQ(c.signature.size(), 4U);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.signature.data());
    const std::optional<ModuleLayout> layout = layout_of_signature(bytes);
    // Zero channels marks a signature that must not be known. The optional has to be empty then,
    // and the case ends, as there is no layout to compare.
    if (c.channels == 0) {
        EXPECT_FALSE(layout.has_value());
        return;
    }
    // An assertion, not an expectation: the lines below dereference the optional, which is
    // undefined behaviour when it is empty.
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->channels, c.channels);
    EXPECT_EQ(layout->split, c.split);
    // The same for each known row: the table lies before the signature, so even the FA rows, whose
    // patterns begin four bytes later, leave it in place.
    EXPECT_EQ(layout->order_table_offset, 952);
    EXPECT_EQ(layout->pattern_data_offset, c.pattern_data);
}

// The near misses hold the edges of the rules: a count of zero or with a leading zero, lower case,
// a space at the end, a digit just out of range, as FA03 and FA09 are around FA04 to FA08. The
// last row is built from a count because a plain literal would end at its first zero byte.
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
                      SignatureCase{"32CN", 32, false}, SignatureCase{"TDZ1", 1, false},
                      SignatureCase{"TDZ2", 2, false}, SignatureCase{"TDZ3", 3, false},
                      SignatureCase{"TDZ4", 4, false}, SignatureCase{"TDZ5", 5, false},
                      SignatureCase{"TDZ9", 9, false}, SignatureCase{"FLT5", 5, false},
                      SignatureCase{"EXO5", 5, false}, SignatureCase{"FLT6", 6, false},
                      SignatureCase{"FA04", 4, false, 1088}, SignatureCase{"FA05", 5, false, 1088},
                      SignatureCase{"FA06", 6, false, 1088}, SignatureCase{"FA07", 7, false, 1088},
                      SignatureCase{"FA08", 8, false, 1088}, SignatureCase{"FLT7", 7, false},
                      SignatureCase{"FLT9", 9, false}, SignatureCase{"EXO6", 6, false},
                      SignatureCase{"EXO7", 7, false}, SignatureCase{"EXO9", 9, false},
                      SignatureCase{"CD61", 6, false}, SignatureCase{"CD81", 8, false},
                      SignatureCase{"OKTA", 8, false}, SignatureCase{"OCTA", 8, false},
                      SignatureCase{"FLT8", 8, true}, SignatureCase{"EXO8", 8, true},
                      // Near misses.
                      SignatureCase{"0CHN", 0, false}, SignatureCase{"00CH", 0, false},
                      SignatureCase{"09CH", 0, false}, SignatureCase{"M.K ", 0, false},
                      SignatureCase{"m.k.", 0, false}, SignatureCase{"1CH ", 0, false},
                      SignatureCase{"TDZ0", 0, false}, SignatureCase{"FLT3", 0, false},
                      SignatureCase{"FA03", 0, false}, SignatureCase{"FA09", 0, false},
                      SignatureCase{"FA4 ", 0, false}, SignatureCase{"EXO1", 0, false},
                      SignatureCase{"CD71", 0, false}, SignatureCase{"A0CH", 0, false},
                      SignatureCase{std::string(4, '\0'), 0, false}));

// What a file must be read as: refused, or a module of this layout.
struct Reading {
    // When true, the fields below stay zero and the test doesn't compare them.
    bool refused;
    int channels;
    long order_table;
    long pattern_data;
    // Where the module begins in the file: 0 for a bare one, further on inside a wrapper. The two
    // offsets above count from here, which is why the wrapped cases still expect 952 and 1084.
    long module_offset;
};

constexpr Reading kRefused{true, 0, 0, 0, 0};
// Also the answer for a file that tells too little: an empty one and one of 1468 zero bytes are
// read as four channels and 31 samples, not refused.
constexpr Reading kStandard{false, 4, 952, 1084, 0};
// With 15 sample headers the order table begins at 20 + 15 * 30 + 2 = 472. No signature follows
// its 128 entries, so the patterns start at 472 + 128 = 600.
constexpr Reading kFifteenSamples{false, 4, 472, 600, 0};

struct IdentifyCase {
    // Becomes part of the test's name, so it must be unique and hold just letters, digits and
    // underscores.
    std::string name;
    Bytes file;
    Reading reading;
};

void PrintTo(const IdentifyCase& c, std::ostream* out) {
    *out << c.name;
}

class IdentifyModuleTest : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyModuleTest, TellsTheLayout) {
    const IdentifyCase& c = GetParam();
    const ModuleIdentity identity = identify_file(test::view_of(c.file));
    // A wrapper must be resolved by the time the call returns, either to the module inside it,
    // with its offset, or to a refusal.
    ASSERT_NE(identity.kind, ModuleKind::wrapper);
    EXPECT_EQ(identity.kind == ModuleKind::foreign, c.reading.refused);
    if (c.reading.refused) {
        return;
    }
    EXPECT_EQ(identity.layout.channels, c.reading.channels);
    // None of the files here has a split layout, so the expected value is fixed instead of being a
    // field of the reading. A split file added to the list would need that field.
    EXPECT_FALSE(identity.layout.split);
    EXPECT_EQ(identity.layout.order_table_offset, c.reading.order_table);
    EXPECT_EQ(identity.layout.pattern_data_offset, c.reading.pattern_data);
    EXPECT_EQ(identity.layout.module_offset, c.reading.module_offset);
}

// Lays text over a copy of the bytes, so one base file can serve many cases. A string literal
// passed here ends at its first zero byte; callers that need zeros pass a string with an explicit
// length.
Bytes with(Bytes bytes, std::size_t offset, const std::string& text) {
    // Grows the file with zeros when the text reaches past its end, and never shrinks it: one
    // character at the offset size() makes the file one byte longer.
    bytes.resize(std::max(bytes.size(), offset + text.size()), 0);
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<long>(offset));
    return bytes;
}

Bytes soundtracker() {
    Bytes head = TestModule::soundtracker(1).bytes();
    // Ends the file right after bytes 1080 to 1083, where a 31-sample module has its signature, so
    // that the signature check has bytes to look at and must reject them.
    head.resize(1084);
    return head;
}

// Sample headers as a 31-sample module has them: every sample with a length
// and volume, no finetune, and the 16th sample without a name.
Bytes thirty_one_samples_without_signature() {
    Bytes head(1084, 0);
    for (std::size_t sample = 0; sample < 31; ++sample) {
        // The high byte of a big-endian length in words, so 0x0200, or 512 words. Offset 25 in the
        // same header is the volume.
        head[20 + 30 * sample + 22] = 0x02;
        head[20 + 30 * sample + 25] = 48;
    }
    // Bytes that are no known signature, so the headers must decide. Read as a 15-sample module,
    // byte 470, the song length, is the first byte of the 16th sample's name (20 + 30 * 15). It is
    // zero here, which rules that layout out, while the bytes at 472 to 599 would all pass as
    // order entries, being 48 at most.
    return with(head, 1080, "\x12\x34\x56\x78");
}

// The magics of other formats, each checked only without a signature.
struct ForeignMagic {
    std::string format;
    std::size_t offset;
    std::string bytes;
};

// Each entry makes two cases in identify_cases, one without a signature and one with. The Xz text
// is in two literals because a hex escape takes in every hex digit after it, and the 7 would
// become part of it.
const std::vector<ForeignMagic> kForeignMagics = {
    {"XM", 0, "Extended Module: "},
    {"S3M", 44, "SCRM"},
    {"IT", 0, "IMPM"},
    {"MTM", 0, "MTM\x10"},
    {"MED0", 0, "MMD0"},
    {"MED1", 0, "MMD1"},
    {"MED2", 0, "MMD2"},
    {"MED3", 0, "MMD3"},
    {"Oktalyzer", 0, "OKTASONG"},
    {"ULT", 0, "MAS_UTrack_V00"},
    {"FAR", 0, "FAR\xFE"},
    {"PTM", 44, "PTMF"},
    {"DigiBoosterPro", 0, "DBM0"},
    {"DigiBooster", 0, "DIGI Booster module"},
    {"MMCMP", 0, "ziRCONia"},
    {"PowerPacker", 0, "PP20"},
    {"Zip", 0, std::string("PK\x03\x04", 4)},
    {"Gzip", 0, "\x1F\x8B"},
    {"Riff", 0, "RIFF"},
    {"Rar", 0, "Rar!"},
    {"SevenZip", 0, "7z\xBC\xAF"},
    {"Xz", 0,
     "\xFD"
     "7zXZ"},
    {"MO3", 0, "MO3"},
    {"IffOtherThanAWrapper", 0, "FORM"},
    {"Ogg", 0, "OggS"},
    {"Mp3", 0, "ID3"},
    {"Flac", 0, "fLaC"},
    {"Midi", 0, "MThd"},
    {"Soundtracker26", 1464, std::string("MTN\0", 4)},
    {"IceTracker", 1464, "IT10"},
};

// Text, and bytes that are no module's: each breaks the sample-header rule.
Bytes text_file() {
    const std::string text =
        "Greetings to all trackers! This module was made in 1993 and\n"
        "is free to use. Contact me on the BBS for more songs.\n";
    Bytes bytes;
    // Long enough to cover all 31 sample headers and the signature's place. Printable characters
    // start at 32, above the 15 that a finetune byte may reach.
    while (bytes.size() < 3000) {
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    return bytes;
}

Bytes junk_file() {
    Bytes bytes(5000);
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : bytes) {
        // A linear congruential generator with a fixed seed, so each run tests the same bytes. The
        // unsigned product wraps at 32 bits, which is well defined.
        state = state * 1103515245 + 12345;
        // The top byte, since the low bits of such a generator repeat after short periods.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

Bytes wrapper_with_first_chunk_size(std::uint32_t size) {
    Bytes file = test::protracker36_wrapper(TestModule(1).bytes());
    for (std::size_t i = 0; i < 4; ++i) {
        // The first chunk's header is at 12, its name first, so its size is at 16 to 19, high byte
        // first: 4000 is written as 00 00 0F A0.
        file[16 + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    }
    return file;
}

std::vector<IdentifyCase> identify_cases() {
    const Bytes mk = TestModule(0).bytes();
    // Just long enough for the magics at 1464, which are four bytes long, so with() needn't grow
    // the file for them.
    const Bytes blank(1468, 0);
    const Bytes fifteen = soundtracker();
    const Bytes mods_grave = TestModule::mods_grave(2).bytes();
    const long wrapped = static_cast<long>(test::kWrappedModuleOffset);
    // Held in a variable because the cut case takes two iterators, which must come from the same
    // object.
    const Bytes wrapped_mk = test::protracker36_wrapper(mk);
    // Most cases change one thing in a file that is otherwise accepted, so a wrong reading points
    // at one rule. The one-character texts are numbers: "?" is 63, "\x81" 129, "\xDD" 221. A file
    // that fails a 15-sample test falls back to the standard layout, and is refused only if its
    // sample headers can't be that layout's either. The Mod's Grave cases allow the exact size or
    // one byte more, but not one less or two more.
    std::vector<IdentifyCase> cases = {
        {"MK", mk, kStandard},
        {"NoSignature", blank, kStandard},
        {"TooShortForASignature", Bytes(mk.begin(), mk.begin() + 1083), kStandard},
        {"Empty", Bytes{}, kStandard},
        {"MTMOtherVersionByte", with(blank, 0, "MTM\x11"), kStandard},
        {"GzipOfTwoBytes", Bytes{0x1F, 0x8B}, kRefused},
        {"DigitalTracker", TestModule::with_signature("FA08", 8, 1).bytes(),
         Reading{false, 8, 952, 1088, 0}},
        {"TakeTracker", TestModule::with_signature("TDZ2", 2, 1).bytes(),
         Reading{false, 2, 952, 1084, 0}},
        // Mod's Grave: only the size tells eight channels from four.
        {"EightChannelMK", mods_grave, Reading{false, 8, 952, 1084, 0}},
        {"EightChannelMKOddSize", with(mods_grave, mods_grave.size(), "x"),
         Reading{false, 8, 952, 1084, 0}},
        {"EightChannelMKByteShort", Bytes(mods_grave.begin(), mods_grave.end() - 1), kStandard},
        {"EightChannelMKTwoBytesLonger", with(mods_grave, mods_grave.size(), "xy"), kStandard},
        {"EightChannelMKWithFinetune", with(mods_grave, 20 + 30 * 5 + 24, "\x01"), kStandard},
        {"EightChannelMKQuieterSample", with(mods_grave, 20 + 25, "?"), kStandard},
        {"EightChannelMKWithRestart", with(mods_grave, 951, "\x01"), kStandard},
        {"EightChannelOtherSignature", with(mods_grave, 1080, "M!K!"), kStandard},
        // A title is free text: the signature decides first.
        {"TitleLikeAMagicWithSignature", with(mk, 0, "IMPM"), kStandard},
        {"S3MMagicWithSignature", with(mk, 44, "SCRM"), kStandard},
        {"IceTrackerMagicWithSignature", with(mk, 1464, "IT10"), kStandard},
        {"FifteenSamples", soundtracker(), kFifteenSamples},
        {"FifteenSamplesCutShort", Bytes(fifteen.begin(), fifteen.begin() + 599), kStandard},
        {"FifteenSamplesWithMagic", with(soundtracker(), 0, "RIFF"), kRefused},
        {"SongLengthZero", with(soundtracker(), 470, std::string(1, '\0')), kStandard},
        {"SongLengthAbove128", with(soundtracker(), 470, "\x81"), kStandard},
        {"FinetuneSet", with(soundtracker(), 20 + 30 * 3 + 24, "\x01"), kStandard},
        // Not a 15-sample module, and no 31-sample module has such a volume.
        {"VolumeAbove64", with(soundtracker(), 20 + 30 * 2 + 25, "A"), kRefused},  // 65
        {"SampleTooLong", with(soundtracker(), 20 + 30 * 4 + 22, "\x80\x01"), kStandard},
        {"NoSampleLength", with(soundtracker(), 20 + 22, std::string(2, '\0')), kStandard},
        {"RestartAbove220", with(soundtracker(), 471, "\xDD"), kStandard},
        {"OrderEntryAbove63", with(soundtracker(), 599, "@"), kStandard},  // 64
        {"ThirtyOneSamplesJunkSignature", thirty_one_samples_without_signature(), kStandard},
        // The sample-header rule, for files without a signature.
        {"FinetuneByteAbove15", with(blank, 20 + 30 * 30 + 24, "\x10"), kRefused},
        {"FinetuneByte15Volume64",
         with(with(blank, 20 + 30 * 30 + 24, "\x0F"), 20 + 30 * 30 + 25, "@"), kStandard},
        {"BadHeaderCutBeforeItsVolume", with(Bytes(20 + 30 * 3 + 25, 0), 20 + 30 * 3 + 24, "\xFF"),
         kStandard},
        {"TextFile", text_file(), kRefused},
        {"JunkFile", junk_file(), kRefused},
        // ProTracker 3.6 wrappers.
        {"Wrapped", test::protracker36_wrapper(TestModule(1).bytes()),
         Reading{false, 4, 952, 1084, wrapped}},
        {"WrappedSixChannels",
         test::protracker36_wrapper(TestModule::with_signature("6CHN", 6, 1).bytes()),
         Reading{false, 6, 952, 1084, wrapped}},
        {"WrappedFifteenSamples", test::protracker36_wrapper(TestModule::soundtracker(1).bytes()),
         Reading{false, 4, 472, 600, wrapped}},
        {"WrapperWithoutModule",
         test::protracker36_wrapper(TestModule(1).bytes(), /*with_module_chunk=*/false), kRefused},
        {"WrapperInAWrapper",
         test::protracker36_wrapper(test::protracker36_wrapper(TestModule(1).bytes())), kRefused},
        {"WrapperCutInAChunkHeader", Bytes(wrapped_mk.begin(), wrapped_mk.begin() + 33), kRefused},
        {"WrapperChunkSizeZero", wrapper_with_first_chunk_size(0), kRefused},
        {"WrapperChunkSizeBelowAHeader", wrapper_with_first_chunk_size(11), kRefused},
        {"WrapperChunkSizeHuge", wrapper_with_first_chunk_size(0xFFFFFFFF), kRefused},
        {"WrapperChunkPastTheEnd", wrapper_with_first_chunk_size(4000), kRefused},
        {"WrapperHeadOnly", with(Bytes{}, 0, std::string("FORM\0\0\0\0MODL", 12)), kRefused},
    };
    for (const ForeignMagic& magic : kForeignMagics) {
        Bytes file = with(blank, magic.offset, magic.bytes);
        cases.push_back({magic.format, file, kRefused});
        // The same file with a signature must be read as a module, magic or not, which proves that
        // the signature is looked at first.
        cases.push_back({magic.format + "WithSignature", with(file, 1080, "M.K."), kStandard});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, IdentifyModuleTest, ::testing::ValuesIn(identify_cases()),
                         [](const auto& test_case) { return test_case.param.name; });

// Every step of a walk moves forward by at least a chunk header, or ends.
TEST(WrapperChunkTest, StepsForwardOrEnds) {
    // A size this large would run past any file, yet the verdict is the module: its size isn't
    // used, and the offset is just past the 8-byte header, 94 + 8 = 102.
    const std::uint8_t module[8] = {'P', 'T', 'D', 'T', 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(step_wrapper_chunk(module, 94).verdict, ChunkVerdict::module);
    EXPECT_EQ(step_wrapper_chunk(module, 94).offset, 102);
    // At 12 the step is the size less the four bytes of "MODL", 12 + 12 - 4 = 20; at 40 it is the
    // whole size, 40 + 12 = 52.
    const std::uint8_t first[8] = {'V', 'E', 'R', 'S', 0, 0, 0, 12};
    EXPECT_EQ(step_wrapper_chunk(first, 12).verdict, ChunkVerdict::next);
    EXPECT_EQ(step_wrapper_chunk(first, 12).offset, 20);  // its size counts "MODL" too
    EXPECT_EQ(step_wrapper_chunk(first, 40).offset, 52);
    // At 12 this size would lead to 19, a step of 7 and less than a header, so the walk ends. At
    // 40 the step is 11, which is enough.
    const std::uint8_t small[8] = {'V', 'E', 'R', 'S', 0, 0, 0, 11};
    EXPECT_EQ(step_wrapper_chunk(small, 12).verdict, ChunkVerdict::none);
    EXPECT_EQ(step_wrapper_chunk(small, 40).verdict, ChunkVerdict::next);
    // A step of zero would keep a walk on the same chunk for ever, so it has to end here.
    const std::uint8_t zero[8] = {'C', 'M', 'N', 'T', 0, 0, 0, 0};
    EXPECT_EQ(step_wrapper_chunk(zero, 40).verdict, ChunkVerdict::none);
}

}  // namespace
}  // namespace zrvn
