#include "layout_fixtures.hpp"

#include "packers.hpp"

namespace zrvn::test {

namespace {

// Row 0 of the period table: what trackers store.
constexpr int kUntunedPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                     428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                     214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// Notes in rows 0, 31 and 63 of every channel of patterns 0 and 1, each
// channel with a sample number of its own, so a misplaced cell shows.
LayoutFixture fill(std::string name, TestModule module, int channels, bool split = false) {
    LayoutFixture fixture{std::move(name), std::move(module), channels, 1, {}};
    fixture.module.order(0, 0).order(1, split ? 2 : 1).order(2, 0);
    for (int pattern = 0; pattern <= 1; ++pattern) {
        for (const int row : {0, 31, 63}) {
            for (int channel = 0; channel < channels; ++channel) {
                const int note = 1 + (7 * pattern + row + 5 * channel) % 36;
                const int sample = 1 + (channel + 10 * pattern) % 31;
                fixture.module.note(pattern, row, channel, kUntunedPeriods[note - 1], sample);
                fixture.notes.push_back({pattern, row, channel, note, sample});
            }
        }
    }
    return fixture;
}

}  // namespace

Bytes LayoutFixture::file() const {
    return wrapped ? protracker36_wrapper(module.bytes()) : module.bytes();
}

std::vector<LayoutFixture> layout_fixtures() {
    std::vector<LayoutFixture> fixtures;
    fixtures.push_back(fill("TwoChannels", TestModule::with_signature("2CHN", 2, 2), 2));
    fixtures.push_back(fill("SixChannels", TestModule::with_signature("6CHN", 6, 2), 6));
    fixtures.push_back(fill("EightChannels", TestModule::with_signature("CD81", 8, 2), 8));
    fixtures.push_back(fill("TenChannels", TestModule::with_signature("10CH", 10, 2), 10));
    fixtures.push_back(
        fill("SplitEightChannels", TestModule::with_signature("FLT8", 8, 2, true), 8, true));
    fixtures.push_back(fill("FifteenSamples", TestModule::soundtracker(2), 4));
    // Finetune -8: its row holds row 0's periods one note higher.
    TestModule tuned(2);
    tuned.finetune(0x08);
    fixtures.push_back(fill("FinetuneMinusEight", tuned, 4));

    fixtures.push_back(fill("DigitalTracker", TestModule::with_signature("FA08", 8, 2), 8));
    fixtures.push_back(fill("TakeTracker", TestModule::with_signature("TDZ2", 2, 2), 2));
    fixtures.push_back(fill("ModsGraveEightChannels", TestModule::mods_grave(2), 8));
    LayoutFixture wrapped = fill("ProTracker36Wrapper", TestModule(2), 4);
    wrapped.wrapped = true;
    fixtures.push_back(wrapped);

    // Markers after the song, as older trackers saved the order table.
    LayoutFixture markers = fill("OrderTableMarkers", TestModule(2), 4);
    markers.module.order(3, 0xFF).order(4, 0xFF).order(127, 0xFE);
    fixtures.push_back(markers);
    fixtures.push_back(
        fill("Inconexia", TestModule::with_signature(std::string("M\0\0\0", 4), 4, 2), 4));
    LayoutFixture aleshar = fill("Aleshar", TestModule::with_signature("WARD", 8, 2), 8);
    aleshar.older_player_differs = true;
    fixtures.push_back(aleshar);
    LayoutFixture midi =
        fill("StartrekkerMidi", TestModule::with_signature("FLTM", 8, 2, true), 8, true);
    midi.older_player_differs = true;
    fixtures.push_back(midi);
    // What the players' newer 15-sample rule reads: a finetune byte set, a
    // song length of 0 and a sample of 37000 words, the file far shorter.
    LayoutFixture finetuned = fill("FifteenSamplesFinetuned", TestModule::soundtracker(2), 4);
    finetuned.module.place(20 + 30 * 2 + 24, "\x03");
    finetuned.older_player_differs = true;
    fixtures.push_back(finetuned);
    LayoutFixture no_song = fill("FifteenSamplesNoSong", TestModule::soundtracker(2), 4);
    no_song.module.place(470, std::string(1, '\0'));
    fixtures.push_back(no_song);
    LayoutFixture long_sample = fill("FifteenSamplesLongSample", TestModule::soundtracker(2), 4);
    // 37000 words, and 16.
    long_sample.module.place(20 + 22, "\x90\x88").place(20 + 30 + 22, std::string("\0\x10", 2));
    long_sample.module.truncate(600 + 2048 + 74000 + 32 - 65536);
    long_sample.older_player_differs = true;
    fixtures.push_back(long_sample);

    LayoutFixture cut = fill("CutEightChannels", TestModule::with_signature("8CHN", 8, 2), 8);
    cut.module.truncate(cut.module.cell_offset(1, 31, 2));
    fixtures.push_back(cut);
    return fixtures;
}

const std::vector<ForeignMagic>& foreign_magics() {
    static const std::vector<ForeignMagic> magics = {
        {"XM", 0, "Extended Module: ", "an XM module (Extended Module)"},
        {"S3M", 44, "SCRM", "an S3M module (Scream Tracker 3)"},
        {"IT", 0, "IMPM", "an IT module (Impulse Tracker)"},
        {"MTM", 0, "MTM\x10", "an MTM module (MultiTracker)"},
        {"MED0", 0, "MMD0", "a MED module (OctaMED)"},
        {"MED1", 0, "MMD1", "a MED module (OctaMED)"},
        {"MED2", 0, "MMD2", "a MED module (OctaMED)"},
        {"MED3", 0, "MMD3", "a MED module (OctaMED)"},
        {"Oktalyzer", 0, "OKTASONG", "an Oktalyzer module"},
        {"ULT", 0, "MAS_UTrack_V00", "a ULT module (UltraTracker)"},
        {"FAR", 0, "FAR\xFE", "a FAR module (Farandole Composer)"},
        {"PTM", 44, "PTMF", "a PTM module (PolyTracker)"},
        {"DigiBoosterPro", 0, "DBM0", "a DigiBooster Pro module"},
        {"DigiBooster", 0, "DIGI Booster module", "a DigiBooster module"},
        // Packed files are unpacked first; a magic and zeros are no stream.
        {"MMCMP", 0, "ziRCONia", "packed with MMCMP, and the packed data is damaged", true},
        {"PowerPacker", 0, "PP20", "packed with PowerPacker, and the packed data is damaged", true},
        {"XPK", 0, "XPKF", R"(packed with XPK (method ????), which is not read)", true},
        {"Zip", 0, std::string("PK\x03\x04", 4), "a zip archive"},
        {"Gzip", 0, "\x1F\x8B", "a gzip file"},
        {"Riff", 0, "RIFF", "a RIFF file (WAV or other)"},
        {"Rar", 0, "Rar!", "a RAR archive"},
        {"SevenZip", 0, "7z\xBC\xAF", "a 7-Zip archive"},
        {"Xz", 0, std::string("\xFD") + "7zXZ", "an xz file"},
        {"MO3", 0, "MO3", "an MO3 module (compressed)"},
        {"IffOtherThanAWrapper", 0, "FORM", "an IFF file"},
        {"Ogg", 0, "OggS", "Ogg audio"},
        {"Mp3", 0, "ID3", "MP3 audio (ID3 tag)"},
        {"Flac", 0, "fLaC", "FLAC audio"},
        {"Midi", 0, "MThd", "a MIDI file"},
        {"Png", 0, "\x89PNG\r\n\x1A\n", "a PNG image"},
        {"Pdf", 0, "%PDF-", "a PDF document"},
    };
    return magics;
}

std::vector<ForeignFixture> foreign_fixtures() {
    const std::string text =
        "This is not a module. It is the readme of a module collection, named like one.\n";
    Bytes readme;
    while (readme.size() < 4000) {
        readme.insert(readme.end(), text.begin(), text.end());
    }
    Bytes noise(6000);
    std::uint32_t state = 2026;
    for (std::uint8_t& byte : noise) {
        state = state * 1664525 + 1013904223;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    const std::string broken = "no MOD signature, and sample headers no MOD module has";
    const std::string no_module = "a ProTracker 3.6 IFF file with no module in it";
    std::vector<ForeignFixture> fixtures = {
        {"WrapperWithoutModule", protracker36_wrapper(TestModule(2).bytes(), false), no_module},
        {"WrapperInAWrapper", protracker36_wrapper(protracker36_wrapper(TestModule(2).bytes())),
         no_module},
        {"TextFile", readme, broken},
        {"RandomBytes", noise, broken},
    };
    for (const ForeignMagic& magic : foreign_magics()) {
        Bytes file(2000, 0);
        std::copy(magic.bytes.begin(), magic.bytes.end(),
                  file.begin() + static_cast<long>(magic.offset));
        fixtures.push_back({"Magic" + magic.format, file, magic.what});
    }
    return fixtures;
}

std::string expected_console(const LayoutFixture& fixture) {
    std::string console = names_printed("song.mod", "song.sav");
    if (fixture.channels > 4) {
        console += "Too many channels, converting 4 of " + std::to_string(fixture.channels) + ".\n";
    }
    return console + "\nPatterns created: " + std::to_string(4 * fixture.highest + 4) + "\n";
}

std::string expected_errors(const LayoutFixture& fixture) {
    std::string errors;
    // The 15-sample fixtures' song of one position is not what the image
    // plays; the others have no song length.
    if (fixture.name.rfind("FifteenSamples", 0) == 0 && fixture.module.bytes()[470] != 0) {
        errors +=
            "zrvn: song.mod: not kept, the song order (1 positions): the image plays "
            "patterns 0 to 1 in turn\n";
    }
    const std::size_t size = fixture.module.bytes().size();
    int effects = 0;
    int others = 0;
    for (const PlacedNote& placed : fixture.notes) {
        const std::size_t at =
            fixture.module.cell_offset(placed.pattern, placed.row, placed.channel);
        effects += placed.channel < 4 && at + 4 <= size ? 1 : 0;
        // A note needs its cell's first two bytes.
        others += placed.channel >= 4 && at + 2 <= size ? 1 : 0;
    }
    errors += "zrvn: song.mod: left out, cells with effects: " + std::to_string(effects) + "\n";
    if (others != 0) {
        errors += "zrvn: song.mod: left out, notes in channels 5 to " +
                  std::to_string(fixture.channels) + ": " + std::to_string(others) + "\n";
    }
    const std::size_t end = fixture.module.cell_offset(fixture.highest + 1, 0, 0);
    if (size < end) {
        errors +=
            "zrvn: song.mod: cut short at byte " + std::to_string(size) + ": no notes after it\n";
    }
    return errors;
}

Bytes expected_image(const LayoutFixture& fixture) {
    Bytes image = expected_finished_head(fixture.highest);
    image.resize(8192, 0);
    const std::size_t size = fixture.module.bytes().size();
    for (int pattern = 0; pattern <= fixture.highest; ++pattern) {
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4 && channel < fixture.channels; ++channel) {
                if (fixture.module.cell_offset(pattern, row, channel) >= size) {
                    image[static_cast<std::size_t>(image_offset_of(pattern, row, channel)) + 1] =
                        0xFF;
                }
            }
        }
    }
    for (const PlacedNote& placed : fixture.notes) {
        const auto at =
            static_cast<std::size_t>(image_offset_of(placed.pattern, placed.row, placed.channel));
        if (placed.channel < 4 &&
            fixture.module.cell_offset(placed.pattern, placed.row, placed.channel) < size) {
            image[at] = static_cast<std::uint8_t>(placed.note);
            image[at + 1] = static_cast<std::uint8_t>(placed.sample);
        }
    }
    return image;
}

namespace {

// A sample header: its name, its length in words, volume 64; and its data
// after the patterns, each byte telling the sample and its place.
void add_sample(TestModule& module, std::size_t headers_at, int sample, const std::string& name,
                unsigned words, Bytes& data) {
    const std::size_t header = headers_at + 30 * static_cast<std::size_t>(sample - 1);
    module.place(header, name);
    module.place(header + 22, {static_cast<char>(words >> 8), static_cast<char>(words & 0xFF)});
    module.place(header + 25, std::string(1, char{64}));  // volume 64
    std::string bytes;
    for (unsigned at = 0; at < 2 * words; ++at) {
        bytes.push_back(static_cast<char>(sample * 37 + static_cast<int>(at)));
        data.push_back(static_cast<std::uint8_t>(bytes.back()));
    }
    module.place(module.bytes().size(), bytes);
}

}  // namespace

std::vector<SampledFixture> sampled_fixtures() {
    std::vector<SampledFixture> fixtures;
    // Two samples after three patterns, one of them named past the song.
    TestModule four(3);
    four.place(0, "four channels");
    four.order(0, 0).order(1, 2).order(5, 1).place(kSongLengthOffset, std::string(1, '\x02'));
    four.note(0, 0, 0, 856, 1).note(2, 63, 3, 113, 2).note(1, 9, 1, 1712, 2);
    Bytes four_data;
    add_sample(four, 20, 1, "piano", 8, four_data);
    add_sample(four, 20, 2, "bass", 3, four_data);
    fixtures.push_back({"FourChannels", four.bytes(), four.bytes(), 31, four_data});

    // Six channels of 14 patterns: the image's last pattern is 12, the
    // samples follow pattern 13.
    TestModule six = TestModule::with_signature("6CHN", 6, 14);
    for (int position = 0; position < 14; ++position) {
        six.order(position, static_cast<std::uint8_t>(position));
    }
    six.note(12, 1, 3, 214, 31).note(13, 2, 0, 428, 3).note(0, 4, 5, 428, 3);
    Bytes six_data;
    add_sample(six, 20, 31, "last", 5, six_data);
    fixtures.push_back({"SixChannelsOf14Patterns", six.bytes(), six.bytes(), 31, six_data});

    TestModule fifteen = TestModule::soundtracker(2);
    fifteen.order(1, 1).note(1, 0, 2, 254, 1);
    Bytes fifteen_data;
    add_sample(fifteen, 20, 1, "first", 4096, fifteen_data);
    add_sample(fifteen, 20, 15, "fifteenth", 2, fifteen_data);
    fixtures.push_back({"FifteenSamples", fifteen.bytes(), fifteen.bytes(), 15, fifteen_data});

    Bytes cut = four.bytes();
    cut.resize(cut.size() - 10);
    Bytes cut_data = four_data;
    std::fill(cut_data.end() - 10, cut_data.end(), 0);
    fixtures.push_back({"SampleDataCutShort", cut, cut, 31, cut_data});

    fixtures.push_back({"Empty", {}, {}, 31, {}});
    fixtures.push_back(
        {"PowerPacked", pack_powerpacker(four.bytes(), 4), four.bytes(), 31, four_data});
    return fixtures;
}

}  // namespace zrvn::test
