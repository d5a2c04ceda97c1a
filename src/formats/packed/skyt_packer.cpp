/*
 * Recognises a module by its sample headers and its "SKYT" mark, then rebuilds it as a plain
 * four-channel MOD. The probe reads only the first 260 bytes, so the rebuild does its own bounds
 * checks on the song length, the track numbers and the tracks before it follows them. Tracks are
 * shared between positions and channels in the packed form; the rebuild joins four of them into a
 * full pattern for each position, writing the MOD's parts strictly in file order.
 */
#include "formats/packed/skyt_packer.hpp"

#include <algorithm>
#include <array>

#include "bytes/module_bytes.hpp"
#include "formats/packed/cell_words.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// 31 headers of a MOD's fields without the name: length, finetune,
// volume, loop start, loop length; eight bytes unread, "SKYT", the song
// length less one, four 16-bit track numbers a position, a byte unread,
// then the tracks from number 1 (0 is an empty track, not stored).
constexpr std::size_t kPackedHeaderSize = kSampleHeaderSize - kSampleNameSize;
constexpr std::size_t kLengthInHeader = 0;
constexpr std::size_t kLoopStartInHeader = 4;  // its high byte is probed
constexpr std::size_t kNameAt = 256;
constexpr std::size_t kNameSize = 4;
// This is 260, which is also the probed size: a file the probe accepts may still end before its
// song length byte.
constexpr std::size_t kSongLengthAt = kNameAt + kNameSize;
constexpr std::size_t kProbedSize = kSongLengthAt;
constexpr std::size_t kTrackNumbersAt = kSongLengthAt + 1;
constexpr std::size_t kTrackNumberSize = 2;
constexpr std::size_t kPositionSize = kStandardChannels * kTrackNumberSize;
constexpr std::size_t kUnreadBeforeTracks = 1;
constexpr std::size_t kTrackSize = std::size_t{kRowsPerPattern} * kCellSize;
constexpr unsigned kHighestLoopStartByte = 0x40;
constexpr unsigned kLongestSong = 127;
constexpr std::uint8_t kRestart = 0x7F;
constexpr std::size_t kRowSize = kStandardChannels * kCellSize;

bool is_skyt_packer_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kProbedSize);
    if (head.size < kProbedSize) {
        return false;
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        // The loop start is big-endian, so this tests its high byte alone: words up to 0x40FF
        // pass.
        if (head.data[sample * kPackedHeaderSize + kLoopStartInHeader] > kHighestLoopStartByte) {
            return false;
        }
    }
    return starts_with(head, kNameAt, "SKYT", kNameSize);
}

// Where a position names track 0: its cells are all zero, as the MOD's.
constexpr std::uint8_t kEmptyTrack[kTrackSize] = {};

inline constexpr CellFlips kNoteFlips = make_note_flips(0);

// A position's pattern from its four tracks, row by row. False for a note
// index past the row.
bool decode_position(const std::uint8_t* const (&tracks)[kStandardChannels], std::uint8_t* out) {
    // All cell words are ORed together so that one test after the loop finds a bad note index in
    // any of them; by then the whole pattern has been written, even when the answer is false.
    std::uint32_t gathered = 0;
    // One step is a row: 4 bytes on in each track, 16 in the pattern. At row 1, channel 2's cell
    // goes from track byte 4 to pattern byte 24.
    for (std::size_t at = 0; at < kTrackSize; at += kCellSize, out += kRowSize) {
        const std::uint32_t cells[kStandardChannels] = {
            mod_cell_word(cell_word(tracks[0] + at), kNoteFlips),
            mod_cell_word(cell_word(tracks[1] + at), kNoteFlips),
            mod_cell_word(cell_word(tracks[2] + at), kNoteFlips),
            mod_cell_word(cell_word(tracks[3] + at), kNoteFlips)};
        gathered |= cells[0] | cells[1] | cells[2] | cells[3];
        store_cell_word(out, cells[0]);
        store_cell_word(out + kCellSize, cells[1]);
        store_cell_word(out + 2 * kCellSize, cells[2]);
        store_cell_word(out + 3 * kCellSize, cells[3]);
    }
    return (gathered & kPastTheRow) == 0;
}

bool put_sample_headers(const ModuleBytes& file, RebuiltModule& module) {
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        if (!module.put_zeros(kSampleNameSize) ||
            !module.put(file.data + sample * kPackedHeaderSize, kPackedHeaderSize)) {
            return false;
        }
    }
    return true;
}

// A pattern a position, the order table naming them in turn.
bool rebuild_skyt_packer(const ModuleBytes& file, UnpackedBytes& bytes) {
    if (kSongLengthAt >= file.size) {
        return false;
    }
    // The stored byte is one less than the length, so there is always at least one position, and
    // 126 is the highest byte accepted.
    const unsigned positions = file.data[kSongLengthAt] + 1U;
    const std::size_t tracks_at = kTrackNumbersAt + kPositionSize * positions + kUnreadBeforeTracks;
    // This must come before the loop below, which reads the track numbers without a test each.
    // With two positions they start at 261 and the tracks at 278.
    if (positions > kLongestSong || tracks_at > file.size) {
        return false;
    }
    unsigned highest = 0;
    for (std::size_t at = kTrackNumbersAt; at < kTrackNumbersAt + kPositionSize * positions;
         at += kTrackNumberSize) {
        highest = std::max(highest, big_endian_16(file.data + at));
    }
    // Every track named must be whole; the sample data follows the last.
    const std::size_t samples_at = tracks_at + kTrackSize * highest;
    // With tracks from 278 and a highest number of 3, the samples start at 278 + 3 * 256 = 1046.
    // Passing this test keeps each track pointer taken below inside the file.
    if (samples_at > file.size) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        sample_bytes +=
            2 * std::size_t{big_endian_16(file, sample * kPackedHeaderSize + kLengthInHeader)};
    }
    // At most 127 positions are numbered, so the table can't overflow, and the entries past the
    // song stay zero.
    std::uint8_t order[kOrderTableSize] = {};
    for (std::size_t position = 0; position < positions; ++position) {
        order[position] = static_cast<std::uint8_t>(position);
    }
    RebuiltModule module(bytes);
    module.reserve(kPatternDataOffset + kFourChannelPatternSize * positions + sample_bytes);
    if (!module.put_zeros(kTitleSize) || !put_sample_headers(file, module) ||
        !module.put(static_cast<std::uint8_t>(positions)) || !module.put(kRestart) ||
        !module.put(order, sizeof order) || !module.put_signature()) {
        return false;
    }
    std::uint8_t* out = module.extend(kFourChannelPatternSize * positions);
    if (out == nullptr) {
        return false;
    }
    for (std::size_t position = 0; position < positions; ++position) {
        const std::uint8_t* tracks[kStandardChannels];
        for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
            const unsigned track =
                big_endian_16(file.data + kTrackNumbersAt + kPositionSize * position +
                              kTrackNumberSize * channel);
            // Numbers count from 1, hence the subtraction: track 3 starts at 278 + 512 = 790. Zero
            // must be caught first, or it would point before the tracks.
            tracks[channel] =
                track == 0 ? kEmptyTrack : file.data + tracks_at + kTrackSize * (track - 1);
        }
        if (!decode_position(tracks, out)) {
            return false;
        }
        out += kFourChannelPatternSize;
    }
    return module.put_sample_data(file, samples_at, sample_bytes);
}

}  // namespace

const FormatEntry kSkytPacker =
    packed_mod_entry(is_skyt_packer_module, kIsSkytPacker, rebuild_skyt_packer);

}  // namespace zrvn
