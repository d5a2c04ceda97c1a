// What only The Player 5.0a, 6.0a and 6.1a have, beyond what every packed
// format's fixture is tested for in packed_mod_test.cpp: the packer's
// counted rows, references back and shared samples, its delta-coded
// sample data, and the way libxmp 4.5.0 reads the rows a track's counts
// carry past its end, the breaks that end the later channels, 6.1a's
// repeated slides, and the damage each version finds.
#include <gtest/gtest.h>
#if defined(ZRVN_HAVE_XMP)
#include <xmp.h>

#include "libxmp_load.hpp"
#endif

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include "conversion_check.hpp"
#include "packed_probes.hpp"
#endif
#include "formats/identification.hpp"
#include "packed_mod_writers.hpp"
#include "test_support.hpp"
#include "texts/message_texts.hpp"
#include "the_player_writers.hpp"

namespace zrvn::test {
namespace {

const char* read_as(ThePlayerRelease release) {
    return release == ThePlayerRelease::k50a   ? kIsThePlayer50a
           : release == ThePlayerRelease::k60a ? kIsThePlayer60a
                                               : kIsThePlayer61a;
}

Bytes rebuilt_of(const Bytes& file) {
    const RebuiltFile rebuilt = rebuild_file(file);
    EXPECT_EQ(rebuilt.refusal, "");
    return rebuilt.module;
}

void copy_cell(Bytes& mod, int from_pattern, int from_row, int to_pattern, int to_row,
               int channel) {
    const auto at = [](int pattern, int row, int ch) {
        return static_cast<long>(kModPatternData + 1024 * static_cast<std::size_t>(pattern) +
                                 16 * static_cast<std::size_t>(row) +
                                 4 * static_cast<std::size_t>(ch));
    };
    std::copy_n(mod.begin() + at(from_pattern, from_row, channel), 4,
                mod.begin() + at(to_pattern, to_row, channel));
}

// A MOD the packer compresses every way: pattern 1's first channel is
// pattern 0's but for its last row (referred back, not shared), pattern
// 2's second channel one cell held for 20 rows (repeated), its third a
// few notes among empty rows (skipped), and sample 2 the same as sample 1
// (stored once).
Bytes module_to_compress() {
    Bytes mod = module_to_rebuild(3);
    for (int row = 0; row < 63; ++row) {
        copy_cell(mod, 0, row, 1, row, 0);
    }
    for (int row = 1; row < 21; ++row) {
        copy_cell(mod, 2, 0, 2, row, 1);
    }
    for (int row = 0; row < 64; ++row) {
        if (row % 9 != 0) {
            std::fill_n(mod.begin() + static_cast<long>(kModPatternData + std::size_t{2048} +
                                                        16 * static_cast<std::size_t>(row) + 8),
                        4, 0);
        }
    }
    const std::size_t samples = mod.size() - std::size_t{248};  // 31 samples of 8 bytes
    std::copy_n(mod.begin() + static_cast<long>(samples), 8,
                mod.begin() + static_cast<long>(samples + 8));
    return mod;
}

struct PackingCase {
    const char* name;
    ThePlayerRelease release;
    ThePlayerOptions options;
};

inline void PrintTo(const PackingCase& test, std::ostream* out) {
    *out << test.name;
}

class ThePlayerPackingTest : public ::testing::TestWithParam<PackingCase> {};

// Packed with or without the packer's compression and delta samples, the
// file is told as its release and rebuilds every byte of the MOD past the
// names; the compressed one is the smaller.
TEST_P(ThePlayerPackingTest, RebuildsTheModPackedEachWay) {
    const Bytes mod = module_to_compress();
    const Bytes packed = pack_the_player(mod, GetParam().release, GetParam().options);
    const ModuleIdentity identity = identify_file(view_of(packed));
    ASSERT_FALSE(identity.refused()) << identity.refusal;
    EXPECT_EQ(identity.entry->read_as, std::string(read_as(GetParam().release)));
    const Bytes rebuilt = rebuilt_of(packed);
    ASSERT_EQ(rebuilt.size(), mod.size());
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const auto fields = static_cast<long>(20 + 30 * sample + 22);
        EXPECT_TRUE(
            std::equal(mod.begin() + fields, mod.begin() + fields + 8, rebuilt.begin() + fields))
            << "sample " << sample + 1;
    }
    EXPECT_TRUE(std::equal(mod.begin() + 950, mod.end(), rebuilt.begin() + 950));
    ThePlayerOptions plain = GetParam().options;
    plain.compress = false;
    if (GetParam().options.compress) {
        EXPECT_LT(packed.size() + 400, pack_the_player(mod, GetParam().release, plain).size());
    }
#if !defined(_WIN32)
    EXPECT_EQ(check_conversion(packed.data(), packed.size()), "");
#endif
}

// libxmp decodes the same sample data: its 6.1a sums the differences from
// 0 after the first byte, its 5.0a and 6.0a from the first byte on.
TEST_P(ThePlayerPackingTest, LibxmpDecodesTheSameSampleData) {
#if defined(ZRVN_HAVE_XMP)
    const Bytes mod = module_to_compress();
    Bytes packed = pack_the_player(mod, GetParam().release, GetParam().options);
    const std::unique_ptr<char, void (*)(char*)> context(xmp_create_context(),
                                                         [](char* c) { xmp_free_context(c); });
    ASSERT_EQ(load_with_libxmp(context.get(), packed.data(), static_cast<long>(packed.size())), 0);
    xmp_module_info info{};
    xmp_get_module_info(context.get(), &info);
    const Bytes data = sample_data_of(mod);
    for (int sample = 0; sample < 31; ++sample) {
        const xmp_sample& xs = info.mod->xxs[sample];
        ASSERT_EQ(xs.len, 8) << "sample " << sample + 1;
        EXPECT_TRUE(std::equal(data.begin() + 8L * sample, data.begin() + 8L * sample + 8, xs.data))
            << "sample " << sample + 1;
    }
#else
    GTEST_SKIP() << "libxmp not found (Debian: libxmp-dev)";
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Releases, ThePlayerPackingTest,
    ::testing::Values(PackingCase{"FiveCompressedDelta", ThePlayerRelease::k50a, {true, true}},
                      PackingCase{"FivePlain", ThePlayerRelease::k50a, {false, false}},
                      PackingCase{"SixCompressedDelta", ThePlayerRelease::k60a, {true, true}},
                      PackingCase{"SixCompressedRaw", ThePlayerRelease::k60a, {false, true}},
                      PackingCase{"SixPlainDelta", ThePlayerRelease::k60a, {true, false}},
                      PackingCase{"SixOneCompressedDelta", ThePlayerRelease::k61a, {true, true}},
                      PackingCase{"SixOnePlain", ThePlayerRelease::k61a, {false, false}}),
    [](const ::testing::TestParamInfo<PackingCase>& param) { return param.param.name; });

// A file of one pattern and one sample of 1100 words (libxmp reads no
// ProWizard file below 2 KiB), with these four tracks' bytes, the song
// naming pattern 0.
struct HandMade {
    std::uint8_t samples_byte = 1;
    unsigned sample_words = 1100;
    std::vector<Bytes> tracks;
    // The first sample's length, whose data ends the file.
    unsigned first_sample_words = 1100;
};

Bytes hand_made_file(const HandMade& made) {
    Bytes track_data;
    Bytes offsets;
    for (const Bytes& track : made.tracks) {
        append_16(offsets, static_cast<unsigned>(track_data.size()));
        track_data.insert(track_data.end(), track.begin(), track.end());
    }
    Bytes file;
    const std::size_t samples = made.samples_byte & 0x3FU;
    append_16(file, static_cast<unsigned>(4 + 6 * samples + 8 + 2 + track_data.size()));
    file.push_back(1);
    file.push_back(made.samples_byte);
    for (std::size_t sample = 0; sample < samples; ++sample) {
        append_16(file, sample == 0 ? made.first_sample_words : made.sample_words);
        file.insert(file.end(), {0, 64, 0xFF, 0xFF});
    }
    file.insert(file.end(), offsets.begin(), offsets.end());
    file.insert(file.end(), {0, 0xFF});
    file.insert(file.end(), track_data.begin(), track_data.end());
    for (std::size_t at = 0; at < 2 * std::size_t{made.first_sample_words}; ++at) {
        file.push_back(static_cast<std::uint8_t>(at * 7));
    }
    return file;
}

// The rebuilt MOD's cell of row `row`, channel `channel` (1-4), as bytes.
std::vector<int> cell_of(const Bytes& rebuilt, int row, int channel) {
    const std::size_t at = kModPatternData + 16 * static_cast<std::size_t>(row) +
                           4 * static_cast<std::size_t>(channel - 1);
    return {rebuilt[at], rebuilt[at + 1], rebuilt[at + 2], rebuilt[at + 3]};
}

struct RowsCase {
    const char* name;
    const char* read_as;
    HandMade made;
    int row;
    int channel;
    std::vector<int> cell;
};

inline void PrintTo(const RowsCase& test, std::ostream* out) {
    *out << test.name;
}

class ThePlayerRowsTest : public ::testing::TestWithParam<RowsCase> {};

// How libxmp 4.5.0 reads a track's rows, read the same here: the cell
// named holds what it does, and the oracle (with libxmp's own reading)
// agrees on the whole file.
TEST_P(ThePlayerRowsTest, ReadsTheRowsAsLibxmp) {
    const Bytes file = hand_made_file(GetParam().made);
    const ModuleIdentity identity = identify_file(view_of(file));
    ASSERT_FALSE(identity.refused()) << identity.refusal;
    EXPECT_EQ(identity.entry->read_as, std::string(GetParam().read_as));
    const Bytes rebuilt = rebuilt_of(file);
    ASSERT_GE(rebuilt.size(), kModPatternData + 1024);
    EXPECT_EQ(cell_of(rebuilt, GetParam().row, GetParam().channel), GetParam().cell);
#if !defined(_WIN32)
    EXPECT_EQ(check_conversion(file.data(), file.size()), "");
#endif
}

// 6.1a's tracks below start with 0x7F, an empty row, which 5.0a's and
// 6.0a's probes take for no note: they are told as 6.1a.
const Bytes kEmptyNarrowTrack = {0x7F, 0xFF, 0x3E};
const Bytes kEmptyWideTrack = {0xFF, 0x00, 0x00, 0x3F};

// A 5.0a track of `rows` notes of sample 1, each with its row for the
// parameter, then `more`.
Bytes wide_rows_then(std::size_t rows, const Bytes& more) {
    Bytes track;
    for (std::size_t row = 0; row < rows; ++row) {
        track.insert(track.end(), {0x02, 0x10, static_cast<std::uint8_t>(row)});
    }
    track.insert(track.end(), more.begin(), more.end());
    return track;
}

// A 6.1a track of `rows` notes of sample 1 without a command, note index
// 1, 2, 3, 1 and so on, then `more`.
Bytes narrow_rows_then(std::size_t rows, const Bytes& more) {
    Bytes track;
    for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t index = 1 + row % 3;
        track.insert(track.end(), {static_cast<std::uint8_t>(0x70 | (index >> 3)),
                                   static_cast<std::uint8_t>(((index & 7) << 5) | 1)});
    }
    track.insert(track.end(), more.begin(), more.end());
    return track;
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, ThePlayerRowsTest,
    ::testing::Values(
        // 6.1a's references: three events ending at row 63 (rows 61 to 63
        // are rows 0 to 2 again, index 3 last), three passing it (row 63
        // is row 1 again, index 2), and three through an empty row and a
        // command alone, at row 3.
        RowsCase{"NarrowReferenceEndingAtRow63",
                 kIsThePlayer61a,
                 {1,
                  1100,
                  {narrow_rows_then(61, {0xFF, 0x42, 61 * 2 + 3}), kEmptyNarrowTrack,
                   kEmptyNarrowTrack, kEmptyNarrowTrack}},
                 63,
                 1,
                 {0x02, 0xFA, 0x10, 0x00}},
        RowsCase{"NarrowReferencePastRow63",
                 kIsThePlayer61a,
                 {1,
                  1100,
                  {narrow_rows_then(62, {0xFF, 0x42, 62 * 2 + 3}), kEmptyNarrowTrack,
                   kEmptyNarrowTrack, kEmptyNarrowTrack}},
                 63,
                 1,
                 {0x03, 0x28, 0x10, 0x00}},
        RowsCase{"NarrowReferenceThroughAnEmptyRow",
                 kIsThePlayer61a,
                 {1,
                  1100,
                  {{0x70, 0x21, 0x7F, 0x70, 0x61, 0xFF, 0x42, 8, 0xFF, 0x39},
                   kEmptyNarrowTrack,
                   kEmptyNarrowTrack,
                   kEmptyNarrowTrack}},
                 5,
                 1,
                 {0x02, 0xFA, 0x10, 0x00}},
        RowsCase{"NarrowReferenceThroughACommand",
                 kIsThePlayer61a,
                 {1,
                  1100,
                  {{0x70, 0x21, 0x6C, 0x20, 0x70, 0x61, 0xFF, 0x42, 9, 0xFF, 0x39},
                   kEmptyNarrowTrack,
                   kEmptyNarrowTrack,
                   kEmptyNarrowTrack}},
                 4,
                 1,
                 {0x00, 0x00, 0x0C, 0x20}},
        // A reference whose three events end at row 63: rows 61 to 63 are
        // rows 0 to 2 again.
        RowsCase{"ReferenceEndingAtRow63",
                 kIsThePlayer50a,
                 {1,
                  1100,
                  {wide_rows_then(61, {0x80, 0x02, 0x00, 61 * 3 + 4}), kEmptyWideTrack,
                   kEmptyWideTrack, kEmptyWideTrack}},
                 63,
                 1,
                 {0x03, 0x58, 0x10, 0x02}},
        // One whose three events pass row 63: rows 62 and 63 are rows 0
        // and 1 again.
        RowsCase{"ReferencePastRow63",
                 kIsThePlayer50a,
                 {1,
                  1100,
                  {wide_rows_then(62, {0x80, 0x02, 0x00, 62 * 3 + 4}), kEmptyWideTrack,
                   kEmptyWideTrack, kEmptyWideTrack}},
                 63,
                 1,
                 {0x03, 0x58, 0x10, 0x01}},
        // A reference at row 4 to a note, a note with an empty row and a
        // note: the last lands on row 7.
        RowsCase{"ReferenceThroughACountedEvent",
                 kIsThePlayer50a,
                 {1,
                  1100,
                  {{0x02, 0x10, 0x00, 0xFD, 0x10, 0x01, 0x01, 0x02, 0x10, 0x03, 0x80, 0x02, 0x00,
                    14, 0xFD, 0x10, 0x08, 0x3F},
                   kEmptyWideTrack,
                   kEmptyWideTrack,
                   kEmptyWideTrack}},
                 7,
                 1,
                 {0x03, 0x58, 0x10, 0x03}},
        // A break (D) at row 2 of channel 1 ends channel 2's track there:
        // its row 3 stays empty.
        RowsCase{"BreakEndsTheLaterChannels",
                 kIsThePlayer50a,
                 {1,
                  1100,
                  {{0x02, 0x10, 0x00, 0x02, 0x10, 0x00, 0x02, 0x1D, 0x00},
                   {0x02, 0x10, 0x00, 0x02, 0x10, 0x00, 0x02, 0x10, 0x00, 0x02, 0x10, 0x00},
                   kEmptyWideTrack,
                   kEmptyWideTrack}},
                 3,
                 2,
                 {0, 0, 0, 0}},
        // A note index past the row is no note in 5.0a and 6.0a: the
        // sample's bit 4 stays. Note byte 0x4B, stored as 0xFF - 0x4B,
        // names index 37 and sample 16 + 1.
        RowsCase{"NotePastTheRowIsNone",
                 kIsThePlayer50a,
                 {1,
                  1100,
                  {{0xB4, 0x10, 0x00, 0x3F}, kEmptyWideTrack, kEmptyWideTrack, kEmptyWideTrack}},
                 0,
                 1,
                 {0x10, 0, 0x10, 0}},
        // A repeat of 6.1a that runs past row 63 carries on into the next
        // track: five rows from row 62 fill channel 2's rows 0 to 3,
        // which its track skips.
        RowsCase{"RepeatPastRow63FillsTheNextTrack",
                 kIsThePlayer61a,
                 {1,
                  1100,
                  {{0x7F, 0xFF, 0x3C, 0x82, 0x10, 0x00, 0x85},
                   kEmptyNarrowTrack,
                   kEmptyNarrowTrack,
                   kEmptyNarrowTrack}},
                 2,
                 2,
                 {0x03, 0x58, 0x10, 0x00}},
        // 6.1a converts a repeated slide's parameter again each row: A80,
        // stored 0xF8, is A80 on its row and A00 on the next.
        RowsCase{"RepeatedSlideIsConvertedAgain",
                 kIsThePlayer61a,
                 {1,
                  1100,
                  {{0x7F, 0x82, 0x1A, 0xF8, 0x81, 0xFF, 0x3C},
                   kEmptyNarrowTrack,
                   kEmptyNarrowTrack,
                   kEmptyNarrowTrack}},
                 2,
                 1,
                 {0x03, 0x58, 0x1A, 0x00}}),
    [](const ::testing::TestParamInfo<RowsCase>& param) { return param.param.name; });

// The last track of a file whose probe runs five events a step where the
// processor allows, then one by one in the last 15 bytes: `events` plain
// events of sample 1, one of them, at `at`, replaced by `odd`.
struct EventsCase {
    const char* name;
    std::size_t events;
    std::size_t at;
    Bytes odd;
    bool told;  // as libxmp's test finds it: 5.0a (and 6.0a) or neither
};

inline void PrintTo(const EventsCase& test, std::ostream* out) {
    *out << test.name;
}

Bytes events_track(const EventsCase& test) {
    Bytes track;
    for (std::size_t event = 0; event < test.events; ++event) {
        const Bytes plain = {0x02, 0x10, 0x00};
        const Bytes& bytes = event == test.at ? test.odd : plain;
        track.insert(track.end(), bytes.begin(), bytes.end());
    }
    return track;
}

class ThePlayerEventsTest : public ::testing::TestWithParam<EventsCase> {};

// Wherever an event falls in a step of the probe's, or past the last
// whole step, the probe decides as libxmp's test (the oracle's copy of
// it) does: a note byte to 0x49 and a sample number to the file's last
// pass, a first byte from 0x80 up opens four bytes whatever follows.
TEST_P(ThePlayerEventsTest, ProbeDecidesAsLibxmp) {
    const EventsCase& test = GetParam();
    const Bytes file = hand_made_file(
        {1, 1100, {kEmptyWideTrack, kEmptyWideTrack, kEmptyWideTrack, events_track(test)}});
    const ModuleIdentity identity = identify_file(view_of(file));
    const std::string told =
        identity.refused() ? identity.refusal : std::string(identity.entry->read_as);
    if (test.told) {
        EXPECT_EQ(told, std::string(kIsThePlayer50a));
    } else {
        EXPECT_EQ(told.find(kIsThePlayer50a), std::string::npos) << told;
        EXPECT_EQ(told.find(kIsThePlayer60a), std::string::npos) << told;
    }
#if !defined(_WIN32)
    EXPECT_EQ(is_the_player50a(file.data(), file.size()), test.told);
    EXPECT_EQ(is_the_player60a(file.data(), file.size()), test.told);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Events, ThePlayerEventsTest,
    ::testing::Values(
        EventsCase{"AllPlain", 22, 22, {}, true},
        // A sample past the file's one, in each lane of the first step past
        // the empty tracks, the first of the next, and the last event,
        // read one by one.
        EventsCase{"SampleTwoInLane0", 22, 0, {0x02, 0x20, 0x00}, false},
        EventsCase{"SampleTwoInLane1", 22, 1, {0x02, 0x20, 0x00}, false},
        EventsCase{"SampleTwoInLane2", 22, 2, {0x02, 0x20, 0x00}, false},
        EventsCase{"SampleTwoInLane3", 22, 3, {0x02, 0x20, 0x00}, false},
        EventsCase{"SampleTwoInLane4", 22, 4, {0x02, 0x20, 0x00}, false},
        EventsCase{"SampleTwoInNextStep", 22, 5, {0x02, 0x20, 0x00}, false},
        EventsCase{"SampleTwoLast", 22, 21, {0x02, 0x20, 0x00}, false},
        // The first byte's bit 0 is the sample's bit 4: sample 16.
        EventsCase{"SampleSixteen", 22, 3, {0x03, 0x00, 0x00}, false},
        // The second byte's low half is the command: sample 1 still.
        EventsCase{"SampleOneWithCommandF", 22, 3, {0x02, 0x1F, 0xFF}, true},
        EventsCase{"HighestNote", 22, 2, {0x48, 0x10, 0x00}, true},
        EventsCase{"NotePastTheHighest", 22, 2, {0x4A, 0x10, 0x00}, false},
        EventsCase{"NoteByte7F", 22, 4, {0x7F, 0x00, 0x00}, false},
        // Four bytes, their second untested; the events after them read
        // a byte further on, where a bad one is still found.
        EventsCase{"CountedWithHighSecond", 22, 1, {0x81, 0xF0, 0xFF, 0x00}, true},
        EventsCase{"CountedThenBad", 22, 2, {0x81, 0xF0, 0xFF, 0x00, 0x02, 0x20, 0x00}, false},
        EventsCase{"ReferenceThenBad", 22, 4, {0x80, 0x01, 0x00, 0x00, 0x4B, 0x10, 0x00}, false}),
    [](const ::testing::TestParamInfo<EventsCase>& param) { return param.param.name; });

// 6.1a's probe reads 32 bytes a step where the processor allows and the
// last ones one by one: an event of each kind, good or bad, anywhere among
// notes of sample 1 (two bytes each) in the last track, behind an empty row
// or none (so that it falls on each byte of a step), is judged as libxmp's
// test (the oracle's copy of it) judges it.
TEST(ThePlayerNarrowProbeTest, JudgesEachEventWhereverItFalls) {
    struct Odd {
        const char* name;
        Bytes bytes;
        bool told;
    };
    const std::vector<Odd> odds = {
        {"NoteOfSampleTwo", {0x70, 0x22}, false},
        {"CountedNoteOfSampleTwo", {0xF0, 0x22, 0x00}, false},
        {"ThreeBytesOfSampleTwo", {0x02, 0x20, 0x00}, false},
        {"ThreeBytesOfSampleSeventeen", {0x03, 0x10, 0x00}, false},
        {"MarkerReadAsCountedNote", {0xFF, 0x82, 0x00}, false},
        {"MarkerReadAsCountedNoteOfSampleOne", {0xFF, 0x81, 0x00}, true},
        {"ThreeBytesOfSampleOne", {0x02, 0x1F, 0xFF}, true},
        {"CommandAloneWithAHighByte", {0x61, 0xFF}, true},
        {"EmptyRowBeforeAHighByte", {0x7F, 0x7F, 0xFF}, true},
        {"EmptyRows", {0xFF, 0x3F}, true},
        {"Reference", {0xFF, 0x40, 0x00}, true},
        {"FarReference", {0xFF, 0xC0, 0x00, 0x00}, true},
    };
    constexpr std::size_t kNotes = 40;
    for (const Odd& odd : odds) {
        for (std::size_t at = 0; at <= 2 * kNotes + 1; ++at) {
            // Past kNotes: the same places behind an empty row.
            const std::size_t note_at = at % (kNotes + 1);
            Bytes track;
            if (at > kNotes) {
                track.push_back(0x7F);
            }
            for (std::size_t note = 0; note < kNotes; ++note) {
                const Bytes plain = {0x70, 0x21};
                const Bytes& bytes = note == note_at ? odd.bytes : plain;
                track.insert(track.end(), bytes.begin(), bytes.end());
            }
            const Bytes file = hand_made_file(
                {1, 1100, {kEmptyNarrowTrack, kEmptyNarrowTrack, kEmptyNarrowTrack, track}});
            const ModuleIdentity identity = identify_file(view_of(file));
            const std::string told =
                identity.refused() ? identity.refusal : std::string(identity.entry->read_as);
            const bool expected = odd.told || note_at == kNotes;
            EXPECT_EQ(told.find(kIsThePlayer61a) != std::string::npos, expected)
                << odd.name << " at " << at << ": " << told;
#if !defined(_WIN32)
            EXPECT_EQ(is_the_player61a(file.data(), file.size()), expected)
                << odd.name << " at " << at;
#endif
        }
    }
}

// A track whose file holds 260 bytes from its start is read without a
// test of each byte, one nearer the end the careful way: the last track
// ends `room` bytes before the file does (the sample data follows it), and
// its cells are those of the same file with more sample data, which libxmp
// reads too; the cell named holds what it should. 6.1a: channel 3's repeat
// past row 63, where there is one, fills the last track's first rows,
// which that track's notes then overwrite but for the parameter. 5.0a: a
// reference at row 62 names four events, two of them past the row, which
// are read the careful way.
struct NearTheEndCase {
    const char* name;
    bool narrow;
    std::size_t room;
    bool spill;
    int row;
    std::vector<int> cell;
};

inline void PrintTo(const NearTheEndCase& test, std::ostream* out) {
    *out << test.name;
}

class ThePlayerNearTheEndTest : public ::testing::TestWithParam<NearTheEndCase> {};

// The sample data that follows the tracks near the file's end.
constexpr unsigned kNarrowSampleWords = 41;
constexpr unsigned kWideSampleWords = 36;

// 6.1a, rows 0 to 8: a note of three bytes, a note and a sample, a command
// alone, a note with two empty rows, a reference to the second and third
// events, an empty row; then notes of three bytes and of two to row 63, as
// many of three as make the track `room` less the sample data.
Bytes narrow_track_near_the_end(std::size_t room) {
    Bytes track = {0x02, 0x10, 0x00, 0x70, 0x41, 0x61, 0x05, 0x84, 0x10, 0x00, 0x02};
    const std::size_t referred = 3;  // the note and the sample's offset
    track.insert(track.end(), {0xFF, 0x41});
    track.push_back(static_cast<std::uint8_t>(track.size() + 1 - referred));
    track.push_back(0x7F);
    constexpr std::size_t kLaterRows = 64 - 9;
    const std::size_t threes =
        room - 2 * std::size_t{kNarrowSampleWords} - track.size() - 2 * kLaterRows;
    for (std::size_t row = 9; row < 64; ++row) {
        const Bytes three = {0x06, 0x1C, static_cast<std::uint8_t>(row)};
        const Bytes two = {0x70, 0x61};
        const Bytes& event = row - 9 < threes ? three : two;
        track.insert(track.end(), event.begin(), event.end());
    }
    return track;
}

// 5.0a, rows 0 to 6: two notes, a note with two empty rows, a reference to
// the first two; then notes to row 61, the last of them with a count of no
// empty rows (four bytes) as many as make the track `room` less the sample
// data, and at row 62 a reference to the four notes from row 7.
Bytes wide_track_near_the_end(std::size_t room) {
    Bytes track = {0x02, 0x10, 0x00, 0x04, 0x10, 0x00, 0xFD, 0x10, 0x00, 0x02, 0x80, 0x01};
    append_16(track, static_cast<unsigned>(track.size() + 2));
    const std::size_t row_7 = track.size();
    constexpr std::size_t kLaterRows = 62 - 7;
    const std::size_t counted =
        room - 2 * std::size_t{kWideSampleWords} - track.size() - 3 * kLaterRows - 4;
    for (std::size_t row = 7; row < 62; ++row) {
        const auto note = static_cast<std::uint8_t>(2 * (row % 30));
        const Bytes plain = {note, 0x1C, static_cast<std::uint8_t>(row)};
        const Bytes four = {static_cast<std::uint8_t>(0xFF - note), 0x1C,
                            static_cast<std::uint8_t>(row), 0x00};
        const Bytes& event = 62 - row <= counted ? four : plain;
        track.insert(track.end(), event.begin(), event.end());
    }
    track.insert(track.end(), {0x80, 0x03});
    append_16(track, static_cast<unsigned>(track.size() + 2 - row_7));
    return track;
}

TEST_P(ThePlayerNearTheEndTest, IsReadAsFarFromIt) {
    const NearTheEndCase& test = GetParam();
    const Bytes spilling = {0x7F, 0xFF, 0x3C, 0x82, 0x1C, 0x25, 0x85};
    const Bytes& empty = test.narrow ? kEmptyNarrowTrack : kEmptyWideTrack;
    HandMade made{
        1,
        1100,
        {empty, empty, test.spill ? spilling : empty,
         test.narrow ? narrow_track_near_the_end(test.room) : wide_track_near_the_end(test.room)},
        test.narrow ? kNarrowSampleWords : kWideSampleWords};
    ASSERT_EQ(made.tracks[3].size() + 2 * std::size_t{made.first_sample_words}, test.room);
    const Bytes near = hand_made_file(made);
    made.first_sample_words = 1100;
    const Bytes far = hand_made_file(made);
    EXPECT_EQ(identify_file(view_of(near)).entry->read_as,
              std::string(test.narrow ? kIsThePlayer61a : kIsThePlayer50a));
    const Bytes near_rebuilt = rebuilt_of(near);
    const Bytes far_rebuilt = rebuilt_of(far);
    ASSERT_GE(near_rebuilt.size(), kModPatternData + 1024);
    ASSERT_GE(far_rebuilt.size(), kModPatternData + 1024);
    EXPECT_TRUE(std::equal(near_rebuilt.begin() + kModPatternData,
                           near_rebuilt.begin() + kModPatternData + 1024,
                           far_rebuilt.begin() + kModPatternData));
    EXPECT_EQ(cell_of(near_rebuilt, test.row, 4), test.cell);
#if !defined(_WIN32)
    EXPECT_EQ(check_conversion(near.data(), near.size()), "");
#endif
}

// The narrow tracks' row 1: note index 2 and sample 1; the wide tracks'
// row 63: the second note referred to, row 8's (note index 8, C08).
INSTANTIATE_TEST_SUITE_P(
    Rooms, ThePlayerNearTheEndTest,
    ::testing::Values(
        NearTheEndCase{"Narrow258", true, 258, false, 1, {0x03, 0x28, 0x10, 0x00}},
        NearTheEndCase{"Narrow259", true, 259, false, 1, {0x03, 0x28, 0x10, 0x00}},
        NearTheEndCase{"Narrow260", true, 260, false, 1, {0x03, 0x28, 0x10, 0x00}},
        NearTheEndCase{"Narrow261", true, 261, false, 1, {0x03, 0x28, 0x10, 0x00}},
        NearTheEndCase{"Narrow259Spilled", true, 259, true, 1, {0x03, 0x28, 0x10, 0x25}},
        NearTheEndCase{"Narrow260Spilled", true, 260, true, 1, {0x03, 0x28, 0x10, 0x25}},
        NearTheEndCase{"Wide258", false, 258, false, 63, {0x02, 0x3A, 0x1C, 0x08}},
        NearTheEndCase{"Wide259", false, 259, false, 63, {0x02, 0x3A, 0x1C, 0x08}},
        NearTheEndCase{"Wide260", false, 260, false, 63, {0x02, 0x3A, 0x1C, 0x08}},
        NearTheEndCase{"Wide261", false, 261, false, 63, {0x02, 0x3A, 0x1C, 0x08}}),
    [](const ::testing::TestParamInfo<NearTheEndCase>& param) { return param.param.name; });

struct DamageCase {
    const char* name;
    const char* read_as;
    HandMade made;
};

inline void PrintTo(const DamageCase& test, std::ostream* out) {
    *out << test.name;
}

class ThePlayerDamageTest : public ::testing::TestWithParam<DamageCase> {};

// Each a file libxmp's depacker fails on: refused as damaged, and the
// oracle agrees.
TEST_P(ThePlayerDamageTest, IsRefusedAsDamaged) {
    const Bytes file = hand_made_file(GetParam().made);
    MemorySource source(view_of(file));
    ModuleFile module(source);
    EXPECT_EQ(module.identity().refusal,
              std::string(GetParam().read_as) + ", and its packed data is damaged");
#if !defined(_WIN32)
    EXPECT_EQ(check_conversion(file.data(), file.size()), "");
#endif
#if defined(ZRVN_HAVE_XMP)
    const std::unique_ptr<char, void (*)(char*)> context(xmp_create_context(),
                                                         [](char* c) { xmp_free_context(c); });
    Bytes copy = file;
    EXPECT_NE(load_with_libxmp(context.get(), copy.data(), static_cast<long>(copy.size())), 0);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Files, ThePlayerDamageTest,
    ::testing::Values(
        // 6.1a fails on a note index past the row (index 37 here).
        DamageCase{"NarrowNotePastTheRow",
                   kIsThePlayer61a,
                   {1,
                    1100,
                    {{0x7F, 0x4A, 0x10, 0x00, 0xFF, 0x3C},
                     kEmptyNarrowTrack,
                     kEmptyNarrowTrack,
                     kEmptyNarrowTrack}}},
        // A reference to before the file's start.
        DamageCase{"ReferenceBeforeTheStart",
                   kIsThePlayer50a,
                   {1,
                    1100,
                    {{0x80, 0x01, 0x7F, 0xFF}, kEmptyWideTrack, kEmptyWideTrack, kEmptyWideTrack}}},
        // Sample 2 shares itself: no data, which libxmp fails to read.
        DamageCase{
            "SampleSharingItself",
            kIsThePlayer50a,
            {2, 0xFFFE, {kEmptyWideTrack, kEmptyWideTrack, kEmptyWideTrack, kEmptyWideTrack}}},
        // 6.0a and 6.1a do not unpack packed samples (bit 6); 5.0a
        // ignores the bit, so these tracks are 6.1a's.
        DamageCase{"PackedSamples",
                   kIsThePlayer61a,
                   {0x41,
                    1100,
                    {kEmptyNarrowTrack, kEmptyNarrowTrack, kEmptyNarrowTrack, kEmptyNarrowTrack}}}),
    [](const ::testing::TestParamInfo<DamageCase>& param) { return param.param.name; });

}  // namespace
}  // namespace zrvn::test
