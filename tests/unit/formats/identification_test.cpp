// Telling the layouts apart.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "formats/identification.hpp"
#include "layout_fixtures.hpp"
#include "test_support.hpp"
#include "texts/message_texts.hpp"
#include "tracker_writers.hpp"

namespace zrvn {
namespace {

using test::Bytes;
using test::TestModule;

// One row of the signature table. The three fields after the signature are what identification
// must report for it, and a row with zero channels expects a refusal, so its split flag and offset
// are not read.
struct SignatureCase {
    std::string signature;
    // Zero also selects the refusal branch of the test, which then returns before it looks at the
    // layout.
    int channels;  // 0: no known signature
    bool split;
    // The signature fills bytes 1080 to 1083, so patterns normally start at 1084. The FA04 to FA08
    // rows override this with 1088, four bytes further on.
    std::size_t pattern_data = 1084;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages.
// Without it, the struct would be printed as raw bytes. Zero bytes in a signature go to the stream
// as they are.
void PrintTo(const SignatureCase& c, std::ostream* out) {
    *out << '"' << c.signature << '"';
}

// The class adds nothing to the parameterised base. It exists so that the test body and the
// instantiation share a suite name and a parameter type.
class SignatureTest : public ::testing::TestWithParam<SignatureCase> {};

// A module of the signature, one of its sample headers at a volume no MOD
// has: the signature makes it a module; without one, it is refused.
TEST_P(SignatureTest, NamesChannelsAndLayout) {
    const SignatureCase& c = GetParam();
    // Guards the table itself. A signature with zero bytes must be built with an explicit length,
    // because a plain literal such as "M\0\0\0" would turn into a one-character string and leave
    // the rest of the field untouched.
    ASSERT_EQ(c.signature.size(), 4U);
    Bytes file = TestModule(1).place(1080, c.signature).bytes();
    // This is the volume byte of the last of the 31 samples: 20 + 30 * 30 = 920 is its header, and
    // 25 more gives byte 945. The highest valid volume is 64, so 65 is the smallest value that
    // breaks the rule. One such value refuses a file without a signature, yet the two Inconexia
    // rows with channels still have to pass with it.
    file[20 + 30 * 30 + 25] = 65;
    const ModuleIdentity identity = identify_file(test::view_of(file));
    if (c.channels == 0) {
        EXPECT_EQ(identity.refusal, "no MOD signature, and sample headers no MOD module has");
        return;
    }
    // An assertion that stops the test, since the layout of a refused file says nothing about the
    // signature and would add misleading failures.
    ASSERT_EQ(identity.refusal, "");
    EXPECT_EQ(identity.layout.channels, c.channels);
    EXPECT_EQ(identity.layout.split, c.split);
    // The order table stays at 952 for each row, even where the pattern data moves: 20 title
    // bytes, 31 headers of 30 bytes, then the song length at 950 and the restart byte at 951.
    EXPECT_EQ(identity.layout.order_table_offset, 952U);
    EXPECT_EQ(identity.layout.pattern_data_offset, c.pattern_data);
}

// No name generator is given, so the tests are numbered by their place in this list, and inserting
// a row in the middle renumbers those after it. Rows with zero channels sit next to accepted
// spellings on purpose: TDZ1 is known and TDZ0 is not, FA04 and FA08 are known and FA03 and FA09
// are not.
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
                      SignatureCase{"FLTM", 8, true}, SignatureCase{"WARD", 8, false},
                      // Inconexia's: identification also asks the sample headers.
                      SignatureCase{std::string("M\0\0\0", 4), 4, false},
                      SignatureCase{std::string("8\0\0\0", 4), 8, false},
                      SignatureCase{std::string("9\0\0\0", 4), 0, false},
                      SignatureCase{std::string("M\0\0\x01", 4), 0, false},
                      SignatureCase{"EXOM", 0, false}, SignatureCase{".M.K", 0, false},
                      // Near misses.
                      SignatureCase{"0CHN", 0, false}, SignatureCase{"00CH", 0, false},
                      SignatureCase{"09CH", 0, false}, SignatureCase{"M.K ", 0, false},
                      SignatureCase{"m.k.", 0, false}, SignatureCase{"1CH ", 0, false},
                      SignatureCase{"TDZ0", 0, false}, SignatureCase{"FLT3", 0, false},
                      SignatureCase{"FA03", 0, false}, SignatureCase{"FA09", 0, false},
                      SignatureCase{"FA4 ", 0, false}, SignatureCase{"EXO1", 0, false},
                      SignatureCase{"CD71", 0, false}, SignatureCase{"A0CH", 0, false},
                      SignatureCase{std::string(4, '\0'), 0, false}));

// What a file must be read as: a module of this layout, or refused as what
// it is.
struct Reading {
    // Null means the file must be accepted. Any text means it must be refused with exactly that
    // text, and the other fields are then ignored.
    const char* refusal;
    int channels;
    // The table offsets count from the start of the module, not of the file. A wrapped module
    // therefore keeps 952 and 1084, and the distance to it is in the module offset alone.
    std::size_t order_table;
    std::size_t pattern_data;
    FileOffset module_offset;
    bool split = false;
    // Null stands for an ordinary MOD. The string comparison in the test treats null and an empty
    // string as different, so an ordinary MOD must come back with a null pointer here.
    const char* read_as = nullptr;  // another tracker's, as the "read as" line names it
};

// The zeros are placeholders, as the test returns after checking the refusal. The text is kept as
// a bare pointer, so it has to outlive the test cases.
constexpr Reading refused(const char* what) {
    return Reading{what, 0, 0, 0, 0};
}

// Another tracker's module, read by its own layout.
constexpr Reading read_as(const char* tracker) {
    // The layout numbers match those of a four-channel MOD, so the name is what tells such a
    // reading from the standard one.
    return Reading{nullptr, 4, 952, 1084, 0, false, tracker};
}

// Also the expected result for a file that fails a special layout's rule but has acceptable
// 31-sample headers. Many of the "one value over" cases below end here rather than in a refusal.
constexpr Reading kStandard{nullptr, 4, 952, 1084, 0};
// With 15 headers the song length is at 20 + 15 * 30 = 470 and the restart byte at 471. The 128
// order entries start at 472 and the patterns at 600, with no signature between them.
constexpr Reading kFifteenSamples{nullptr, 4, 472, 600, 0};
constexpr Reading kEightChannels{nullptr, 8, 952, 1084, 0};
constexpr const char* kBrokenHeaders = "no MOD signature, and sample headers no MOD module has";
constexpr const char* kNoModuleInWrapper = "a ProTracker 3.6 IFF file with no module in it";
constexpr Reading kRefused = refused(kBrokenHeaders);

// A file held complete in memory with its expected reading. The name becomes part of the test's
// name, so it must be unique across all the groups and made of letters, digits and underscores.
struct IdentifyCase {
    std::string name;
    Bytes file;
    Reading reading;
};

// Prints the name alone, because dumping a whole module into a failure message would bury the
// useful part.
void PrintTo(const IdentifyCase& c, std::ostream* out) {
    *out << c.name;
}

class IdentifyModuleTest : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyModuleTest, TellsTheLayout) {
    const IdentifyCase& c = GetParam();
    const ModuleIdentity identity = identify_file(test::view_of(c.file));
    // A null expectation is turned into an empty text, since an accepted file carries an empty
    // refusal.
    EXPECT_EQ(identity.refusal, c.reading.refusal != nullptr ? c.reading.refusal : "");
    // This looks at the expected result, not the actual one: an expected refusal ends the test
    // here, whether or not the texts matched.
    if (c.reading.refusal != nullptr) {
        return;
    }
    EXPECT_EQ(identity.layout.channels, c.reading.channels);
    EXPECT_EQ(identity.layout.split, c.reading.split);
    EXPECT_EQ(identity.layout.order_table_offset, c.reading.order_table);
    EXPECT_EQ(identity.layout.pattern_data_offset, c.reading.pattern_data);
    EXPECT_EQ(identity.module_offset, c.reading.module_offset);
    // Read after the refusal check because it follows a pointer to the matched entry. The entry
    // tells another tracker's layout from a MOD whose offsets are the same.
    EXPECT_STREQ(identity.entry->read_as, c.reading.read_as);
}

// Overwrites bytes in place and pads with zeros if the text ends past the end of the file. The
// file is taken by value, so a base file can be reused for many cases and calls can be nested.
// Text containing zero bytes must be passed as a string with an explicit length.
Bytes with(Bytes bytes, std::size_t offset, const std::string& text) {
    bytes.resize(std::max(bytes.size(), offset + text.size()), 0);
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<long>(offset));
    return bytes;
}

// Sets one byte and likewise grows a file that is too short. An offset inside the file leaves its
// size unchanged, which matters because several layouts are recognised by their exact size.
Bytes with_byte(Bytes bytes, std::size_t offset, std::uint8_t value) {
    bytes.resize(std::max(bytes.size(), offset + 1), 0);
    bytes[offset] = value;
    return bytes;
}

// Unlike the two helpers above, this one does not grow the file: the offset plus the number of new
// bytes must stay within it.
Bytes with_bytes(Bytes bytes, std::size_t offset, const Bytes& more) {
    std::copy(more.begin(), more.end(), bytes.begin() + static_cast<long>(offset));
    return bytes;
}

// A negative value is passed as its 16-bit two's complement, for example 0x10000 - 42 for -42.
Bytes with_16(Bytes bytes, std::size_t offset, unsigned value) {
    test::put_16(bytes, offset, value);
    return bytes;
}

// The size must not exceed that of the file, since the range is copied without a check.
Bytes cut(const Bytes& bytes, std::size_t size) {
    return {bytes.begin(), bytes.begin() + static_cast<long>(size)};
}

// Appends zero bytes, which in pattern data read as empty cells and in sample data as silence.
Bytes longer(Bytes bytes, std::size_t more) {
    bytes.resize(bytes.size() + more, 0);
    return bytes;
}

// Start of a sample's header, counted from zero: header(3) is 110. Within it, the name takes 22
// bytes, the length in words is at 22, the finetune at 24, the volume at 25 and the loop start at
// 26.
std::size_t header(std::size_t sample) {
    return 20 + 30 * sample;
}

// The least 15-sample module: its header and one pattern, 1624 bytes.
Bytes soundtracker() {
    return TestModule::soundtracker(1).bytes();
}

// Sample headers as a 31-sample module has them: every sample with a length
// and volume, no finetune, and the 16th sample without a name.
Bytes thirty_one_samples_without_signature() {
    Bytes head(1084, 0);
    for (std::size_t sample = 0; sample < 31; ++sample) {
        // The high byte of the big-endian length, so each sample is 0x0200 = 512 words long.
        head[header(sample) + 22] = 0x02;
        head[header(sample) + 25] = 48;
    }
    // These four bytes are no known signature, so the headers alone have to carry the file to the
    // standard reading.
    return with(head, 1080, "\x12\x34\x56\x78");
}

// Text, and bytes that are no module's: each breaks the sample-header rule.
Bytes text_file() {
    const std::string text =
        "Greetings to all trackers! This module was made in 1993 and\n"
        "is free to use. Contact me on the BBS for more songs.\n";
    Bytes bytes;
    // Whole copies of the text are added until the file is at least 3000 bytes long. That is well
    // past the last sample header, which ends at 950, so each header is filled with text.
    while (bytes.size() < 3000) {
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    return bytes;
}

Bytes junk_file() {
    Bytes bytes(5000);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : bytes) {
        // Unsigned 32-bit arithmetic wraps by definition, which this generator relies on.
        state = state * 1103515245 + 12345;
        // The top byte is used because the low bits of such a generator repeat after short cycles.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

Bytes wrapper_with_first_chunk_size(std::uint32_t size) {
    Bytes file = test::protracker36_wrapper(TestModule(1).bytes());
    for (std::size_t i = 0; i < 4; ++i) {
        // The wrapper opens with 12 bytes, and the first chunk's name takes the next four, so its
        // size is at 16 to 19. It is written high byte first, with shifts of 24, 16, 8 and 0.
        file[16 + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    }
    return file;
}

// Mod's Grave with `high` cells of its first pattern's second half (where a
// four-channel module would keep its next pattern) holding sample bits
// above 31.
Bytes mods_grave_with_high_cells(int high) {
    TestModule module = TestModule::mods_grave(1);
    for (int cell = 0; cell < high; ++cell) {
        // An eight-channel pattern has 64 rows of 32 bytes, so row 32 is byte 1024, exactly where
        // a second four-channel pattern would begin. Cell 9, for example, goes to row 33, channel
        // 1. The high half of a cell's first byte holds the upper sample bits, so 0x20 means
        // sample 32. Sixteen such cells are still tolerated, and the seventeenth makes the file
        // read as four channels.
        module.cell(0, 32 + cell / 8, cell % 8, 0x20, 0, 0, 0);
    }
    return module.bytes();
}

// Mod's Grave's size for patterns 0..highest, named by one entry.
Bytes mods_grave_up_to(int highest, std::size_t entry) {
    TestModule module = TestModule::mods_grave(highest + 1);
    for (int position = 0; position < highest + 1; ++position) {
        // The positions are cleared first so that the one entry set after the loop is what names
        // the highest pattern. A search that stopped early or looked at the last position alone
        // would then get the size wrong.
        module.order(position, 0);
    }
    module.order(static_cast<int>(entry), static_cast<std::uint8_t>(highest));
    return module.bytes();
}

// A file without a signature whose sample headers score `score` broken
// values, with the signature `signature`.
Bytes headers_scoring(int score, const std::string& signature) {
    Bytes file = TestModule(1).place(1080, signature).bytes();
    for (int sample = 0; sample < score; ++sample) {
        // A volume of 65 counts as one broken value, and each goes into a different header. With
        // an Inconexia signature, a score of 1 is accepted and a score of 2 refused.
        file[header(static_cast<std::size_t>(sample)) + 25] = 65;
    }
    return file;
}

std::vector<IdentifyCase> signature_and_wrapper_cases() {
    // No patterns at all: enough for identification, which has to decide from the header and
    // signature here.
    const Bytes mk = TestModule(0).bytes();
    const Bytes mods_grave = TestModule::mods_grave(2).bytes();
    // Converted once because the braced readings below would not accept a narrowing conversion
    // from a variable.
    const auto wrapped = static_cast<FileOffset>(test::kWrappedModuleOffset);
    const Bytes wrapped_mk = test::protracker36_wrapper(mk);
    const Reading split{nullptr, 8, 952, 1084, 0, true};
    // The Mod's Grave rows change one condition at a time. One extra byte is tolerated, but one
    // byte fewer or two more are not. The row without sample data removes 16 bytes and also sets
    // the length to 0, so the size still adds up and the lack of samples decides. A file too short
    // for a signature, even an empty one, is not refused but read as standard. A packer's magic
    // inside a wrapper does not outweigh a signature.
    return {
        {"MK", mk, kStandard},
        {"TooShortForASignature", cut(mk, 1083), kStandard},
        {"Empty", Bytes{}, kStandard},
        {"DigitalTracker", TestModule::with_signature("FA08", 8, 1).bytes(),
         Reading{nullptr, 8, 952, 1088, 0}},
        {"TakeTracker", TestModule::with_signature("TDZ2", 2, 1).bytes(),
         Reading{nullptr, 2, 952, 1084, 0}},
        {"StartrekkerMidi", TestModule::with_signature("FLTM", 8, 1, true).bytes(), split},
        {"Aleshar", TestModule::with_signature("WARD", 8, 1).bytes(), kEightChannels},
        // Inconexia's signatures are plain bytes: the sample headers decide.
        {"InconexiaFour", headers_scoring(1, std::string("M\0\0\0", 4)), kStandard},
        {"InconexiaEight", headers_scoring(0, std::string("8\0\0\0", 4)), kEightChannels},
        {"InconexiaBrokenHeaders", headers_scoring(2, std::string("M\0\0\0", 4)), kRefused},
        {"InconexiaEightBrokenHeaders", headers_scoring(2, std::string("8\0\0\0", 4)), kRefused},
        // Mod's Grave: the size and the pattern data tell eight channels.
        {"EightChannelMK", mods_grave, kEightChannels},
        {"EightChannelMKOddSize", longer(mods_grave, 1), kEightChannels},
        {"EightChannelMKByteShort", cut(mods_grave, mods_grave.size() - 1), kStandard},
        {"EightChannelMKTwoBytesLonger", longer(mods_grave, 2), kStandard},
        {"EightChannelMKWithFinetune", with_byte(mods_grave, header(5) + 24, 1), kStandard},
        {"EightChannelMKQuieterSample", with_byte(mods_grave, header(0) + 25, 63), kStandard},
        {"EightChannelMKWithRestart", with_byte(mods_grave, 951, 1), kStandard},
        {"EightChannelOtherSignature", with(mods_grave, 1080, "M!K!"), kStandard},
        {"EightChannelMKNoSampleData",
         with_16(cut(mods_grave, mods_grave.size() - 16), header(0) + 22, 0), kStandard},
        {"EightChannelMK16HighCells", mods_grave_with_high_cells(16), kEightChannels},
        {"EightChannelMK17HighCells", mods_grave_with_high_cells(17), kStandard},
        {"EightChannelMKEntry127", mods_grave_up_to(127, 5), kEightChannels},
        // The size counts the patterns before the first marker.
        {"EightChannelMKMarkerFirst", with_byte(mods_grave_up_to(0, 2), 1, 255), kEightChannels},
        {"EightChannelMKMarkerBeforeLarger",
         with_byte(with_byte(mods_grave_up_to(0, 0), 952 + 1, 255), 952 + 2, 1), kEightChannels},
        {"EightChannelMKWrapped", test::protracker36_wrapper(mods_grave),
         Reading{nullptr, 8, 952, 1084, wrapped}},
        // A title is free text: the signature decides first.
        {"TitleLikeAMagicWithSignature", with(mk, 0, "IMPM"), kStandard},
        {"S3MMagicWithSignature", with(mk, 44, "SCRM"), kStandard},
        {"IceTrackerMagicWithSignature", with(mk, 1464, "IT10"), kStandard},
        // Soundtracker 2.6's and Ice Tracker's magic is all that tells them.
        {"Soundtracker26Magic", with(Bytes(1468, 0), 1464, std::string("MTN\0", 4)),
         read_as(kIsIceTracker)},
        {"IceTrackerMagic", with(Bytes(1468, 0), 1464, "IT10"), read_as(kIsIceTracker)},
        // ProTracker 3.6 wrappers.
        {"Wrapped", test::protracker36_wrapper(TestModule(1).bytes()),
         Reading{nullptr, 4, 952, 1084, wrapped}},
        {"WrappedSixChannels",
         test::protracker36_wrapper(TestModule::with_signature("6CHN", 6, 1).bytes()),
         Reading{nullptr, 6, 952, 1084, wrapped}},
        {"WrappedFifteenSamples", test::protracker36_wrapper(TestModule::soundtracker(1).bytes()),
         Reading{nullptr, 4, 472, 600, wrapped}},
        {"WrappedXM", test::protracker36_wrapper(with(Bytes(2000, 0), 0, "Extended Module: ")),
         refused("an XM module (Extended Module)")},
        {"WrappedPacked", test::protracker36_wrapper(with(mk, 0, "PP20")),
         Reading{nullptr, 4, 952, 1084, wrapped}},
        {"WrappedPackedWithoutSignature",
         test::protracker36_wrapper(with(Bytes(2000, 0), 0, "PP20")),
         refused("packed with PowerPacker")},
        // Inside a wrapper the packers' magics are rows of the magic table,
        // in its order: the S3M magic at 44 comes before them.
        {"WrappedPackedS3M",
         test::protracker36_wrapper(with(with(Bytes(2000, 0), 0, "PP20"), 44, "SCRM")),
         refused("an S3M module (Scream Tracker 3)")},
        {"WrappedMmcmpS3M",
         test::protracker36_wrapper(with(with(Bytes(2000, 0), 0, "ziRCONia"), 44, "SCRM")),
         refused("an S3M module (Scream Tracker 3)")},
        {"WrappedXpk", test::protracker36_wrapper(with(Bytes(2000, 0), 0, "XPKF")),
         refused("packed with XPK")},
        {"WrapperWithoutModule",
         test::protracker36_wrapper(TestModule(1).bytes(), /*with_module_chunk=*/false),
         refused(kNoModuleInWrapper)},
        {"WrapperInAWrapper",
         test::protracker36_wrapper(test::protracker36_wrapper(TestModule(1).bytes())),
         refused(kNoModuleInWrapper)},
        {"WrapperCutInAChunkHeader", cut(wrapped_mk, 33), refused(kNoModuleInWrapper)},
        {"WrapperChunkSizeZero", wrapper_with_first_chunk_size(0), refused(kNoModuleInWrapper)},
        {"WrapperChunkSizeBelowAHeader", wrapper_with_first_chunk_size(11),
         refused(kNoModuleInWrapper)},
        {"WrapperChunkSizeHuge", wrapper_with_first_chunk_size(0xFFFFFFFF),
         refused(kNoModuleInWrapper)},
        {"WrapperChunkPastTheEnd", wrapper_with_first_chunk_size(4000),
         refused(kNoModuleInWrapper)},
        // The second chunk's size counts its own header only: 7 ends the walk,
        // 8 is a chunk of a header alone, and the next one follows it: here a
        // module chunk whose data is the comment's spaces, which no module
        // holds.
        {"WrapperLaterChunkBelowAHeader", with_bytes(wrapped_mk, 12 + 18 + 4, {0, 0, 0, 7}),
         refused(kNoModuleInWrapper)},
        {"WrapperLaterChunkOfJustAHeader",
         with_bytes(with_bytes(wrapped_mk, 12 + 18 + 4, {0, 0, 0, 8}), 12 + 18 + 8,
                    {'P', 'T', 'D', 'T', 0, 0, 0, 0}),
         kRefused},
        {"WrapperHeadOnly", with(Bytes{}, 0, std::string("FORM\0\0\0\0MODL", 12)),
         refused(kNoModuleInWrapper)},
    };
}

// Soundtracker's rule, both sides of each of its limits.
std::vector<IdentifyCase> soundtracker_cases() {
    const Bytes fifteen = soundtracker();
    // Starts at sample 1, leaving the first header as it was. Three finetunes are tolerated and a
    // fourth is not; three together with one bad name byte also fail.
    const auto finetunes = [&](int headers) {
        Bytes file = fifteen;
        for (int sample = 1; sample <= headers; ++sample) {
            file[header(static_cast<std::size_t>(sample)) + 24] = 1;
        }
        return file;
    };
    // Six control characters make the title unusable, and readable sample names have to make up
    // for it: four are enough, three are not.
    const auto bad_title = [&](int text_names) {
        Bytes file = with(fifteen, 0, "\x01\x02\x03\x04\x05\x06 bad title");
        for (int sample = 0; sample < text_names; ++sample) {
            file = with(file, header(static_cast<std::size_t>(sample)), "name");
        }
        return file;
    };
    // From 1084 on, where a 31-sample module's headers do not reach.
    const auto sample_bits = [&](int cells) {
        Bytes file = fifteen;
        for (int cell = 0; cell < cells; ++cell) {
            // The cells start at byte 1084, which is 484 bytes or 121 whole cells into the pattern
            // at 600. Damage at an earlier place could change what the 31-sample reading sees as
            // headers and lead to a refusal instead of the standard reading. Sample 16 does not
            // exist in a 15-sample module, so each cell counts as junk.
            file[1084 + 4 * static_cast<std::size_t>(cell)] = 0x10;  // sample 16
        }
        return file;
    };
    // Pattern 1 of a song of two, all its periods stored by no tracker.
    const auto junk_second_pattern = [](bool one_more) {
        TestModule module = TestModule::soundtracker(2);
        // The order entry alone would not make pattern 1 part of the song. Writing 2 to the song
        // length at 470 puts it there, so its cells are judged as a used pattern.
        module.order(1, 1).place(470, "\x02");
        for (int cell = 0; cell < 256; ++cell) {
            module.cell(1, cell / 4, cell % 4, 0x03, 0xE8, 0, 0);  // period 1000
        }
        if (one_more) {
            // Keeps the bad period, 0x3E8 = 1000, and adds sample 16 to the same cell. As the case
            // names tally it, 256 bad periods make 512, two each, and this extra sample makes 513,
            // one past the limit.
            module.cell(1, 0, 0, 0x13, 0xE8, 0, 0);
        }
        return module.bytes();
    };
    // A sample of 37000 words, far longer than the file: players forgive up
    // to 64 KiB missing. The song plays pattern 0; the order table also
    // names pattern 2, which the file has no room for.
    const auto long_sample = [](std::size_t size, std::uint8_t after_the_song) {
        TestModule module = TestModule::soundtracker(1);
        module.order(5, 2);
        // The numbers behind the size cases: one pattern ends at 600 + 1024 = 1624, and 37000
        // words are 74000 bytes, so the full file would take 75624. With 65536 bytes forgiven,
        // 10088 is the smallest size that passes and 10087 fails. If even one more pattern
        // counted, 11112 bytes would be needed.
        Bytes file = with_16(module.bytes(), header(0) + 22, 37000);
        // The fill decides what the bytes after the song look like. 0xFF cannot pass for a
        // pattern, so they count as sample data, while zeros look like an empty pattern and raise
        // the size the file needs.
        file.resize(size, after_the_song);
        return file;
    };
    // Values are tested in pairs around each limit. A file that fails the 15-sample rule is then
    // judged as a 31-sample module, hence the standard reading for most failures. The case with
    // 37001 words uses 10100 bytes, more than the 10090 it would need, so that the length limit
    // decides and not the file's size. Offset 599 is the last of the 128 order entries, well after
    // the song's end, and is still checked.
    return {
        {"FifteenSamples", fifteen, kFifteenSamples},
        {"FifteenSamplesCutShort", cut(fifteen, 1623), kStandard},
        {"FifteenSamplesWithMagic", with(fifteen, 0, "RIFF"),
         refused("a RIFF file (WAV or other)")},
        {"FinetuneInThreeHeaders", finetunes(3), kFifteenSamples},
        {"FinetuneInFourHeaders", finetunes(4), kStandard},
        {"FinetuneAndOneBadByte", with(finetunes(3), header(6), "\x80"), kStandard},
        {"Volume64", with_byte(fifteen, header(2) + 25, 64), kFifteenSamples},
        // Not a 15-sample module, and no 31-sample module has such a volume.
        {"VolumeAbove64", with_byte(fifteen, header(2) + 25, 65), kRefused},
        {"SampleOf37000Words", long_sample(10100, 0xFF), kFifteenSamples},
        {"SampleOf37001Words", with_16(long_sample(10100, 0xFF), header(0) + 22, 37001), kStandard},
        {"NoSampleLength", with_16(fifteen, header(0) + 22, 0), kStandard},
        {"NoSampleVolume", with_byte(fifteen, header(0) + 25, 0), kStandard},
        {"BadTitleFourTextNames", bad_title(4), kFifteenSamples},
        {"BadTitleThreeTextNames", bad_title(3), kStandard},
        {"BadTitleTwoBrokenNames",
         with(with(bad_title(4), header(5), "\x80"), header(6), "no end of its name xyz"),
         kStandard},
        {"SongLengthZero", with_byte(with_byte(fifteen, 470, 0), 471, 120), kFifteenSamples},
        {"SongLengthZeroNoRestart", with_byte(fifteen, 470, 0), kStandard},
        {"SongLength128", with_byte(fifteen, 470, 128), kFifteenSamples},
        {"SongLengthAbove128", with_byte(fifteen, 470, 129), kStandard},
        {"Restart220", with_byte(fifteen, 471, 220), kFifteenSamples},
        {"RestartAbove220", with_byte(fifteen, 471, 221), kStandard},
        {"OrderEntry63", with_byte(fifteen, 599, 63), kFifteenSamples},
        {"OrderEntryAbove63", with_byte(fifteen, 599, 64), kStandard},
        {"FirstPatternJunk16", sample_bits(16), kFifteenSamples},
        {"FirstPatternJunk17", sample_bits(17), kStandard},
        {"UsedPatternJunk512", junk_second_pattern(false), kFifteenSamples},
        {"UsedPatternJunk513", junk_second_pattern(true), kStandard},
        // Pattern 1, which only an entry after the song names, is no
        // pattern data: the song's one pattern is all, and the file long
        // enough for it.
        {"HiddenPatternIsSampleData", long_sample(10088, 0xFF), kFifteenSamples},
        {"HiddenPatternIsPatternData", long_sample(10088, 0), kStandard},
        {"SampleDataShortBy64KiB", long_sample(10087, 0xFF), kStandard},
    };
}

// Other trackers' files and, one value over, the MOD each then is.
std::vector<IdentifyCase> other_tracker_cases() {
    constexpr Reading unic = read_as(kIsUnicTracker);
    constexpr Reading noiserunner = read_as(kIsNoiseRunner);
    constexpr Reading chiptracker = read_as(kIsChipTracker);
    constexpr Reading ims = read_as(kIsImagesMusicSystem);
    const Bytes unic_mk = test::unic_tracker_file("M.K.");
    const Bytes runner = test::noiserunner_file();
    const Bytes chip = test::chiptracker_file();
    const Bytes images = test::images_music_system_file();
    // Cells here are three bytes, so a pattern of 64 rows and 4 channels takes 768 bytes rather
    // than 1024.
    const std::size_t unic_cells = 1084;
    const auto unic_words = [&](unsigned words) {
        Bytes file = with_16(unic_mk, header(0) + 22, words);
        // The size is adjusted together with the length field, so a file with 127 words fails for
        // having too little sample data and not for being cut short.
        file.resize(1084 + 768 + 2 * std::size_t{words}, 0);
        return file;
    };
    // Each tracker has a base file that is recognised, and most other rows change one value of it.
    // Finetunes in NoiseRunner files are multiples of -72: -1080 is 15 * -72 and passes, -1152 is
    // 16 * -72 and does not, nor does -73. The case with 31 words also cuts two bytes, so the size
    // still fits the shorter sample. In Images Music System cells, the low six bits of the first
    // byte are the note, with 47 the highest and 63 meaning none.
    return {
        {"UnicMK", unic_mk, unic},
        {"UnicSignature", test::unic_tracker_file("UNIC"), unic},
        {"UnicNoSignature", test::unic_tracker_file(std::string(4, '\0')), unic},
        {"UnicOtherSignature", test::unic_tracker_file("UNIX"), kStandard},
        {"UnicBadTitle", with(unic_mk, 5, "\x1F"), kStandard},
        {"UnicFinetune", with_byte(unic_mk, header(0) + 24, 1), kStandard},
        {"UnicVolume64", unic_mk, unic},
        {"UnicVolume65", with_byte(unic_mk, header(0) + 25, 65), kStandard},
        {"UnicNameNumber8", with_16(unic_mk, header(0) + 20, 8), unic},
        {"UnicNameNumber9", with_16(unic_mk, header(0) + 20, 9), kStandard},
        {"UnicNameNumberMinus42", with_16(unic_mk, header(0) + 20, 0x10000 - 42), unic},
        {"UnicNameNumberMinus43", with_16(unic_mk, header(0) + 20, 0x10000 - 43), kStandard},
        {"UnicEmptySampleWithANumber", with_16(unic_mk, header(3) + 20, 1), kStandard},
        {"UnicLoopBeyondTheSample", with_16(unic_mk, header(0) + 26, 128), kStandard},
        {"UnicSamples256Bytes", unic_words(128), unic},
        {"UnicSamples254Bytes", unic_words(127), kStandard},
        {"UnicShortOfItsSamples", cut(unic_mk, unic_mk.size() - 1), kStandard},
        {"UnicSongLength0", with_byte(unic_mk, 950, 0), kStandard},
        {"UnicSongLength127", with_byte(unic_mk, 950, 127), unic},
        {"UnicSongLength128", with_byte(unic_mk, 950, 128), kStandard},
        {"UnicEntryRightAfterTheSong", with_byte(longer(unic_mk, 768), 952 + 2, 1), unic},
        {"UnicEntryLaterAfterTheSong", with_byte(longer(unic_mk, 768), 952 + 3, 1), kStandard},
        {"UnicNote36", with_byte(unic_mk, unic_cells + 3, 0x24), unic},
        {"UnicNote37", with_byte(unic_mk, unic_cells + 3, 0x25), kStandard},
        {"UnicHighByte", with_byte(unic_mk, unic_cells + 3, 0x80), kStandard},
        {"UnicFifteenNotes", with_byte(unic_mk, unic_cells, 0), kStandard},
        {"UnicNoSample",
         [&] {
             Bytes file = unic_mk;
             // Starts at the second byte of the first cell and steps by three, so it visits that
             // byte in all 256 cells. It holds the low sample bits, and clearing it leaves notes
             // that no sample plays.
             for (std::size_t cell = unic_cells + 1; cell < unic_cells + 768; cell += 3) {
                 file[cell] = 0;
             }
             return file;
         }(),
         kStandard},
        {"UnicSampleAboveTheLast", with_byte(unic_mk, unic_cells + 1, 0x20), kStandard},
        {"UnicBreakToRow127", with(unic_mk, unic_cells + 6, std::string("\0\x0B\x7F", 3)), unic},
        {"UnicBreakToRow128", with(unic_mk, unic_cells + 6, std::string("\0\x0B\x80", 3)),
         kStandard},
        {"UnicVolume80", with(unic_mk, unic_cells + 6, std::string("\0\x0C\x50", 3)), unic},
        {"UnicVolume81", with(unic_mk, unic_cells + 6, std::string("\0\x0C\x51", 3)), kStandard},
        {"UnicPatternBreak64", with(unic_mk, unic_cells + 6, std::string("\0\x0D\x40", 3)), unic},
        {"UnicPatternBreak65", with(unic_mk, unic_cells + 6, std::string("\0\x0D\x41", 3)),
         kStandard},

        {"NoiseRunner", runner, noiserunner},
        {"NoiseRunnerWithoutMK", with(runner, 1080, "M!K!"), kStandard},
        {"NoiseRunnerVolume65", with_16(runner, 0, 65), kStandard},
        {"NoiseRunnerOddAddress", with(runner, 2, std::string("\0\0\0\x01", 4)), kStandard},
        {"NoiseRunnerFinetuneMinus72", with_16(runner, 14, 0x10000 - 72), noiserunner},
        {"NoiseRunnerFinetuneMinus73", with_16(runner, 14, 0x10000 - 73), kStandard},
        {"NoiseRunnerFinetuneMinus1080", with_16(runner, 14, 0x10000 - 1080), noiserunner},
        {"NoiseRunnerFinetuneMinus1152", with_16(runner, 14, 0x10000 - 1152), kStandard},
        {"NoiseRunner31Words", cut(with_16(runner, 6, 31), runner.size() - 2), kStandard},
        {"NoiseRunnerEmptySampleNotLooped", with_16(runner, 16 * 3 + 12, 0), kStandard},
        {"NoiseRunnerLoopPastItsEnd", with_16(runner, 12, 33), kStandard},
        {"NoiseRunnerShortOfItsSamples", cut(runner, runner.size() - 1), kStandard},
        {"NoiseRunnerSongLength0", with_byte(runner, 950, 0), kStandard},
        {"NoiseRunnerEntryAfterTheSong", with_byte(runner, 952 + 1, 1), kStandard},
        {"NoiseRunnerCellByte2Is72", with_byte(runner, 1084 + 2, 72), noiserunner},
        {"NoiseRunnerCellByte2Is74", with_byte(runner, 1084 + 2, 74), kStandard},
        {"NoiseRunnerCellByte2Odd", with_byte(runner, 1084 + 2, 9), kStandard},
        {"NoiseRunnerCellByte0", with_byte(runner, 1084, 0x01), kStandard},
        {"NoiseRunnerCellByte3", with_byte(runner, 1084 + 3, 0x09), kStandard},

        {"ChipTracker", chip, chiptracker},
        {"ChipTrackerOddByte", with_byte(chip, 1984, 0x31), kStandard},
        {"ChipTrackerNoteBelow", with_byte(chip, 1984, 0x16), kStandard},
        {"ChipTrackerNote9E", with_byte(chip, 1984, 0x9E), chiptracker},
        {"ChipTrackerNoteA0", with_byte(chip, 1984, 0xA0), kStandard},
        {"ChipTrackerByte2Is15", with_byte(chip, 1984 + 2, 0x0F), chiptracker},
        {"ChipTrackerByte2Is16", with_byte(chip, 1984 + 2, 0x10), kStandard},
        {"ChipTrackerShortOfATrack", cut(chip, chip.size() - 1), kStandard},
        // No position names a track: the file need not reach where the tracks start.
        {"ChipTrackerNoPositionsShortOfTheTracks", cut(with_byte(chip, 956, 0), 1982), chiptracker},
        {"ChipTracker128Positions", longer(with_byte(chip, 956, 128), 0), chiptracker},
        {"ChipTracker129Positions", with_byte(chip, 956, 129), kStandard},
        {"ChipTrackerRestart127", with_byte(chip, 957, 127), chiptracker},
        {"ChipTrackerRestart128", with_byte(chip, 957, 128), kStandard},
        // A synth sample's waveform moves the tracks back by 64 bytes each:
        // waveforms 0 and 1 before them, and the same tracks after.
        {"ChipTrackerWaveformsBeforeTheTracks",
         [&] {
             // Sets the waveform number of sample 4 to 1, which means that two waveforms, 0 and 1,
             // come before the tracks.
             Bytes file = with_byte(chip, 22 + 30 * 4 + 5, 1);
             // Two waveforms of 64 bytes make 128, moving the tracks from 1984 to 2112. The filler
             // 0x55 is odd and so is no valid note, which means the file is recognised only if the
             // tracks are looked for at their new place.
             file.insert(file.begin() + 1984, 128, 0x55);
             return file;
         }(),
         chiptracker},
        {"ChipTrackerWaveform1", with_byte(with_byte(chip, 22 + 30 * 4 + 5, 1), 1984, 0x31),
         kStandard},
        {"ChipTrackerWaveformMinus1", with_byte(chip, 22 + 30 * 4 + 5, 0xFF), chiptracker},

        {"ImagesMusicSystem", images, ims},
        {"ImagesMusicSystemBadTitle", with(images, 3, "\x80"), kStandard},
        {"ImagesMusicSystemFinetune", with_byte(images, header(0) + 24, 1), kStandard},
        {"ImagesMusicSystemLoopStart", with_16(images, header(0) + 26, 201), kStandard},
        {"ImagesMusicSystemSongLength0", with_byte(images, 950, 0), kStandard},
        {"ImagesMusicSystemRestartPastTheSong", with_byte(images, 951, 2), kStandard},
        {"ImagesMusicSystemOddEnd", with_byte(images, 1083, 0x3D), kStandard},
        {"ImagesMusicSystemEntryPastThePatterns", with_byte(images, 952 + 9, 1), kStandard},
        {"ImagesMusicSystemShort", cut(images, 1084 + 767), kStandard},
        {"ImagesMusicSystemNote47", with_byte(images, 1084, 47), ims},
        {"ImagesMusicSystemNote48", with_byte(images, 1084, 48), kStandard},
        {"ImagesMusicSystemNoNote", with_byte(images, 1084, 63), ims},
        {"ImagesMusicSystemSample32", with_byte(images, 1084, 0x80), kStandard},
    };
}

std::vector<IdentifyCase> identify_cases() {
    // Just long enough for a four-byte magic at 1464. All-zero sample headers break no rule, so
    // the blank file reads as a standard module and each case below can spoil one thing in it. The
    // cut header case ends at byte 134, the finetune of sample 3: that value is bad, but the
    // header is incomplete and does not count.
    const Bytes blank(1468, 0);
    std::vector<IdentifyCase> cases = {
        {"NoSignature", blank, kStandard},
        {"MTMOtherVersionByte", with(blank, 0, "MTM\x11"), kStandard},
        {"GzipOfTwoBytes", Bytes{0x1F, 0x8B}, refused("a gzip file")},
        {"ThirtyOneSamplesJunkSignature", thirty_one_samples_without_signature(), kStandard},
        // The sample-header rule, for files without a signature.
        {"FinetuneByteAbove15", with_byte(blank, header(30) + 24, 0x10), kRefused},
        {"FinetuneByte15Volume64",
         with_byte(with_byte(blank, header(30) + 24, 0x0F), header(30) + 25, 64), kStandard},
        {"BadHeaderCutBeforeItsVolume", with_byte(Bytes(header(3) + 25, 0), header(3) + 24, 0xFF),
         kStandard},
        {"TextFile", text_file(), kRefused},
        {"JunkFile", junk_file(), kRefused},
    };
    // The list holds pointers to functions of one type, so a new group needs the same signature
    // and a place in this list for its cases to run.
    for (auto* group : {signature_and_wrapper_cases, soundtracker_cases, other_tracker_cases}) {
        // Stored first because the begin and end passed to the insertion must belong to the same
        // vector, and two calls would build two.
        const std::vector<IdentifyCase> more = group();
        cases.insert(cases.end(), more.begin(), more.end());
    }
    // Packed files are refused first of all, the others only without a
    // signature.
    for (const test::ForeignMagic& magic : test::foreign_magics()) {
        // The file grows if a magic reaches past its end, so the offset may lie beyond the blank's
        // length.
        Bytes file = with(blank, magic.offset, magic.bytes);
        // The reading stores the pointer and not the text, so the magic's description must stay
        // alive until the tests have run, long after this loop.
        cases.push_back({magic.format, file, refused(magic.what.c_str())});
        // Each magic is tried a second time with a valid signature added. A packer's magic must
        // still win, because the bytes behind it are compressed; for the other formats the
        // signature wins and the file is a standard MOD.
        cases.push_back({magic.format + "WithSignature", with(file, 1080, "M.K."),
                         magic.packed ? refused(magic.what.c_str()) : kStandard});
    }
    return cases;
}

// ValuesIn copies the cases, so the temporary vector may go away. The generator names each test
// after its case, which lets one be selected by name and keeps names stable when rows are added.
// Duplicate names or characters other than letters, digits and underscores make GoogleTest stop at
// registration.
INSTANTIATE_TEST_SUITE_P(Files, IdentifyModuleTest, ::testing::ValuesIn(identify_cases()),
                         [](const auto& test_case) { return test_case.param.name; });

}  // namespace
}  // namespace zrvn
