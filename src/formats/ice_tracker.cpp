#include "formats/ice_tracker.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "formats/mod.hpp"
#include "formats/probe_helpers.hpp"
#include "formats/tracker_reading.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// The magic, after a 15-sample header of the format's own.
constexpr std::size_t kIceTrackerMagicOffset = 1464;

// Soundtracker 2.6 and Ice Tracker: MOD sample headers, the song length at
// 950, the number of tracks at 951, then a track number a channel of each
// position, the magic at 1464 and the tracks, MOD cells, from 1468.
constexpr std::size_t kIceTrackerPositions = kSongLengthOffset;
constexpr std::size_t kIceTrackerTrackCount = kRestartOffset;
constexpr std::size_t kIceTrackerTrackTable = kOrderTableOffset;
constexpr std::size_t kIceTrackerTracks = kIceTrackerMagicOffset + 4;
constexpr int kMostIceTrackerPositions = 128;
static_assert(kIceTrackerTrackTable + std::size_t{kMostIceTrackerPositions} * kStandardChannels ==
              kIceTrackerMagicOffset);

// The probe ----------------------------------------------------------------

bool has_ice_tracker_magic(ModuleInFile& module) {
    const std::size_t magic = kIceTrackerMagicOffset;
    const ModuleBytes head = module.reach(magic + 4);
    return starts_with(head, magic, "MTN\0", 4) || starts_with(head, magic, "IT10", 4);
}

// The reader ---------------------------------------------------------------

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

struct IceTrackerCells {
    const CellNoteRow& notes;
    [[nodiscard]] ImageCell operator()(const std::uint8_t* cell) const {
        return ice_tracker_cell(cell[0], cell[1], cell[2], cell[3], notes);
    }
};

// A MOD cell, as a MOD's is accounted, with the effects the player lacks
// dropped; its bytes past the end read -1.
constexpr CellAccount ice_tracker_account(const ModuleCell& cell, const CellNoteRow& notes) {
    CellAccount account = account_cell(cell, notes);
    if ((account.fate & kEffectLeftOut) != 0 && !ice_tracker_effect(account.cell)) {
        account.fate &= static_cast<std::uint8_t>(~kEffectLeftOut);
    }
    return account;
}

// Where the track that channel `channel` of song position `position` plays
// starts.
std::size_t track_offset(const ModuleBytes& module, const FormatReading& reading, int position,
                         int channel) {
    const std::size_t entry = kIceTrackerTrackTable +
                              std::size_t{kStandardChannels} * static_cast<std::size_t>(position) +
                              static_cast<std::size_t>(channel);
    return reading.cells + kTrackSize * byte_or_zero(module, entry);
}

// No position, no pattern: the image's pattern 0 stays empty.
FormatReading read_ice_tracker(const ModuleBytes& head, const ModuleLayout& layout) {
    const int positions = std::min(static_cast<int>(byte_or_zero(head, kIceTrackerPositions)),
                                   kMostIceTrackerPositions);
    return FormatReading{layout, std::max(positions - 1, 0), kIceTrackerTracks,
                         read_finetune_row(head), positions};
}

std::size_t ice_tracker_cells_end(const ModuleBytes& module, const FormatReading& reading,
                                  int highest) {
    std::size_t end = 0;
    const int positions = std::min(highest + 1, reading.positions);
    for (int position = 0; position < positions; ++position) {
        for (int channel = 0; channel < kStandardChannels; ++channel) {
            end = std::max(end, track_offset(module, reading, position, channel) + kTrackSize);
        }
    }
    return end;
}

CellAccount account_ice_tracker_cell(const ModuleBytes& module, const FormatReading& reading,
                                     int position, int row, int channel) {
    if (position >= reading.positions) {
        return kNoPosition;
    }
    return ice_tracker_account(read_cell(module, track_offset(module, reading, position, channel) +
                                                     kCellSize * static_cast<std::size_t>(row)),
                               cell_notes(reading.finetune_row));
}

void convert_ice_tracker_position(const ModuleBytes& module, const FormatReading& reading,
                                  int position, std::uint8_t* out, CellLosses& losses) {
    const CellNoteRow& notes = cell_notes(reading.finetune_row);
    convert_four_tracks<false>(
        account_ice_tracker_cell, module, reading, position, out, losses,
        [&](int p, int c) { return track_offset(module, reading, p, c); },
        [&](int /*p*/, int /*c*/) { return IceTrackerCells{notes}; });
}

// MOD sample headers; the data follows every track the file holds.
ModSamples ice_tracker_samples(const ModuleBytes& module, const FormatReading& /*reading*/) {
    return samples_of(module, mod_sample_header,
                      kIceTrackerTracks + kTrackSize * static_cast<std::size_t>(byte_or_zero(
                                                           module, kIceTrackerTrackCount)));
}

}  // namespace

const FormatEntry kIceTracker{kTriedWithoutSignature,
                              has_ice_tracker_magic,
                              kStandardLayout,
                              kIsIceTracker,
                              true,
                              true,
                              false,
                              tracker_head_size,
                              read_ice_tracker,
                              ice_tracker_cells_end,
                              account_ice_tracker_cell,
                              convert_ice_tracker_position,
                              positions_in_turn,
                              position_itself,
                              ice_tracker_samples};

}  // namespace zrvn
