/*
 * Converts modules of trackers whose files differ from a MOD's into the image, and recasts their
 * sample headers in MOD form. read_tracker_layout comes first: the layout it fills tells the later
 * steps where the cells lie and whether the image's patterns are the song's patterns or its
 * positions. account_tracker_cell then picks the format's decoder for a cell and returns what the
 * image takes and what it loses, which convert_tracker_module writes out and sums up. Absent bytes
 * read as 0 in headers and tables, but turn a cell into kCutCell. tracker_samples works from the
 * same layout, apart from the conversion of cells.
 */
#include "tracker_formats.hpp"

#include <algorithm>

#include "period_table.hpp"
#include "save_image.hpp"
#include "tracker_layouts.hpp"

namespace zrvn {

namespace {

int byte_or_zero(const ModuleBytes& module, std::size_t offset) {
    // module_byte answers below zero for a byte the module lacks; here that becomes 0, so tables
    // and headers of a cut module can still be read. Cell decoders call module_byte itself,
    // because they must tell a missing byte from a zero.
    return std::max(module_byte(module, offset), 0);
}

int big_endian_16(const ModuleBytes& module, std::size_t offset) {
    // The high byte comes first: 01 2C is 300.
    return (byte_or_zero(module, offset) << 8) | byte_or_zero(module, offset + 1);
}

std::uint32_t big_endian_32(const ModuleBytes& module, std::size_t offset) {
    // The high half is made unsigned before the shift, as 0x8000 or more moved up 16 bits would
    // not fit an int.
    return (static_cast<std::uint32_t>(big_endian_16(module, offset)) << 16) |
           static_cast<std::uint32_t>(big_endian_16(module, offset + 2));
}

int signed_16(int value) {
    // Two's complement by hand: 0xFFFE is 65534, less 65536 is -2.
    return value >= 0x8000 ? value - 0x10000 : value;
}

int signed_8(int value) {
    // The same for one byte: 0xFE is 254, less 256 is -2.
    return value >= 0x80 ? value - 0x100 : value;
}

// The song positions of ChipTracker's and Ice Tracker's songs.
int song_positions(const ModuleBytes& head, Tracker tracker) {
    if (tracker == Tracker::chiptracker) {
        return byte_or_zero(head, kChipTrackerPositions);
    }
    // The count is held to the most positions the format has, so that a larger byte does not make
    // later steps read track numbers from beyond the table.
    return std::min(byte_or_zero(head, kIceTrackerPositions), kMostIceTrackerPositions);
}

// The track that channel `channel` of song position `position` plays, and
// where its cells start.
std::size_t chiptracker_entry(int position, int channel) {
    // Each channel has two bytes in a position's entry: the track's number, then the transpose
    // that account_tracker_cell reads one byte further on.
    return kChipTrackerTrackTable + kChipTrackerPositionSize * static_cast<std::size_t>(position) +
           2 * static_cast<std::size_t>(channel);
}

std::size_t ice_tracker_entry(int position, int channel) {
    // One byte for each channel, the track's number alone, with the positions back to back.
    return kIceTrackerTrackTable +
           std::size_t{kStandardChannels} * static_cast<std::size_t>(position) +
           static_cast<std::size_t>(channel);
}

std::size_t track_offset(const ModuleBytes& module, const TrackerLayout& layout, int position,
                         int channel) {
    const std::size_t entry = layout.tracker == Tracker::chiptracker
                                  ? chiptracker_entry(position, channel)
                                  : ice_tracker_entry(position, channel);
    // Tracks are numbered from 0 and equal in size, so track 3 starts three track sizes past
    // layout.cells. Several entries may name the same track.
    return layout.cells + kTrackSize * static_cast<std::size_t>(byte_or_zero(module, entry));
}

// Where the cells of patterns (or positions) 0..highest end.
std::size_t cells_end(const ModuleBytes& module, const TrackerLayout& layout, int highest) {
    // `highest` is an index, so the count of patterns is one more.
    const auto patterns = static_cast<std::size_t>(highest) + 1;
    switch (layout.tracker) {
        case Tracker::unic:
        case Tracker::images_music_system:
            return layout.cells + kUnicPatternSize * patterns;
        case Tracker::noiserunner:
            return layout.cells + kNoiseRunnerPatternSize * patterns;
        case Tracker::chiptracker:
        case Tracker::ice_tracker:
        case Tracker::mod:
            break;
    }
    // Tracks lie in no order tied to the song, so the end is that of the furthest track named by
    // any position looked at. With no positions it stays 0, and no module counts as cut short.
    std::size_t end = 0;
    // Table entries past the song's last position are not part of it and must not move the end.
    const int positions = std::min(highest + 1, layout.positions);
    for (int position = 0; position < positions; ++position) {
        for (int channel = 0; channel < kStandardChannels; ++channel) {
            end = std::max(end, track_offset(module, layout, position, channel) + kTrackSize);
        }
    }
    return end;
}

// The untuned period of the image's note 1..36, and of the octaves above and
// below it (octave 0 the periods of octave 1 doubled, octave 4 those of
// octave 3 halved), for the pitch a note outside the image holds; 0 beyond.
int note_number_period(int note) {
    constexpr int kOctave = 12;
    if (note >= 1 && note <= kNotesPerRow) {
        return kPeriodTable[0][static_cast<std::size_t>(note - 1)];
    }
    // Note 0 is B-0: index 11, twice the period of B-1. Note -11 is C-0, index 0, the lowest with
    // a period.
    if (note > -kOctave && note <= 0) {
        return 2 * kPeriodTable[0][static_cast<std::size_t>(note + kOctave - 1)];
    }
    // Note 37 is C-4: index 24, half the period of C-3. Note 48, index 35, is the highest with a
    // period.
    if (note > kNotesPerRow && note <= kNotesPerRow + kOctave) {
        return kPeriodTable[0][static_cast<std::size_t>(note - kOctave - 1)] / 2;
    }
    return 0;
}

// A cell without a note.
constexpr int kNoNote = -100;

// The account of a cell of note number `note` (1..36 a note of the image,
// kNoNote none, any other a pitch outside it), sample, command and
// parameter.
CellAccount account_of(int note, int sample, int command, int parameter) {
    // kNoNote is far below any pitch with a period, so it cannot be taken for one and is not
    // counted as a lost note.
    const bool none = note == kNoNote;
    const bool inside = note >= 1 && note <= kNotesPerRow;
    const bool effect = (command | parameter) != 0;
    // The cell keeps the pitch even where the image's note is 0. Note 40 without an effect gives
    // note 0, the period of D#4 and the fate kNoteOutsideOctaves; note 36 with an effect gives
    // note 36 and kEffectLeftOut.
    return CellAccount{ModuleCell{none ? 0 : note_number_period(note), sample, command, parameter},
                       static_cast<std::uint8_t>(inside ? note : 0),
                       static_cast<std::uint8_t>(sample),
                       static_cast<std::uint8_t>((none || inside ? 0 : kNoteOutsideOctaves) |
                                                 (effect ? kEffectLeftOut : 0))};
}

// A cell whose bytes the module lacks: as a MOD cell wholly past the end.
constexpr CellNoteRow kNoNotes{};
constexpr CellAccount kCutCell = account_cell(decode_cell(-1, -1, -1, -1), kNoNotes);

// UNIC Tracker and IMS: the sample's bits 5-4 in b0's top bits, 3-0 in b1's;
// the command in b1's low half, the parameter b2.
int three_byte_sample(int b0, int b1) {
    // With b0 0x40 and b1 0x23, the first part is 0x10 and the second 2: sample 0x12, or 18.
    return ((b0 >> 2) & 0x30) | (b1 >> 4);
}

CellAccount unic_cell(const ModuleBytes& module, std::size_t at, Tracker tracker) {
    const int b0 = module_byte(module, at);
    const int b1 = module_byte(module, at + 1);
    const int b2 = module_byte(module, at + 2);
    // The bytes are read in rising order, so if the last is there the others are too; a cell cut
    // in its middle counts as wholly missing.
    if (b2 < 0) {
        return kCutCell;
    }
    // The top two bits belong to the sample. The six left reach 63, so a UNIC number above 36 goes
    // on to account_of as a pitch outside the image.
    const int number = b0 & 0x3F;
    // UNIC: 1..36 from C-1 up, 0 none. IMS: 0..47 from C-0 up, any other none.
    const int note = tracker != Tracker::images_music_system ? (number == 0 ? kNoNote : number)
                     : number < static_cast<int>(kImsNotes)  ? number - kImsNotesBelowTheImage
                                                             : kNoNote;
    return account_of(note, three_byte_sample(b0, b1), b1 & 0x0F, b2);
}

// NoiseRunner's effect code, a multiple of 4: 0 stands for tone portamento
// (3), 0x0C for none (0), any other for a quarter of it.
int noiserunner_command(int code) {
    constexpr int kTonePortamento = 3;
    constexpr int kNoEffectCode = 0x0C;
    // Codes 0 and 0x0C have traded places: a plain quarter would make them 0 and 3. The others
    // divide evenly, so 0x28 is command 10.
    return code == 0 ? kTonePortamento : code == kNoEffectCode ? 0 : code / 4;
}

CellAccount noiserunner_cell(const ModuleBytes& module, std::size_t at) {
    // The order is not a MOD cell's: effect code, parameter, doubled note, then the sample times
    // 8. A b2 of 2 is note 1, and a b3 of 0x18 is sample 3.
    const int b0 = module_byte(module, at);
    const int b1 = module_byte(module, at + 1);
    const int b2 = module_byte(module, at + 2);
    const int b3 = module_byte(module, at + 3);
    if (b3 < 0) {
        return kCutCell;
    }
    // The note twice over, 0 for none.
    return account_of(b2 == 0 ? kNoNote : b2 / 2, b3 >> 3, noiserunner_command(b0), b1);
}

// A ChipTracker note, its track's transpose added, kept within the three
// octaves as the player keeps it.
CellAccount chiptracker_cell(const ModuleBytes& module, std::size_t at, int transpose) {
    const int b0 = module_byte(module, at);
    const int b1 = module_byte(module, at + 1);
    const int b2 = module_byte(module, at + 2);
    const int b3 = module_byte(module, at + 3);
    if (b3 < 0) {
        return kCutCell;
    }
    // Tested before the transpose is added, or an empty cell would become a note.
    if (b0 == static_cast<int>(kChipTrackerNoNote)) {
        return account_of(kNoNote, b1, b2 & 0x0F, b3);
    }
    // The pitch the song asks for, which the transpose may carry outside 1..36.
    const int held = b0 / 2 - kChipTrackerNoteBelowTheImage + transpose;
    const int note = std::clamp(held, 1, kNotesPerRow);
    CellAccount account = account_of(note, b1, b2 & 0x0F, b3);
    // account_of saw the clamped note and so reports nothing outside the octaves. The period is
    // put back to the pitch asked for: a held 38 is stored as note 36, with the period of note 38
    // and the fate kNoteMoved. A pitch beyond -11..48 has period 0.
    account.cell.period = note_number_period(held);
    account.fate = static_cast<std::uint8_t>(account.fate | (note != held ? kNoteMoved : 0));
    return account;
}

// Soundtracker 2.6 has no effects 5 to 9, nor E1x to EFx: OpenMPT drops them.
bool ice_tracker_effect(const ModuleCell& cell) {
    constexpr int kExtended = 0x0E;
    constexpr int kFirstExtendedDropped = 0x10;
    // Command 0x0E with parameter 0x0F still counts as an effect; with 0x10 it does not.
    return !(cell.command >= 5 && cell.command <= 9) &&
           !(cell.command == kExtended && cell.parameter >= kFirstExtendedDropped);
}

CellAccount ice_tracker_cell(const ModuleBytes& module, std::size_t at, int finetune_row) {
    // The cell has a MOD cell's form, so the MOD decoder does the work, with the notes of the
    // module's finetune row.
    CellAccount account = account_cell(read_cell(module, at), cell_notes(finetune_row));
    // Leaving out an effect the tracker itself lacks loses nothing, so its flag is cleared. The
    // command and parameter stay in the cell.
    if ((account.fate & kEffectLeftOut) != 0 && !ice_tracker_effect(account.cell)) {
        account.fate &= static_cast<std::uint8_t>(~kEffectLeftOut);
    }
    return account;
}

}  // namespace

TrackerLayout read_tracker_layout(const ModuleBytes& head, Tracker tracker) {
    TrackerLayout layout{tracker, 0, kPatternDataOffset, 0, 0};
    if (plays_positions(tracker)) {
        // No position, no pattern: the image's pattern 0 stays empty.
        layout.positions = song_positions(head, tracker);
        // `top` is an index, and must not become -1 for a song without positions.
        // account_tracker_cell then finds position 0 past the song's end and gives empty cells.
        layout.top = std::max(layout.positions - 1, 0);
        layout.cells =
            tracker == Tracker::chiptracker ? chiptracker_tracks(head) : kIceTrackerTracks;
        // ice_tracker_cell chooses its notes by this row; chiptracker_cell does not use it.
        layout.finetune_row = read_finetune_row(head);
    } else {
        // The highest pattern the order table names, before any limit of the image:
        // convert_tracker_module needs it to report clipping, and sample_data to step over every
        // pattern.
        layout.top = find_highest_pattern(head, kStandardLayout).named;
    }
    return layout;
}

std::size_t tracker_bytes_needed(const ModuleBytes& head, const TrackerLayout& layout,
                                 int highest) {
    // Covers the head and the cells up to `highest`, not the samples. The head's size is the
    // least, as a short song's cells may end before it.
    return std::max(kTrackerHeadSize, cells_end(head, layout, highest));
}

CellAccount account_tracker_cell(const ModuleBytes& module, const TrackerLayout& layout,
                                 int pattern, int row, int channel) {
    // For ChipTracker and Ice Tracker `pattern` is a song position, whose four channels may each
    // play a track from a different place.
    const auto p = static_cast<std::size_t>(pattern);
    const auto r = static_cast<std::size_t>(row);
    const auto c = static_cast<std::size_t>(channel);
    switch (layout.tracker) {
        case Tracker::unic:
        case Tracker::images_music_system:
            return unic_cell(
                module,
                layout.cells + kUnicPatternSize * p + kUnicCellSize * (kStandardChannels * r + c),
                layout.tracker);
        case Tracker::noiserunner:
            return noiserunner_cell(module, layout.cells + kNoiseRunnerPatternSize * p +
                                                kNoiseRunnerRowSize * r + kCellSize * c);
        case Tracker::chiptracker:
        case Tracker::ice_tracker:
        case Tracker::mod:
            break;
    }
    // Checked before the track table is read, whose bytes past the song's end name no track of it.
    // The cell is empty and counts as no loss.
    if (pattern >= layout.positions) {
        return account_of(kNoNote, 0, 0, 0);
    }
    const std::size_t at = track_offset(module, layout, pattern, channel) + kCellSize * r;
    if (layout.tracker == Tracker::chiptracker) {
        // The transpose belongs to the table's entry, not to the track, so one track can sound at
        // several pitches. 0xFF is one note down.
        const int transpose =
            signed_8(byte_or_zero(module, chiptracker_entry(pattern, channel) + 1));
        return chiptracker_cell(module, at, transpose);
    }
    return ice_tracker_cell(module, at, layout.finetune_row);
}

SongOrder read_tracker_song(const ModuleBytes& module, const TrackerLayout& layout,
                            int highest_pattern) {
    if (plays_positions(layout.tracker)) {
        // The image's patterns are made in the order of the positions, so no order is lost. Length
        // 0 keeps tell_conversion from reporting one.
        return SongOrder{0, false};
    }
    return read_song_order(module, kStandardLayout, highest_pattern);
}

Conversion convert_tracker_module(const ModuleBytes& module, Tracker tracker) {
    Conversion conversion;
    const TrackerLayout layout = read_tracker_layout(module, tracker);
    // The image's limit applies here, while layout.top keeps the song's own highest for the report
    // and for finding the samples.
    const int highest = std::min(layout.top, kHighestPatternLimit);
    conversion.highest = HighestPattern{highest, layout.top > kHighestPatternLimit, layout.top};
    write_image_head(conversion.image);
    conversion.song = read_tracker_song(module, layout, highest);
    CellLosses& losses = conversion.losses;
    // The loop below only adds to the counts, so they must start from zero.
    losses = CellLosses{0, 0, 0};
    for (int pattern = 0; pattern < kImagePatterns; ++pattern) {
        for (int channel = 0; channel < kImageChannels; ++channel) {
            // Within a channel pattern the rows follow each other, two bytes each: note, then
            // sample. One offset for row 0 is enough.
            std::uint8_t* out =
                conversion.image.bytes.data() + channel_pattern_row_offset(pattern, channel, 0);
            for (int row = 0; row < kRowsPerPattern; ++row, out += 2) {
                // The image has a fixed number of patterns; those past the song's last are written
                // as zeros rather than skipped.
                if (pattern > highest) {
                    out[0] = 0;
                    out[1] = 0;
                    continue;
                }
                const CellAccount account =
                    account_tracker_cell(module, layout, pattern, row, channel);
                out[0] = account.note;
                out[1] = account.sample;
                // One cell can count twice, for a note outside the octaves and for an effect. A
                // moved note is counted apart, as the image still holds one.
                losses.notes_outside_octaves += (account.fate & kNoteOutsideOctaves) != 0 ? 1 : 0;
                losses.cells_with_effects += (account.fate & kEffectLeftOut) != 0 ? 1 : 0;
                losses.notes_moved += (account.fate & kNoteMoved) != 0 ? 1 : 0;
            }
        }
    }
    // Measured up to the clipped `highest`, so bytes missing from left-out patterns or from the
    // samples do not make the module cut short.
    conversion.cut_short = module.size < cells_end(module, layout, highest);
    conversion.module_size = module.size;
    conversion.tracker = tracker;
    write_trailer(conversion.image);
    trim_order_lists(conversion.image, highest);
    return conversion;
}

namespace {

void put_16(ModSampleHeader& header, std::size_t at, int value) {
    // The counterpart of header_16, high byte first: 300 is stored as 01 2C. Bits above the
    // sixteenth are dropped.
    header[at] = static_cast<std::uint8_t>(value >> 8);
    header[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

int header_16(const ModSampleHeader& header, std::size_t at) {
    return (header[at] << 8) | header[at + 1];
}

// A MOD header's 30 bytes as the module holds them at `offset`.
ModSampleHeader mod_header_at(const ModuleBytes& module, std::size_t offset) {
    ModSampleHeader header{};
    for (std::size_t at = 0; at < kSampleHeaderSize; ++at) {
        // Bytes past the module's end become 0, so a header wholly missing has length 0.
        header[at] = static_cast<std::uint8_t>(byte_or_zero(module, offset + at));
    }
    return header;
}

// A sample of one word is no sample to the player, and its two bytes are
// not stepped over.
void drop_one_word_sample(ModSampleHeader& header) {
    if (header_16(header, kLengthInSampleHeader) == 1) {
        put_16(header, kLengthInSampleHeader, 0);
    }
}

ModSampleHeader unic_header(const ModuleBytes& module, std::size_t sample) {
    ModSampleHeader header =
        mod_header_at(module, kSampleHeadersOffset + kSampleHeaderSize * sample);
    // Its finetune is the 16-bit number after a name of 20 bytes, negated.
    const int finetune = signed_16(header_16(header, kUnicNameTextSize));
    // A MOD's name field runs over these two bytes, so once read they are cleared, or the finetune
    // would stand in the name as characters.
    header[kUnicNameTextSize] = 0;
    header[kUnicNameTextSize + 1] = 0;
    // A MOD keeps finetune in four bits, two's complement: a stored -3 becomes 3, and a stored 2
    // becomes 14, which is -2.
    header[kFinetuneInSampleHeader] = static_cast<std::uint8_t>(-finetune & 0x0F);
    // A loop start that only doubled ends the loop at the sample's end was
    // written in bytes, as OpenMPT reads it.
    const int length = 2 * header_16(header, kLengthInSampleHeader);
    // Lengths and starts count words, `length` and `end` bytes. With a length of 1000, a start of
    // 250 and a loop of 500, `end` is 1000 + 1000 = 2000, the sample's end, so the start becomes
    // 500. A start of 0 has nothing to double.
    const int start = header_16(header, kLoopStartInSampleHeader);
    const int end = 4 * start + 2 * header_16(header, kLoopLengthInSampleHeader);
    if (start != 0 && length - 2 <= end && end <= length) {
        put_16(header, kLoopStartInSampleHeader, 2 * start);
    }
    drop_one_word_sample(header);
    return header;
}

ModSampleHeader noiserunner_header(const ModuleBytes& module, std::size_t sample) {
    // The headers stand at the very start of the module, with no title before them.
    const std::size_t at = kNoiseRunnerHeaderSize * sample;
    ModSampleHeader header{};
    put_16(header, kLengthInSampleHeader, big_endian_16(module, at + kNoiseRunnerLength));
    const int finetune = signed_16(big_endian_16(module, at + kNoiseRunnerFinetune));
    // The number is a negative multiple of kFinetuneStep: minus three steps is finetune 3. Zero, a
    // positive number or an uneven one gives 0.
    header[kFinetuneInSampleHeader] =
        finetune < 0 && finetune % kFinetuneStep == 0
            ? static_cast<std::uint8_t>((-finetune / kFinetuneStep) & 0x0F)
            : 0;
    constexpr int kLoudest = 64;
    header[kVolumeInSampleHeader] = static_cast<std::uint8_t>(
        std::min(big_endian_16(module, at + kNoiseRunnerVolume), kLoudest));
    // The loop's start is where its address lies past the sample's, in bytes.
    const int loop_length = big_endian_16(module, at + kNoiseRunnerLoopLength);
    const std::uint32_t address = big_endian_32(module, at + kNoiseRunnerAddress);
    const std::uint32_t loop = big_endian_32(module, at + kNoiseRunnerLoopAddress);
    // A loop address below the sample's would wrap round in the unsigned subtraction, so such a
    // sample is taken as not looped.
    const bool looped = loop_length > 1 && loop >= address;
    // MOD headers count words: a loop address 0x200 bytes past the sample's is a start of 0x100.
    // Without a loop, start 0 and length 1 are the MOD form for none.
    put_16(header, kLoopStartInSampleHeader, looped ? static_cast<int>((loop - address) / 2) : 0);
    put_16(header, kLoopLengthInSampleHeader, looped ? loop_length : 1);
    return header;
}

ModSampleHeader chiptracker_header(const ModuleBytes& module, std::size_t sample) {
    const std::size_t at = kChipTrackerHeaders + kSampleHeaderSize * sample;
    // A synth sample plays waveforms, not data: the player skips it.
    if (byte_or_zero(module, at) == 0) {
        // An empty header has length 0, so the sample claims no data. A header missing from a cut
        // module comes out the same way.
        return ModSampleHeader{};
    }
    ModSampleHeader header = mod_header_at(module, at);
    // Its loop start counts bytes.
    put_16(header, kLoopStartInSampleHeader, header_16(header, kLoopStartInSampleHeader) / 2);
    drop_one_word_sample(header);
    return header;
}

ModSampleHeader plain_header(const ModuleBytes& module, std::size_t sample) {
    ModSampleHeader header =
        mod_header_at(module, kSampleHeadersOffset + kSampleHeaderSize * sample);
    // These formats keep their headers where a MOD does and in its form, so nothing else needs
    // changing.
    drop_one_word_sample(header);
    return header;
}

// Where the samples' data starts.
std::size_t sample_data(const ModuleBytes& module, const TrackerLayout& layout) {
    switch (layout.tracker) {
        case Tracker::unic:
        case Tracker::noiserunner:
            // Up to layout.top, not the image's limit: the samples come after all the song's
            // patterns, including those the image leaves out.
            return cells_end(module, layout, layout.top);
        case Tracker::images_music_system:
            // The module itself gives the place, so it need not be worked out from the patterns.
            return big_endian_32(module, kImsSampleDataOffset);
        case Tracker::chiptracker: {
            // After the largest track any position names.
            std::size_t end = layout.cells;
            // Every position counts, even those the image has no room for, since their tracks also
            // stand before the samples. Without positions the data starts where the tracks would.
            for (int position = 0; position < layout.positions; ++position) {
                for (int channel = 0; channel < kStandardChannels; ++channel) {
                    end =
                        std::max(end, track_offset(module, layout, position, channel) + kTrackSize);
                }
            }
            return end;
        }
        case Tracker::ice_tracker:
        case Tracker::mod:
            break;
    }
    // The module stores its count of tracks, so tracks no position names are stepped over as well.
    return kIceTrackerTracks +
           kTrackSize * static_cast<std::size_t>(byte_or_zero(module, kIceTrackerTrackCount));
}

}  // namespace

ModSamples tracker_samples(const ModuleBytes& module, const TrackerLayout& layout) {
    ModSamples samples{};
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        // Whatever the format, the header comes out in MOD form, lengths and loops in words, so
        // what uses the samples need not know the tracker.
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
                samples.headers[sample] = plain_header(module, sample);
                break;
        }
    }
    // A single offset stands for the whole block of sample data, so it has to be found from the
    // entire song and not from the converted part.
    samples.data_offset = sample_data(module, layout);
    return samples;
}

}  // namespace zrvn
