#include "formats/tracker_formats.hpp"

#include <algorithm>

#include "bytes/byte_order.hpp"
#include "formats/tracker_layouts.hpp"
#include "image/period_table.hpp"
#include "image/save_image.hpp"

namespace zrvn {

namespace {

// The song positions of ChipTracker's and Ice Tracker's songs.
int song_positions(const ModuleBytes& head, Tracker tracker) {
    if (tracker == Tracker::chiptracker) {
        return static_cast<int>(chiptracker_positions(head));
    }
    return std::min(static_cast<int>(byte_or_zero(head, kIceTrackerPositions)),
                    kMostIceTrackerPositions);
}

// Where the cells of the track that channel `channel` of song position
// `position` plays start.
std::size_t ice_tracker_entry(int position, int channel) {
    return kIceTrackerTrackTable +
           std::size_t{kStandardChannels} * static_cast<std::size_t>(position) +
           static_cast<std::size_t>(channel);
}

std::size_t track_offset(const ModuleBytes& module, const TrackerLayout& layout, int position,
                         int channel) {
    if (layout.tracker == Tracker::chiptracker) {
        return chiptracker_track(module, layout.cells, static_cast<std::size_t>(position),
                                 static_cast<std::size_t>(channel));
    }
    return layout.cells + kTrackSize * byte_or_zero(module, ice_tracker_entry(position, channel));
}

// Where a pattern format's pattern starts, and its size.
std::size_t pattern_size(const TrackerLayout& layout) {
    return layout.tracker == Tracker::noiserunner ? kNoiseRunnerPatternSize : kUnicPatternSize;
}

std::size_t account_start(const TrackerLayout& layout, int pattern) {
    return layout.cells + pattern_size(layout) * static_cast<std::size_t>(pattern);
}

// Where the cells of patterns (or positions) 0..highest end.
std::size_t cells_end(const ModuleBytes& module, const TrackerLayout& layout, int highest) {
    const auto patterns = static_cast<std::size_t>(highest) + 1;
    switch (layout.tracker) {
        case Tracker::unic:
        case Tracker::images_music_system:
            return layout.cells + kUnicPatternSize * patterns;
        case Tracker::noiserunner:
            return layout.cells + kNoiseRunnerPatternSize * patterns;
        case Tracker::chiptracker:
            return chiptracker_tracks_end(
                module, layout.cells,
                static_cast<std::size_t>(std::min(highest + 1, layout.positions)));
        case Tracker::ice_tracker:
        case Tracker::mod:
            break;
    }
    std::size_t end = 0;
    const int positions = std::min(highest + 1, layout.positions);
    for (int position = 0; position < positions; ++position) {
        for (int channel = 0; channel < kStandardChannels; ++channel) {
            end = std::max(end, track_offset(module, layout, position, channel) + kTrackSize);
        }
    }
    return end;
}

// The untuned period of the image's note 1..36 (-11..0 the octave below,
// 37..48 the one above), for the pitch a note outside the image holds; 0
// beyond.
int note_number_period(int note) {
    const int index = note - 1 + kNotesPerOctave;
    return index >= 0 && index < static_cast<int>(kOctavePeriods.size())
               ? kOctavePeriods[static_cast<std::size_t>(index)]
               : 0;
}

// What the image makes of a cell whose bytes are all in the file: its note
// and sample bytes and its fate. Each format's rule is stated once, here, as
// a function of the cell's bytes; the conversion runs it on every cell in
// place, the account on any one cell.
struct ImageCell {
    std::uint8_t note;
    std::uint8_t sample;
    std::uint8_t fate;
};

// A note number's entry: the image's note, kLostNote set for a pitch
// outside its octaves.
using NoteNumbers = std::array<std::uint8_t, 128>;

// UNIC Tracker: 1..36 from C-1 up, 0 none. IMS: 0..47 from C-0 up, the
// others none. NoiseRunner: 1..36, 0 none, stored twice over.
constexpr NoteNumbers make_note_numbers(int below_the_image, int notes) {
    NoteNumbers numbers{};
    for (int number = 0; number < notes && number < 128; ++number) {
        const int note = number - below_the_image;
        const bool none = below_the_image == 0 && number == 0;
        numbers[static_cast<std::size_t>(number)] =
            none ? 0
                 : static_cast<std::uint8_t>(note >= 1 && note <= kNotesPerRow ? note : kLostNote);
    }
    return numbers;
}

constexpr NoteNumbers kUnicNoteNumbers = make_note_numbers(0, 128);
constexpr NoteNumbers kImsNoteNumbers =
    make_note_numbers(kImsNotesBelowTheImage, static_cast<int>(kImsNotes));
static_assert(kUnicNoteNumbers[0] == 0 && kUnicNoteNumbers[36] == 36 &&
              kUnicNoteNumbers[37] == kLostNote);
static_assert(kImsNoteNumbers[0] == kLostNote && kImsNoteNumbers[11] == kLostNote &&
              kImsNoteNumbers[12] == 1 && kImsNoteNumbers[47] == 36 && kImsNoteNumbers[48] == 0 &&
              kImsNoteNumbers[kImsNoNote] == 0);

constexpr std::uint8_t effect_fate(bool effect) {
    static_assert(kEffectLeftOut == 2);
    return static_cast<std::uint8_t>(static_cast<unsigned>(effect) << 1U);
}

constexpr std::uint8_t note_fate(std::uint8_t entry) {
    return static_cast<std::uint8_t>(entry >> 7);
}

// UNIC Tracker and IMS: the sample's bits 5-4 in b0's top bits, 3-0 in b1's;
// the command in b1's low half, the parameter b2.
constexpr ImageCell three_byte_cell(unsigned b0, unsigned b1, unsigned b2,
                                    const NoteNumbers& notes) {
    const std::uint8_t entry = notes[b0 & 0x3F];
    return ImageCell{
        static_cast<std::uint8_t>(entry & kCellNoteBits),
        static_cast<std::uint8_t>(((b0 >> 2) & 0x30) | (b1 >> 4)),
        static_cast<std::uint8_t>(note_fate(entry) | effect_fate(((b1 & 0x0F) | b2) != 0))};
}

// NoiseRunner's effect code, a multiple of 4: 0 stands for tone portamento
// (3), 0x0C for none (0), any other for a quarter of it.
constexpr unsigned kNoiseRunnerNoEffect = 0x0C;
constexpr int noiserunner_command(unsigned code) {
    constexpr int kTonePortamento = 3;
    return code == 0                      ? kTonePortamento
           : code == kNoiseRunnerNoEffect ? 0
                                          : static_cast<int>(code / 4);
}

constexpr ImageCell noiserunner_cell(unsigned b0, unsigned b1, unsigned b2, unsigned b3) {
    const std::uint8_t entry = kUnicNoteNumbers[b2 >> 1];
    return ImageCell{static_cast<std::uint8_t>(entry & kCellNoteBits),
                     static_cast<std::uint8_t>(b3 >> 3),
                     static_cast<std::uint8_t>(note_fate(entry) |
                                               effect_fate(b0 != kNoiseRunnerNoEffect || b1 != 0))};
}

// A ChipTracker note, its track's transpose added, kept within the three
// octaves as the player keeps it.
constexpr int chiptracker_note(unsigned b0, int transpose) {
    return static_cast<int>(b0 / 2) - kChipTrackerNoteBelowTheImage + transpose;
}

constexpr ImageCell chiptracker_cell(unsigned b0, unsigned b1, unsigned b2, unsigned b3,
                                     int transpose) {
    const std::uint8_t effect = effect_fate(((b2 & 0x0F) | b3) != 0);
    if (b0 == kChipTrackerNoNote) {
        return ImageCell{0, static_cast<std::uint8_t>(b1), effect};
    }
    const int held = chiptracker_note(b0, transpose);
    const int note = std::clamp(held, 1, kNotesPerRow);
    return ImageCell{static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(b1),
                     static_cast<std::uint8_t>(effect | (note != held ? kNoteMoved : 0))};
}

// Soundtracker 2.6 has no effects 5 to 9, nor E1x to EFx: OpenMPT drops them.
constexpr bool ice_tracker_effect(const ModuleCell& cell) {
    constexpr int kExtended = 0x0E;
    constexpr int kFirstExtendedDropped = 0x10;
    return !(cell.command >= 5 && cell.command <= 9) &&
           !(cell.command == kExtended && cell.parameter >= kFirstExtendedDropped);
}

// Whether each command and parameter is an effect to Soundtracker 2.6's
// player, by command x 256 + parameter: the fast path's one lookup.
using EffectTable = std::array<bool, std::size_t{16} * 256>;

constexpr EffectTable make_ice_tracker_effects() {
    EffectTable effects{};
    for (int command = 0; command < 16; ++command) {
        for (int parameter = 0; parameter < 256; ++parameter) {
            effects[static_cast<std::size_t>(command) * 256 + static_cast<std::size_t>(parameter)] =
                (command | parameter) != 0 &&
                ice_tracker_effect(ModuleCell{0, 0, command, parameter});
        }
    }
    return effects;
}

constexpr EffectTable kIceTrackerEffects = make_ice_tracker_effects();
static_assert(kIceTrackerEffects[0xC40] && kIceTrackerEffects[0xE05] &&
              !kIceTrackerEffects[0xE10] && !kIceTrackerEffects[0x501] &&
              !kIceTrackerEffects[0x000]);

// A MOD cell all in the file, as ice_tracker_account() makes it.
constexpr ImageCell ice_tracker_cell(unsigned b0, unsigned b1, unsigned b2, unsigned b3,
                                     const CellNoteRow& notes) {
    const std::uint8_t entry = notes[((b0 << 8) | b1) & 0x0FFF];
    return ImageCell{
        static_cast<std::uint8_t>(entry & kCellNoteBits),
        static_cast<std::uint8_t>((b0 & 0xF0) | (b2 >> 4)),
        static_cast<std::uint8_t>(note_fate(entry) |
                                  effect_fate(kIceTrackerEffects[((b2 & 0x0F) << 8) | b3]))};
}

// A MOD cell, as a MOD's is accounted, with the effects the player lacks
// dropped; its bytes past the end read -1.
constexpr CellAccount ice_tracker_account(const ModuleCell& cell, const CellNoteRow& notes) {
    CellAccount account = account_cell(cell, notes);
    if ((account.fate & kEffectLeftOut) != 0 && !ice_tracker_effect(account.cell)) {
        account.fate &= static_cast<std::uint8_t>(~kEffectLeftOut);
    }
    return account;
}

// A cell whose bytes the module lacks: as a MOD cell wholly past the end.
constexpr CellNoteRow kNoNotes{};
constexpr CellAccount kCutCell = account_cell(decode_cell(-1, -1, -1, -1), kNoNotes);

// The account of a cell, given what the image makes of it, with the
// module's command, parameter and the pitch it holds (for a note outside
// the octaves, or moved into them, by its period in octaves 0 to 4).
CellAccount account_of(const ImageCell& image, int pitch, int command, int parameter) {
    return CellAccount{ModuleCell{pitch, image.sample, command, parameter}, image.note,
                       image.sample, image.fate};
}

// The note number a UNIC or IMS cell's pitch has, as note_number_period()
// counts: IMS from C-0.
int three_byte_pitch(unsigned b0, Tracker tracker) {
    const auto number = static_cast<int>(b0 & 0x3F);
    if (tracker != Tracker::images_music_system) {
        return number == 0 ? 0 : note_number_period(number);
    }
    return number < static_cast<int>(kImsNotes)
               ? note_number_period(number - kImsNotesBelowTheImage)
               : 0;
}

CellAccount account_in_place(const ModuleBytes& module, std::size_t at, const TrackerLayout& layout,
                             int transpose) {
    const int b0 = module_byte(module, at);
    const int b1 = module_byte(module, at + 1);
    const int b2 = module_byte(module, at + 2);
    const int b3 = module_byte(module, at + 3);
    if (layout.tracker == Tracker::ice_tracker) {
        return ice_tracker_account(decode_cell(b0, b1, b2, b3), cell_notes(layout.finetune_row));
    }
    const bool three_bytes =
        layout.tracker == Tracker::unic || layout.tracker == Tracker::images_music_system;
    if ((three_bytes ? b2 : b3) < 0) {
        return kCutCell;
    }
    const auto u0 = static_cast<unsigned>(b0);
    const auto u1 = static_cast<unsigned>(b1);
    const auto u2 = static_cast<unsigned>(b2);
    if (three_bytes) {
        const NoteNumbers& notes =
            layout.tracker == Tracker::unic ? kUnicNoteNumbers : kImsNoteNumbers;
        return account_of(three_byte_cell(u0, u1, u2, notes), three_byte_pitch(u0, layout.tracker),
                          b1 & 0x0F, b2);
    }
    const auto u3 = static_cast<unsigned>(b3);
    if (layout.tracker == Tracker::noiserunner) {
        const int number = b2 / 2;
        return account_of(noiserunner_cell(u0, u1, u2, u3),
                          number == 0 ? 0 : note_number_period(number), noiserunner_command(u0),
                          b1);
    }
    return account_of(
        chiptracker_cell(u0, u1, u2, u3, transpose),
        u0 == kChipTrackerNoNote ? 0 : note_number_period(chiptracker_note(u0, transpose)),
        b2 & 0x0F, b3);
}

// The losses of a run of cells, counted in registers: the image's bytes,
// written between, could alias counters kept in memory. Only ChipTracker
// moves notes.
template <bool kMovesNotes>
class LossTally {
public:
    explicit LossTally(CellLosses& losses) : losses_(losses) {}
    LossTally(const LossTally&) = delete;
    LossTally& operator=(const LossTally&) = delete;
    ~LossTally() {
        losses_.notes_outside_octaves += outside_;
        losses_.cells_with_effects += effects_;
        losses_.notes_moved += moved_;
    }

    // Each bit of the fate counts one: shifts cost less than tests.
    void put(std::uint8_t* out, const ImageCell& cell) {
        static_assert(kNoteOutsideOctaves == 1 && kEffectLeftOut == 2 && kNoteMoved == 8);
        out[0] = cell.note;
        out[1] = cell.sample;
        outside_ += cell.fate & kNoteOutsideOctaves;
        effects_ += (cell.fate & kEffectLeftOut) >> 1;
        if (kMovesNotes) {
            moved_ += (cell.fate & kNoteMoved) >> 3;
        }
    }

private:
    CellLosses& losses_;
    int outside_ = 0;
    int effects_ = 0;
    int moved_ = 0;
};

// A pattern format's cells, one format a loop, so that each compiles to
// straight code: UNIC Tracker's and IMS's three bytes, NoiseRunner's four.
struct ThreeByteCells {
    static constexpr std::size_t kCell = kUnicCellSize;
    const NoteNumbers& notes;
    [[nodiscard]] ImageCell operator()(const std::uint8_t* cell) const {
        return three_byte_cell(cell[0], cell[1], cell[2], notes);
    }
};

struct NoiseRunnerCells {
    static constexpr std::size_t kCell = kCellSize;
    [[nodiscard]] ImageCell operator()(const std::uint8_t* cell) const {
        return noiserunner_cell(cell[0], cell[1], cell[2], cell[3]);
    }
};

// A pattern all in the file: row by row, the four channels side by side.
template <typename Cells>
void convert_whole_pattern(const std::uint8_t* cells, Cells decode, std::uint8_t* out,
                           CellLosses& losses) {
    static_assert(kStandardChannels == 4);
    LossTally<false> tally(losses);
    for (int row = 0; row < kRowsPerPattern; ++row, out += 2) {
        tally.put(out, decode(cells));
        tally.put(out + kChannelPatternSize, decode(cells + Cells::kCell));
        tally.put(out + 2 * kChannelPatternSize, decode(cells + 2 * Cells::kCell));
        tally.put(out + 3 * kChannelPatternSize, decode(cells + 3 * Cells::kCell));
        cells += Cells::kCell * kStandardChannels;
    }
}

// A track all in the file, into its channel pattern.
void convert_whole_chiptracker_track(const std::uint8_t* track, int transpose, std::uint8_t* out,
                                     CellLosses& losses) {
    LossTally<true> tally(losses);
    for (int row = 0; row < kRowsPerPattern; ++row, out += 2, track += kCellSize) {
        tally.put(out, chiptracker_cell(track[0], track[1], track[2], track[3], transpose));
    }
}

void convert_whole_ice_tracker_track(const std::uint8_t* track, const CellNoteRow& notes,
                                     std::uint8_t* out, CellLosses& losses) {
    LossTally<false> tally(losses);
    for (int row = 0; row < kRowsPerPattern; ++row, out += 2, track += kCellSize) {
        tally.put(out, ice_tracker_cell(track[0], track[1], track[2], track[3], notes));
    }
}

}  // namespace

TrackerLayout read_tracker_layout(const ModuleBytes& head, Tracker tracker) {
    TrackerLayout layout{tracker, 0, kPatternDataOffset, 0, 0};
    if (plays_positions(tracker)) {
        // No position, no pattern: the image's pattern 0 stays empty.
        layout.positions = song_positions(head, tracker);
        layout.top = std::max(layout.positions - 1, 0);
        layout.cells =
            tracker == Tracker::chiptracker ? chiptracker_tracks(head) : kIceTrackerTracks;
        layout.finetune_row = read_finetune_row(head);
    } else {
        layout.top = find_highest_pattern(head, kStandardLayout).named;
    }
    return layout;
}

std::size_t tracker_bytes_needed(const ModuleBytes& head, const TrackerLayout& layout,
                                 int highest) {
    return std::max(kTrackerHeadSize, cells_end(head, layout, highest));
}

CellAccount account_tracker_cell(const ModuleBytes& module, const TrackerLayout& layout,
                                 int pattern, int row, int channel) {
    const auto p = static_cast<std::size_t>(pattern);
    const auto r = static_cast<std::size_t>(row);
    const auto c = static_cast<std::size_t>(channel);
    switch (layout.tracker) {
        case Tracker::unic:
        case Tracker::images_music_system:
            return account_in_place(
                module,
                layout.cells + kUnicPatternSize * p + kUnicCellSize * (kStandardChannels * r + c),
                layout, 0);
        case Tracker::noiserunner:
            return account_in_place(module,
                                    layout.cells + kNoiseRunnerPatternSize * p +
                                        kNoiseRunnerRowSize * r + kCellSize * c,
                                    layout, 0);
        case Tracker::chiptracker:
        case Tracker::ice_tracker:
        case Tracker::mod:
            break;
    }
    if (pattern >= layout.positions) {
        return CellAccount{ModuleCell{0, 0, 0, 0}, 0, 0, 0};
    }
    const int transpose =
        layout.tracker == Tracker::chiptracker ? chiptracker_transpose(module, p, c) : 0;
    return account_in_place(module, track_offset(module, layout, pattern, channel) + kCellSize * r,
                            layout, transpose);
}

SongOrder read_tracker_song(const ModuleBytes& module, const TrackerLayout& layout,
                            int highest_pattern) {
    if (plays_positions(layout.tracker)) {
        return SongOrder{0, false};
    }
    return read_song_order(module, kStandardLayout, highest_pattern);
}

namespace {

// A cell at a time, each read on its own, where the file ends inside the
// cells.
void convert_cells_one_by_one(const ModuleBytes& module, const TrackerLayout& layout, int pattern,
                              int channel, std::uint8_t* out, CellLosses& losses) {
    LossTally<true> tally(losses);
    for (int row = 0; row < kRowsPerPattern; ++row, out += 2) {
        const CellAccount account = account_tracker_cell(module, layout, pattern, row, channel);
        tally.put(out, ImageCell{account.note, account.sample, account.fate});
    }
}

// Pattern (or song position) `pattern` into its four channel patterns.
void convert_tracker_pattern(const ModuleBytes& module, const TrackerLayout& layout, int pattern,
                             SaveImage& image, CellLosses& losses) {
    std::uint8_t* out = image.bytes.data() + channel_pattern_row_offset(pattern, 0, 0);
    if (!plays_positions(layout.tracker)) {
        const std::size_t first = account_start(layout, pattern);
        if (first + pattern_size(layout) <= module.size) {
            const std::uint8_t* cells = module.data + first;
            if (layout.tracker == Tracker::noiserunner) {
                convert_whole_pattern(cells, NoiseRunnerCells{}, out, losses);
            } else {
                convert_whole_pattern(
                    cells,
                    ThreeByteCells{layout.tracker == Tracker::unic ? kUnicNoteNumbers
                                                                   : kImsNoteNumbers},
                    out, losses);
            }
            return;
        }
        for (int channel = 0; channel < kImageChannels; ++channel) {
            convert_cells_one_by_one(module, layout, pattern, channel,
                                     out + kChannelPatternSize * static_cast<std::size_t>(channel),
                                     losses);
        }
        return;
    }
    if (pattern >= layout.positions) {
        return;  // no position: an empty pattern
    }
    for (int channel = 0; channel < kImageChannels; ++channel) {
        std::uint8_t* channel_out = out + kChannelPatternSize * static_cast<std::size_t>(channel);
        const std::size_t track = track_offset(module, layout, pattern, channel);
        if (track + kTrackSize > module.size) {
            convert_cells_one_by_one(module, layout, pattern, channel, channel_out, losses);
            continue;
        }
        if (layout.tracker == Tracker::chiptracker) {
            const int transpose = chiptracker_transpose(module, static_cast<std::size_t>(pattern),
                                                        static_cast<std::size_t>(channel));
            convert_whole_chiptracker_track(module.data + track, transpose, channel_out, losses);
        } else {
            convert_whole_ice_tracker_track(module.data + track, cell_notes(layout.finetune_row),
                                            channel_out, losses);
        }
    }
}

}  // namespace

Conversion convert_tracker_module(const ModuleBytes& module, Tracker tracker) {
    Conversion conversion;
    const TrackerLayout layout = read_tracker_layout(module, tracker);
    const int highest = std::min(layout.top, kHighestPatternLimit);
    conversion.highest = HighestPattern{highest, layout.top > kHighestPatternLimit, layout.top};
    write_image_head(conversion.image);
    conversion.song = read_tracker_song(module, layout, highest);
    CellLosses& losses = conversion.losses;
    losses = CellLosses{0, 0, 0};
    std::fill(conversion.image.bytes.begin() + kPatternRegionOffset,
              conversion.image.bytes.begin() + kTrailerOffset, 0);
    for (int pattern = 0; pattern <= highest; ++pattern) {
        convert_tracker_pattern(module, layout, pattern, conversion.image, losses);
    }
    conversion.cut_short = module.size < cells_end(module, layout, highest);
    conversion.module_size = module.size;
    conversion.tracker = tracker;
    write_trailer(conversion.image);
    trim_order_lists(conversion.image, highest);
    return conversion;
}

namespace {

ModSampleHeader unic_header(const ModuleBytes& module, std::size_t sample) {
    ModSampleHeader header =
        read_mod_sample_header(module, kSampleHeadersOffset + kSampleHeaderSize * sample);
    // Its finetune is the 16-bit number after a name of 20 bytes, negated.
    const int finetune = signed_16(big_endian_16(&header[kUnicNameTextSize]));
    header[kUnicNameTextSize] = 0;
    header[kUnicNameTextSize + 1] = 0;
    header[kFinetuneInSampleHeader] = static_cast<std::uint8_t>(-finetune & 0x0F);
    // A loop start that only doubled ends the loop at the sample's end was
    // written in bytes, as OpenMPT reads it.
    const int length = 2 * static_cast<int>(big_endian_16(&header[kLengthInSampleHeader]));
    const int start = static_cast<int>(big_endian_16(&header[kLoopStartInSampleHeader]));
    const int end =
        4 * start + 2 * static_cast<int>(big_endian_16(&header[kLoopLengthInSampleHeader]));
    if (start != 0 && length - 2 <= end && end <= length) {
        put_big_endian_16(&header[kLoopStartInSampleHeader], static_cast<unsigned>(2 * start));
    }
    return header;
}

ModSampleHeader noiserunner_header(const ModuleBytes& module, std::size_t sample) {
    const std::size_t at = kNoiseRunnerHeaderSize * sample;
    ModSampleHeader header{};
    put_big_endian_16(&header[kLengthInSampleHeader],
                      big_endian_16(module, at + kNoiseRunnerLength));
    const int finetune = signed_16(big_endian_16(module, at + kNoiseRunnerFinetune));
    header[kFinetuneInSampleHeader] =
        finetune < 0 && finetune % kFinetuneStep == 0
            ? static_cast<std::uint8_t>((-finetune / kFinetuneStep) & 0x0F)
            : 0;
    constexpr unsigned kLoudest = 64;
    header[kVolumeInSampleHeader] = static_cast<std::uint8_t>(
        std::min(big_endian_16(module, at + kNoiseRunnerVolume), kLoudest));
    // The loop's start is where its address lies past the sample's, in bytes.
    const unsigned loop_length = big_endian_16(module, at + kNoiseRunnerLoopLength);
    const std::uint32_t address = big_endian_32(module, at + kNoiseRunnerAddress);
    const std::uint32_t loop = big_endian_32(module, at + kNoiseRunnerLoopAddress);
    const bool looped = loop_length > 1 && loop >= address;
    put_big_endian_16(&header[kLoopStartInSampleHeader], looped ? (loop - address) / 2 : 0U);
    put_big_endian_16(&header[kLoopLengthInSampleHeader], looped ? loop_length : 1U);
    return header;
}

ModSampleHeader chiptracker_header(const ModuleBytes& module, std::size_t sample) {
    const std::size_t at = kChipTrackerHeaders + kSampleHeaderSize * sample;
    // A synth sample plays waveforms, not data: the player skips it.
    if (byte_or_zero(module, at) == 0) {
        return ModSampleHeader{};
    }
    ModSampleHeader header = read_mod_sample_header(module, at);
    // Its loop start counts bytes.
    put_big_endian_16(&header[kLoopStartInSampleHeader],
                      big_endian_16(&header[kLoopStartInSampleHeader]) / 2);
    return header;
}

// Where the samples' data starts.
std::size_t sample_data(const ModuleBytes& module, const TrackerLayout& layout) {
    switch (layout.tracker) {
        case Tracker::unic:
        case Tracker::noiserunner:
            return cells_end(module, layout, layout.top);
        case Tracker::images_music_system:
            return big_endian_32(module, kImsSampleDataOffset);
        case Tracker::chiptracker:
            // After the largest track any position names.
            return std::max(layout.cells,
                            chiptracker_tracks_end(module, layout.cells,
                                                   static_cast<std::size_t>(layout.positions)));
        case Tracker::ice_tracker:
        case Tracker::mod:
            break;
    }
    return kIceTrackerTracks +
           kTrackSize * static_cast<std::size_t>(byte_or_zero(module, kIceTrackerTrackCount));
}

}  // namespace

ModSampleHeader read_mod_sample_header(const ModuleBytes& module, std::size_t offset) {
    ModSampleHeader header{};
    for (std::size_t at = 0; at < kSampleHeaderSize; ++at) {
        header[at] = static_cast<std::uint8_t>(byte_or_zero(module, offset + at));
    }
    if (big_endian_16(&header[kLengthInSampleHeader]) == 1) {
        put_big_endian_16(&header[kLengthInSampleHeader], 0);
    }
    return header;
}

ModSamples tracker_samples(const ModuleBytes& module, const TrackerLayout& layout) {
    ModSamples samples{};
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        switch (layout.tracker) {
            case Tracker::unic:
                samples.headers[sample] = unic_header(module, sample);
                break;
            case Tracker::noiserunner:
                samples.headers[sample] = noiserunner_header(module, sample);
                break;
            case Tracker::chiptracker:
                samples.headers[sample] = chiptracker_header(module, sample);
                break;
            case Tracker::images_music_system:
            case Tracker::ice_tracker:
            case Tracker::mod:
                samples.headers[sample] = read_mod_sample_header(
                    module, kSampleHeadersOffset + kSampleHeaderSize * sample);
                break;
        }
    }
    samples.data_offset = sample_data(module, layout);
    return samples;
}

}  // namespace zrvn
