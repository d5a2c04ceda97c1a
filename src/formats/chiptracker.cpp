#include "formats/chiptracker.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "bytes/byte_order.hpp"
#include "formats/mod.hpp"
#include "formats/probe_helpers.hpp"
#include "formats/tracker_reading.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// ChipTracker ("KRIS" at 952): MOD sample headers from 22, the song as a
// table of (track, transpose) pairs, four a position, then the synth
// samples' waveforms and the tracks.
constexpr std::size_t kChipTrackerMagic = 952;
constexpr std::size_t kChipTrackerPositions = 956;
constexpr std::size_t kChipTrackerRestart = 957;
constexpr std::size_t kChipTrackerTrackTable = 958;
constexpr std::size_t kChipTrackerPositionSize = std::size_t{2} * kStandardChannels;
constexpr std::size_t kChipTrackerHeaders = 22;
constexpr std::size_t kChipTrackerTracks = 1984;  // with no synth waveforms
constexpr std::size_t kChipTrackerWaveformSize = 64;
constexpr unsigned kChipTrackerNoNote = 0xA8;
// A note byte is twice a note number; 35 below it is C-1, the image's note 1.
constexpr int kChipTrackerNoteBelowTheImage = 35;
static_assert(kChipTrackerTrackTable + 128 * kChipTrackerPositionSize + 2 == kChipTrackerTracks);

// Where ChipTracker's tracks start: after the waveforms its synth samples
// (headers whose name starts with 0) ask for. Such a header names its
// waveforms in name bytes 1, 5, 10 and 19: the largest, compared as signed
// bytes and kept as a byte m, asks for (m + 1) mod 256 of them when it is
// not 0. The tracks follow the most any header asks for.
constexpr std::size_t chiptracker_tracks(const ModuleBytes& head) {
    std::size_t waveforms = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t header = kChipTrackerHeaders + sample * kSampleHeaderSize;
        if (byte_or_zero(head, header) != 0) {
            continue;
        }
        int largest = -128;
        for (const std::size_t at :
             {std::size_t{1}, std::size_t{5}, std::size_t{10}, std::size_t{19}}) {
            largest = std::max(largest, signed_8(byte_or_zero(head, header + at)));
        }
        const auto m = static_cast<std::uint8_t>(largest);
        if (m != 0) {
            waveforms = std::max(waveforms, std::size_t{static_cast<std::uint8_t>(m + 1)});
        }
    }
    return kChipTrackerTracks + kChipTrackerWaveformSize * waveforms;
}

// The song's positions, as its byte at 956 counts them.
constexpr unsigned chiptracker_positions(const ModuleBytes& head) {
    return byte_or_zero(head, kChipTrackerPositions);
}

// Where the (track, transpose) pair of `channel` (0..3) at song position
// `position` lies in the table.
constexpr std::size_t chiptracker_entry(std::size_t position, std::size_t channel) {
    return kChipTrackerTrackTable + kChipTrackerPositionSize * position + 2 * channel;
}

// Where the track that pair names starts, the tracks starting at `tracks`.
constexpr std::size_t chiptracker_track(const ModuleBytes& head, std::size_t tracks,
                                        std::size_t position, std::size_t channel) {
    return tracks + kTrackSize * byte_or_zero(head, chiptracker_entry(position, channel));
}

// The semitones that pair adds to its track's notes, a signed byte.
constexpr int chiptracker_transpose(const ModuleBytes& head, std::size_t position,
                                    std::size_t channel) {
    return signed_8(byte_or_zero(head, chiptracker_entry(position, channel) + 1));
}

// Where the last of the tracks that positions 0..positions-1 name ends: 0
// when there is no position.
constexpr std::size_t chiptracker_tracks_end(const ModuleBytes& head, std::size_t tracks,
                                             std::size_t positions) {
    std::size_t end = 0;
    for (std::size_t position = 0; position < positions; ++position) {
        for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
            end = std::max(end, chiptracker_track(head, tracks, position, channel) + kTrackSize);
        }
    }
    return end;
}

// The probe ----------------------------------------------------------------

constexpr std::size_t kShortestChipTrackerFile = 1982;
constexpr unsigned kMostChipTrackerPositions = 128;
constexpr unsigned kHighestChipTrackerRestart = 127;
constexpr int kMostChipTrackerScore = 40;

// The score of the headers that are no synth sample's (whose name starts
// with a byte other than 0).
int chiptracker_header_score(const ModuleBytes& head) {
    int score = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t offset = kChipTrackerHeaders + sample * kSampleHeaderSize;
        if (byte_or_zero(head, offset) != 0) {
            score += header_score(sample_header_at(head, offset));
        }
    }
    return score;
}

// The note bytes no ChipTracker cell has: odd ones, and those outside
// 0x18..0x9E but 0xA8 (none).
constexpr std::array<bool, 256> make_bad_chiptracker_note_bytes() {
    std::array<bool, 256> bad{};
    for (unsigned b0 = 0; b0 < 256; ++b0) {
        bad[b0] = !(b0 % 2 == 0 && ((b0 >= 0x18 && b0 <= 0x9E) || b0 == kChipTrackerNoNote));
    }
    return bad;
}

constexpr std::array<bool, 256> kBadChipTrackerNoteBytes = make_bad_chiptracker_note_bytes();

bool is_chiptracker_module(ModuleInFile& module) {
    if (!starts_with(module.reach(kChipTrackerMagic + 4), kChipTrackerMagic, "KRIS", 4) ||
        !module.holds(kShortestChipTrackerFile)) {
        return false;
    }
    const ModuleBytes head = module.reach(kChipTrackerTracks);
    const unsigned positions = chiptracker_positions(head);
    if (positions > kMostChipTrackerPositions ||
        byte_or_zero(head, kChipTrackerRestart) > kHighestChipTrackerRestart) {
        return false;
    }
    const std::size_t tracks = chiptracker_tracks(head);
    if (chiptracker_header_score(head) > kMostChipTrackerScore) {
        return false;
    }
    // Each position names a track for each of the four channels.
    const std::size_t end = chiptracker_tracks_end(head, tracks, positions);
    if (!module.holds(end)) {
        return false;
    }
    const ModuleBytes bytes = module.reach(end);
    if (bytes.size < end) {
        return false;
    }
    // Every cell of every track named, one lookup and no branch a cell.
    unsigned bad = 0;
    for (std::size_t position = 0; position < positions; ++position) {
        for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
            const std::uint8_t* track =
                bytes.data + chiptracker_track(bytes, tracks, position, channel);
            for (const std::uint8_t* cell = track; cell < track + kTrackSize; cell += kCellSize) {
                bad |= static_cast<unsigned>(kBadChipTrackerNoteBytes[cell[0]]) |
                       static_cast<unsigned>(cell[2] >= 0x10);
            }
        }
    }
    return bad == 0;
}

// The reader ---------------------------------------------------------------

// A note, its track's transpose added, kept within the three octaves as the
// player keeps it.
constexpr int chiptracker_note(unsigned b0, int transpose) {
    return static_cast<int>(b0 / 2) - kChipTrackerNoteBelowTheImage + transpose;
}

// b0 the note byte, b1 the sample, b2's low half the command, b3 its
// parameter.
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

struct ChipTrackerCells {
    int transpose;
    [[nodiscard]] ImageCell operator()(const std::uint8_t* cell) const {
        return chiptracker_cell(cell[0], cell[1], cell[2], cell[3], transpose);
    }
};

// No position, no pattern: the image's pattern 0 stays empty.
FormatReading read_chiptracker(const ModuleBytes& head, const ModuleLayout& layout) {
    const auto positions = static_cast<int>(chiptracker_positions(head));
    return FormatReading{layout, std::max(positions - 1, 0), chiptracker_tracks(head),
                         read_finetune_row(head), positions};
}

std::size_t chiptracker_cells_end(const ModuleBytes& module, const FormatReading& reading,
                                  int highest) {
    return chiptracker_tracks_end(
        module, reading.cells, static_cast<std::size_t>(std::min(highest + 1, reading.positions)));
}

CellAccount account_chiptracker_cell(const ModuleBytes& module, const FormatReading& reading,
                                     int position, int row, int channel) {
    if (position >= reading.positions) {
        return kNoPosition;
    }
    const auto p = static_cast<std::size_t>(position);
    const auto c = static_cast<std::size_t>(channel);
    unsigned b[4];
    if (!read_cell_bytes(module,
                         chiptracker_track(module, reading.cells, p, c) +
                             kCellSize * static_cast<std::size_t>(row),
                         kCellSize, b)) {
        return kPastTheEnd;
    }
    const int transpose = chiptracker_transpose(module, p, c);
    return account_of(
        chiptracker_cell(b[0], b[1], b[2], b[3], transpose),
        b[0] == kChipTrackerNoNote ? 0 : note_number_period(chiptracker_note(b[0], transpose)),
        static_cast<int>(b[2] & 0x0F), static_cast<int>(b[3]));
}

void convert_chiptracker_position(const ModuleBytes& module, const FormatReading& reading,
                                  int position, std::uint8_t* out, CellLosses& losses) {
    const auto p = static_cast<std::size_t>(position);
    convert_four_tracks<true>(
        account_chiptracker_cell, module, reading, position, out, losses,
        [&](int /*position*/, int channel) {
            return chiptracker_track(module, reading.cells, p, static_cast<std::size_t>(channel));
        },
        [&](int /*position*/, int channel) {
            return ChipTrackerCells{
                chiptracker_transpose(module, p, static_cast<std::size_t>(channel))};
        });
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

// The sample data follows the largest track any position names.
ModSamples chiptracker_samples(const ModuleBytes& module, const FormatReading& reading) {
    return samples_of(module, chiptracker_header,
                      std::max(reading.cells, chiptracker_tracks_end(
                                                  module, reading.cells,
                                                  static_cast<std::size_t>(reading.positions))));
}

}  // namespace

const FormatEntry kChipTracker{kTriedWithoutSignature,
                               is_chiptracker_module,
                               kStandardLayout,
                               kIsChipTracker,
                               true,
                               true,
                               false,
                               tracker_head_size,
                               read_chiptracker,
                               chiptracker_cells_end,
                               account_chiptracker_cell,
                               convert_chiptracker_position,
                               positions_in_turn,
                               position_itself,
                               chiptracker_samples};

}  // namespace zrvn
