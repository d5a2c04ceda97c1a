// The page's conversion from the ranges the browser has read: which bytes
// a read is answered with and which it names as missing, and, driven as
// the page drives it, the command line's lines and image for every layout
// and every refused kind of file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "formats/module_conversion.hpp"
#include "layout_fixtures.hpp"
#include "packed_mod_writers.hpp"
#include "page_conversion.hpp"
#include "tell/cell_text.hpp"
#include "test_support.hpp"
#include "tracker_writers.hpp"

namespace zrvn::test {
namespace {

Bytes counting_bytes(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

void add_range(ReadRanges& ranges, const Bytes& file, std::size_t offset, std::size_t count) {
    std::copy_n(file.begin() + static_cast<long>(offset), count,
                ranges.add(static_cast<FileOffset>(offset), count));
}

Bytes as_bytes(const ModuleBytes& read) {
    return {read.data, read.data + read.size};
}

Bytes slice(const Bytes& file, std::size_t offset, std::size_t count) {
    return {file.begin() + static_cast<long>(offset),
            file.begin() + static_cast<long>(offset + count)};
}

TEST(ReadRangesTest, AnswersFromOneRangeOrFromAdjacentOnesJoined) {
    const Bytes file = counting_bytes(300);
    ReadRanges ranges(300);
    add_range(ranges, file, 100, 150);
    add_range(ranges, file, 0, 100);
    add_range(ranges, file, 250, 50);
    EXPECT_EQ(as_bytes(ranges.read(120, 30)), slice(file, 120, 30));
    EXPECT_EQ(as_bytes(ranges.read(90, 30)), slice(file, 90, 30));
    EXPECT_EQ(as_bytes(ranges.read(0, 300)), file);
    // A request past the end is answered as far as the file goes.
    EXPECT_EQ(as_bytes(ranges.read(280, 100)), slice(file, 280, 20));
    EXPECT_EQ(ranges.read(300, 4).size, 0U);
    EXPECT_EQ(ranges.missing().count, 0U);
}

TEST(ReadRangesTest, NamesTheFirstGapReadingAheadButNotIntoARangeOrPastTheEnd) {
    constexpr std::size_t kSize = 300000;
    const Bytes file = counting_bytes(kSize);
    ReadRanges ranges(kSize);
    add_range(ranges, file, 0, 100);
    add_range(ranges, file, 200000, 100);

    // Answered up to the gap, which is read from on, well ahead.
    EXPECT_EQ(as_bytes(ranges.read(50, 100)), slice(file, 50, 50));
    EXPECT_EQ(ranges.missing().offset, 100);
    EXPECT_EQ(ranges.missing().count, kReadAhead);
    // Only the first gap is named.
    ranges.read(250000, 10);
    EXPECT_EQ(ranges.missing().offset, 100);

    struct Case {
        FileOffset offset;
        std::size_t count;
        FileOffset missing_offset;
        std::size_t missing_count;
    };
    const Case cases[] = {
        {199990, 20, 199990, 10},            // up to the range that follows
        {250000, 10, 250000, 50000},         // up to the end of the file
        {100, 150000, 100, 150000},          // a request longer than the read-ahead
        {200050, 1000, 200100, kReadAhead},  // from where a range stops
    };
    for (const Case& c : cases) {
        ranges.forget_missing();
        ranges.read(c.offset, c.count);
        EXPECT_EQ(ranges.missing().offset, c.missing_offset) << c.offset;
        EXPECT_EQ(ranges.missing().count, c.missing_count) << c.offset;
    }
}

// A new conversion keeps, of the ranges the last one had, only the bytes it
// read, however its reads overlapped, and every range added since, whole.
TEST(ReadRangesTest, KeepsWhatTheLastConversionReadAndWhatCameSince) {
    const Bytes file = counting_bytes(1000);
    ReadRanges ranges(1000);
    add_range(ranges, file, 0, 600);
    ranges.begin_conversion();
    ranges.read(10, 20);
    ranges.read(10, 40);
    ranges.read(30, 40);
    ranges.read(500, 8);
    ranges.read(590, 20);  // past the range: bytes 600 on are missing
    ranges.end_conversion();
    add_range(ranges, file, 600, 400);
    ranges.begin_conversion();
    EXPECT_EQ(as_bytes(ranges.read(10, 60)), slice(file, 10, 60));
    EXPECT_EQ(as_bytes(ranges.read(500, 8)), slice(file, 500, 8));
    EXPECT_EQ(as_bytes(ranges.read(590, 410)), slice(file, 590, 410));
    EXPECT_EQ(ranges.missing().count, 0U);
    // Read by no conversion: let go.
    EXPECT_EQ(ranges.read(100, 10).size, 0U);
    EXPECT_EQ(ranges.missing().offset, 100);
}

// However many reads a conversion makes, in whatever order, overlapping,
// touching or apart, before the first or after the last, every byte of
// every one is kept for the next: reads past those noted apart join the
// spans before them, never drop one.
TEST(ReadRangesTest, KeepsEveryByteOfThousandsOfReads) {
    constexpr std::size_t kSize = 1 << 16;
    const Bytes file = counting_bytes(kSize);
    ReadRanges ranges(kSize);
    add_range(ranges, file, 0, kSize);
    ranges.begin_conversion();
    std::vector<std::pair<std::size_t, std::size_t>> reads;
    for (std::size_t i = 0; i < 3000; ++i) {
        // Offsets all over the file, now rising, now falling back.
        const std::size_t offset = (i * 7919 + (i % 3) * 40000) % (kSize - 64);
        const std::size_t count = 1 + (i * 13) % 40;
        reads.emplace_back(offset, count);
        ranges.read(static_cast<FileOffset>(offset), count);
    }
    ranges.read(0, 1);
    ranges.read(kSize - 1, 1);
    ranges.end_conversion();
    ranges.begin_conversion();
    reads.emplace_back(0, 1);
    reads.emplace_back(kSize - 1, 1);
    for (const auto& [offset, count] : reads) {
        ASSERT_EQ(as_bytes(ranges.read(static_cast<FileOffset>(offset), count)),
                  slice(file, offset, count))
            << offset;
    }
    EXPECT_EQ(ranges.missing().count, 0U);
}

std::string joined(const std::vector<PageLine>& lines, bool errors) {
    std::string text;
    for (const PageLine& line : lines) {
        if (line.error == errors) {
            text += line.text;
        }
    }
    return text;
}

// The file converted as the page converts it: nothing read at first, then
// each range the conversion names, until it has every byte it asked for.
PageConversion convert_as_the_page_does(const Bytes& file, int& reads, bool player_module = false) {
    ReadRanges ranges(static_cast<FileOffset>(file.size()));
    PageConversion result;
    for (reads = 0; !convert_for_page(page_names("song.mod"), ranges, result, player_module);
         ++reads) {
        const ReadRanges::Missing missing = ranges.missing();
        EXPECT_GT(missing.count, 0U);
        if (missing.count == 0 || reads > 100) {
            break;
        }
        add_range(ranges, file, static_cast<std::size_t>(missing.offset), missing.count);
    }
    return result;
}

class PageLayoutTest : public ::testing::TestWithParam<LayoutFixture> {};

TEST_P(PageLayoutTest, GivesTheCommandLinesLinesAndImage) {
    const LayoutFixture& fixture = GetParam();
    int reads = 0;
    const PageConversion page = convert_as_the_page_does(fixture.file(), reads);
    EXPECT_EQ(joined(page.lines, false), expected_console(fixture));
    EXPECT_EQ(joined(page.lines, true), expected_errors(fixture));
    ASSERT_TRUE(page.converted);
    EXPECT_EQ(Bytes(page.image.bytes.begin(), page.image.bytes.end()), expected_image(fixture));
    EXPECT_EQ(page.highest_pattern, fixture.highest);
    // Of a converted module, standard error tells only notices: how it was
    // unpacked and read, and the rest what the player will not get.
    for (const PageLine& line : page.lines) {
        EXPECT_EQ(line.notice, line.error) << line.text;
        const bool how_read = line.text.find(": unpacked from ") != std::string::npos ||
                              line.text.find(": read as ") != std::string::npos;
        EXPECT_EQ(line.loss, line.notice && !how_read) << line.text;
    }
    EXPECT_LE(reads, 3) << "a small module comes in one slice, a wrapped one in a few";
}

INSTANTIATE_TEST_SUITE_P(Layouts, PageLayoutTest, ::testing::ValuesIn(layout_fixtures()),
                         [](const auto& test_case) { return test_case.param.name; });

class PageRefusalTest : public ::testing::TestWithParam<ForeignFixture> {};

TEST_P(PageRefusalTest, SaysWhatTheFileIsAndMakesNoImage) {
    const ForeignFixture& fixture = GetParam();
    int reads = 0;
    const PageConversion page = convert_as_the_page_does(fixture.file, reads);
    EXPECT_EQ(joined(page.lines, false),
              names_printed("song.mod", "song.sav") + "song.mod is not a MOD module.\n");
    EXPECT_EQ(joined(page.lines, true), "zrvn: song.mod: " + fixture.what + "\n");
    EXPECT_EQ(std::count_if(page.lines.begin(), page.lines.end(),
                            [](const PageLine& line) { return line.notice; }),
              0)
        << "a refusal is an error, never a notice";
    EXPECT_FALSE(page.converted);
}

INSTANTIATE_TEST_SUITE_P(Foreign, PageRefusalTest, ::testing::ValuesIn(foreign_fixtures()),
                         [](const auto& test_case) { return test_case.param.name; });

bool same_grid_cell(const GridCell& one, const GridCell& other) {
    return one.note == other.note && one.sample == other.sample && one.lost == other.lost &&
           one.command == other.command && one.period == other.period &&
           one.parameter == other.parameter;
}

// A MOD packed into a packer's format shows on the page as the MOD it was
// packed from: the same lines after the "read as" one, the same image,
// grid, song and player module; a damaged one is refused with its line.
class PagePackedTest : public ::testing::TestWithParam<PackedFormat> {};

TEST_P(PagePackedTest, ShowsTheModItWasPackedFrom) {
    const Bytes mod = module_to_rebuild(15, GetParam().cells);
    const Bytes packed = GetParam().pack(mod);
    int reads = 0;
    const PageConversion from_mod = convert_as_the_page_does(mod, reads, true);
    const PageConversion page = convert_as_the_page_does(packed, reads, true);
    ASSERT_TRUE(page.converted);
    EXPECT_EQ(joined(page.lines, false), joined(from_mod.lines, false));
    EXPECT_EQ(joined(page.lines, true), "zrvn: song.mod: read as " + GetParam().read_as + "\n" +
                                            joined(from_mod.lines, true));
    EXPECT_EQ(page.image.bytes, from_mod.image.bytes);
    EXPECT_EQ(page.patterns, from_mod.patterns);
    EXPECT_EQ(page.song, from_mod.song);
    ASSERT_EQ(page.grid.size(), from_mod.grid.size());
    EXPECT_TRUE(
        std::equal(page.grid.begin(), page.grid.end(), from_mod.grid.begin(), same_grid_cell));
    // The same song, patterns and sample header numbers; a packed format
    // may keep no title or sample names, and its samples' data where its
    // packer put it.
    const Bytes& played = page.player_module;
    const Bytes& expected = from_mod.player_module;
    ASSERT_EQ(played.size(), expected.size());
    const std::size_t patterns_end =
        1084 + 1024 * static_cast<std::size_t>(page.highest_pattern + 1);
    ASSERT_GE(played.size(), patterns_end);
    EXPECT_TRUE(std::equal(played.begin() + 950, played.begin() + static_cast<long>(patterns_end),
                           expected.begin() + 950));
    for (std::size_t header = 20; header < 950; header += 30) {
        EXPECT_TRUE(std::equal(played.begin() + static_cast<long>(header + 22),
                               played.begin() + static_cast<long>(header + 30),
                               expected.begin() + static_cast<long>(header + 22)))
            << "sample " << (header - 20) / 30 + 1;
    }
}

TEST_P(PagePackedTest, RefusesADamagedOne) {
    const Bytes damaged = damaged_file(GetParam());
    ASSERT_FALSE(damaged.empty()) << "no cut of the file is damaged";
    int reads = 0;
    const PageConversion page = convert_as_the_page_does(damaged, reads);
    EXPECT_FALSE(page.converted);
    EXPECT_EQ(joined(page.lines, true),
              "zrvn: song.mod: " + GetParam().read_as + ", and its packed data is damaged\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, PagePackedTest, ::testing::ValuesIn(packed_formats()),
                         [](const auto& test_case) { return test_case.param.name; });

// 32 channels of 13 patterns are 105 KiB: the patterns come in two slices,
// which a cell must not see the seam of.
TEST(PageConversionTest, ModuleReadInSeveralSlicesIsConvertedWhole) {
    TestModule module = TestModule::with_signature("32CH", 32, 13);
    for (int pattern = 0; pattern < 13; ++pattern) {
        module.order(pattern, static_cast<std::uint8_t>(pattern));
        for (int row = 0; row < 64; ++row) {
            module.note(pattern, row, (row + pattern) % 4, 214 + row, 1 + pattern);
        }
    }
    const Bytes& file = module.bytes();
    ASSERT_GT(file.size(), kReadAhead);
    int reads = 0;
    const PageConversion page = convert_as_the_page_does(file, reads);
    EXPECT_EQ(reads, 2);
    const ModuleIdentity identity = identify_file(view_of(file));
    const Conversion expected = convert_module(view_of(file), *identity.entry, identity.layout);
    EXPECT_EQ(page.image.bytes, expected.image.bytes);
    // Every converted cell is in the grid, with the effect it lost marked.
    ASSERT_EQ(page.channels, 32);
    int effects = 0;
    for (int pattern = 0; pattern < page.patterns; ++pattern) {
        for (int row = 0; row < kRowsPerPattern; ++row) {
            for (int channel = 0; channel < kImageChannels; ++channel) {
                effects += (grid_cell(page, pattern, row, channel).lost & kEffectLost) != 0 ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(effects, expected.losses.cells_with_effects);
    EXPECT_EQ(grid_cell(page, 12, 63, (63 + 12) % 4).sample, 13);
}

// The grid is the core's account of every cell of the module, also of the
// channels and patterns the image leaves out, with what the module held
// where the image loses it: here a pitch outside the octaves, effects, a
// note in channel 5 and one in pattern 13, and cells the end of the file
// cuts.
TEST(PageConversionTest, GridHoldsEveryCellsAccount) {
    TestModule four(2);
    four.order(0, 1).note(0, 0, 0, 50, 3).note(1, 5, 2, 2000, 31);
    four.cell(0, 1, 1, 0x01, 0xAC, 0x1C, 0x40).cell(1, 63, 3, 0x00, 0x00, 0x00, 0x37);
    TestModule six = TestModule::with_signature("6CHN", 6, 14);
    for (int position = 0; position < 14; ++position) {
        six.order(position, static_cast<std::uint8_t>(13 - position));
    }
    six.place(kSongLengthOffset, std::string(1, '\x0E'));
    six.note(0, 2, 4, 428, 5).note(13, 7, 1, 214, 31).cell(13, 8, 5, 0x06, 0xB0, 0x1F, 0x06);
    Bytes cut = four.bytes();
    cut.resize(1084 + 1024 + 301);
    // 99 channels, the order table naming pattern 127, no cell in the file:
    // a grid of 6.5 MB, every cell of it past the end.
    TestModule named = TestModule::with_signature("99CH", 99, 0);
    named.order(0, 127);
    struct Case {
        Bytes file;
        int patterns, channels, highest;
        int held;  // cells that lose a note or an effect
        int kept;  // cells kept apart, or -1 for any number up to every one
    };
    for (const Case& test :
         {Case{four.bytes(), 2, 4, 1, 4, -1},
          Case{cut, 2, 4, 1, 3, 64 * 4 + 300 / 4 + 1},  // and the cut one
          Case{six.bytes(), 14, 6, 12, 3, -1}, Case{named.bytes(), 128, 99, 12, 0, 0}}) {
        int reads = 0;
        const PageConversion page = convert_as_the_page_does(test.file, reads);
        ASSERT_TRUE(page.converted);
        EXPECT_EQ(page.patterns, test.patterns);
        EXPECT_EQ(page.highest_pattern, test.highest);
        ASSERT_EQ(page.channels, test.channels);
        const std::size_t cells = static_cast<std::size_t>(test.patterns) * kRowsPerPattern *
                                  static_cast<std::size_t>(test.channels);
        EXPECT_LE(page.grid.size(), cells);
        if (test.kept >= 0) {
            EXPECT_EQ(page.grid.size(), static_cast<std::size_t>(test.kept));
        }
        const ModuleLayout layout = identify_file(view_of(test.file)).layout;
        int held = 0;
        for (int pattern = 0; pattern < page.patterns; ++pattern) {
            for (int row = 0; row < kRowsPerPattern; ++row) {
                for (int channel = 0; channel < page.channels; ++channel) {
                    const CellAccount account =
                        account_module_cell(view_of(test.file), layout, pattern, row, channel);
                    const GridCell& cell = grid_cell(page, pattern, row, channel);
                    EXPECT_EQ(cell.note, account.note);
                    EXPECT_EQ(cell.sample, account.sample);
                    EXPECT_EQ(cell.lost, account.fate & (kNoteLost | kEffectLost));
                    if (cell.lost != 0) {
                        ++held;
                        EXPECT_EQ(cell.period, account.cell.period);
                        EXPECT_EQ(cell.command, account.cell.command);
                        EXPECT_EQ(cell.parameter, account.cell.parameter);
                    }
                }
            }
        }
        EXPECT_EQ(held, test.held) << test.file.size() << " bytes";
    }
}

// A ChipTracker note a transpose moves into the octaves shows the pitch it
// held by the name of octaves 0 to 4: the reader's periods and the names'
// are one table (the reader once halved B-3's 113 down to 56, which no name
// holds, and B-4 showed as "56").
TEST(PageConversionTest, MovedNoteShowsThePitchItHeld) {
    struct Case {
        int note_byte, transpose;
        int note;  // where the image keeps it
        const char* name;
    };
    const Case cases[] = {
        {0x9E, 4, 36, "B-4"}, {0x8E, 1, 36, "C-4"}, {0x48, -1, 1, "B-0"}, {0x48, -12, 1, "C-0"}};
    std::vector<TrackedPosition> positions;
    std::vector<StoredCell> stored;
    for (const Case& test : cases) {
        const int track = static_cast<int>(positions.size());
        positions.push_back({{track, 0, 0, 0}, {test.transpose, 0, 0, 0}});
        stored.push_back({track, 0, 0, test.note_byte, 1});
    }
    int reads = 0;
    const PageConversion page = convert_as_the_page_does(
        write_chiptracker(positions, static_cast<int>(positions.size()), stored), reads);
    ASSERT_TRUE(page.converted);
    for (std::size_t position = 0; position < std::size(cases); ++position) {
        const Case& test = cases[position];
        const GridCell& cell = grid_cell(page, static_cast<int>(position), 0, 0);
        EXPECT_EQ(cell.note, test.note) << test.name;
        EXPECT_NE(cell.lost & kNoteMoved, 0) << test.name;
        EXPECT_EQ(lost_note_name(cell.period), test.name) << cell.period;
    }
}

// A file that ends before its first cell, or inside it, holds no pattern
// data: the page says so beside the image it still saves. One whole cell
// is pattern data, even an empty one.
TEST(PageConversionTest, TellsAFileThatHoldsNoPatternData) {
    const Bytes module = TestModule(1).note(0, 0, 0, 428, 1).bytes();
    const auto cut_to = [&](std::size_t size) {
        return Bytes(module.begin(), module.begin() + static_cast<long>(size));
    };
    struct Case {
        Bytes file;
        bool none;
    };
    for (const Case& test : {Case{{}, true}, Case{Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, true},
                             Case{cut_to(1084), true}, Case{cut_to(1087), true},
                             Case{cut_to(1088), false}, Case{module, false}}) {
        int reads = 0;
        const PageConversion page = convert_as_the_page_does(test.file, reads);
        ASSERT_TRUE(page.converted) << test.file.size() << " bytes";
        EXPECT_EQ(page.holds_no_pattern_data, test.none) << test.file.size() << " bytes";
    }
}

// The song as the module states it, each position's pattern; none where the
// song length byte is out of range.
TEST(PageConversionTest, SongIsTheModulesPositions) {
    TestModule module(3);
    module.order(0, 2).order(1, 0).order(2, 2).place(kSongLengthOffset, std::string(1, '\x03'));
    TestModule split = TestModule::with_signature("FLT8", 8, 2, true);
    split.order(0, 2).order(1, 0).place(kSongLengthOffset, std::string(1, '\x02'));
    TestModule no_song(1);
    no_song.place(kSongLengthOffset, std::string(1, '\x81'));
    const std::pair<Bytes, std::vector<int>> cases[] = {
        {module.bytes(), {2, 0, 2}},
        {split.bytes(), {1, 0}},  // entries name blocks, two to a pattern
        {no_song.bytes(), {}},
    };
    for (const auto& [file, song] : cases) {
        int reads = 0;
        EXPECT_EQ(convert_as_the_page_does(file, reads).song, song);
    }
}

// A ProTracker 3.6 wrapper whose module follows 256 chunks of 64 KiB: the
// walk is read in slices that grow, a few of them, not one a chunk, and
// converts as the module does.
TEST(PageConversionTest, ALongChunkWalkTakesAFewSlices) {
    const Bytes module = TestModule(2).order(1, 1).note(1, 5, 2, 214, 9).bytes();
    constexpr std::size_t kChunk = 64 << 10;
    Bytes file(12 + 256 * kChunk, 0);
    std::copy_n("FORMsizeMODL", 12, file.begin());
    for (std::size_t chunk = 0; chunk < 256; ++chunk) {
        const std::size_t at = 12 + chunk * kChunk;
        std::copy_n("CMNT", 4, file.begin() + static_cast<long>(at));
        // The first chunk's size counts the 4 bytes of "MODL" too.
        test::put_32(file, at + 4, static_cast<std::uint32_t>(kChunk + (chunk == 0 ? 4 : 0)));
    }
    const Bytes chunk_header = {'P', 'T', 'D', 'T', 0, 0, 0, 0};
    file.insert(file.end(), chunk_header.begin(), chunk_header.end());
    file.insert(file.end(), module.begin(), module.end());
    int reads = 0;
    const PageConversion page = convert_as_the_page_does(file, reads);
    ASSERT_TRUE(page.converted);
    EXPECT_EQ(page.image.bytes,
              convert_module(view_of(module), kModLayouts, kStandardLayout).image.bytes);
    EXPECT_LE(reads, 12);
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// The heap's bytes in use, glibc's count.
std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
#endif

// A walk of 16-byte chunks, 8 bytes of header and 8 of data: noted one
// read a chunk, and walked again from the start with every slice, its
// bookkeeping once cost 19 bytes a byte of the file. Now it is the slices
// it is read in, let go as the walk goes on.
TEST(PageConversionTest, AWalkOfSmallChunksCostsLessThanTheFile) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the heap is measured by glibc's mallinfo2, which this build has not";
#else
    if (std::getenv("ZRVN_UNDER_VALGRIND") != nullptr) {
        GTEST_SKIP() << "valgrind keeps its own heap, which mallinfo2 does not count";
    }
    constexpr std::size_t kWalk = std::size_t{16} << 20;
    const Bytes module = TestModule(2).order(1, 1).note(1, 5, 2, 214, 9).bytes();
    Bytes file(12 + kWalk + 8, 0);
    std::copy_n("FORMsizeMODL", 12, file.begin());
    for (std::size_t at = 12; at < 12 + kWalk; at += 16) {
        std::copy_n("CMNT", 4, file.begin() + static_cast<long>(at));
        test::put_32(file, at + 4, at == 12 ? 20 : 16);
    }
    std::copy_n("PTDT", 4, file.begin() + static_cast<long>(12 + kWalk));
    file.insert(file.end(), module.begin(), module.end());

    const std::size_t before = heap_in_use();
    std::size_t most = 0;
    int reads = 0;
    {
        ReadRanges ranges(static_cast<FileOffset>(file.size()));
        PageConversion result;
        while (!convert_for_page(page_names("walk.mod"), ranges, result) && reads < 100) {
            most = std::max(most, heap_in_use() - before);
            const ReadRanges::Missing missing = ranges.missing();
            add_range(ranges, file, static_cast<std::size_t>(missing.offset), missing.count);
            most = std::max(most, heap_in_use() - before);
            ++reads;
        }
        ASSERT_TRUE(result.converted);
        EXPECT_EQ(result.image.bytes,
                  convert_module(view_of(module), kModLayouts, kStandardLayout).image.bytes);
    }
    EXPECT_LE(reads, 12);
    // The last two slices, half the walk and a quarter (each as large as
    // all before it), and room for the rest.
    EXPECT_LT(most, kWalk * 3 / 4 + (std::size_t{1} << 20))
        << "the walk's bookkeeping grew with it";
#endif
}

// A name as long as the page takes converts; one unit more, counted as the
// browser counts them (a character beyond U+FFFF two), is told.
TEST(PageNamesTest, NameTooLongCountsUtf16Units) {
    const std::string longest(kMostNameLength, 'a');
    EXPECT_FALSE(name_too_long(longest));
    EXPECT_TRUE(name_too_long(longest + "b"));
    const std::string e_acute = "\xC3\xA9";       // one unit in two bytes
    const std::string clef = "\xF0\x9D\x84\x9E";  // two units in four bytes
    std::string wide;
    for (std::size_t unit = 0; unit + 2 <= kMostNameLength; unit += 2) {
        wide += clef;
    }
    EXPECT_FALSE(name_too_long(wide));
    EXPECT_TRUE(name_too_long(wide + clef));
    std::string accented;
    for (std::size_t unit = 0; unit < kMostNameLength; ++unit) {
        accented += e_acute;
    }
    EXPECT_FALSE(name_too_long(accented));
    EXPECT_TRUE(name_too_long(accented + "a"));
}

TEST(PageConversionTest, UnreadableFileSaysWhyInTheCommandLinesWords) {
    const std::vector<PageLine> lines = read_failure_lines(page_names("song"), "the file is gone");
    EXPECT_EQ(joined(lines, false), names_printed("song", "song.sav") + "Couldn't read song\n");
    EXPECT_EQ(joined(lines, true), "zrvn: song: the file is gone\n");
}

// The page tells what the command line tells of an Amiga module's name, a
// notice right after the names, for any file it is given.
TEST(PageConversionTest, AmigaModuleNameIsToldAfterTheNames) {
    const std::vector<PageLine> lines =
        read_failure_lines(page_names("mod.front"), "the file is gone");
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(lines[0].text, names_printed("mod.front", "mod.sav"));
    EXPECT_TRUE(lines[1].notice);
    EXPECT_FALSE(lines[1].loss);
    EXPECT_EQ(lines[1].text,
              "zrvn: mod.front: the image is mod.sav, as for every module named mod.NAME\n");
}

}  // namespace
}  // namespace zrvn::test
