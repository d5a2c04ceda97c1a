#include "formats/packed/the_player4.hpp"

#include <algorithm>
#include <cstring>

#include "bytes/byte_order.hpp"
#include "bytes/module_bytes.hpp"
#include "formats/packed/cell_words.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// The mark ("P40A", "P40B" or "P41A"), the number of patterns stored
// (unread), the song length, the number of samples, a zero byte, the
// addresses of the tracks, of the track table and of the sample data; then
// a 16-byte header a sample. The table and the tracks start 4 bytes after
// their addresses.
constexpr std::size_t kMarkSize = 4;
constexpr std::size_t kProbedSize = 8;  // what libxmp's test asks for
constexpr std::size_t kSongLengthAt = 5;
constexpr std::size_t kSampleCountAt = 6;
constexpr std::size_t kTracksAddressAt = 8;
constexpr std::size_t kTableAddressAt = 12;
constexpr std::size_t kSampleDataAddressAt = 16;
constexpr std::size_t kPackedHeadersAt = 20;
constexpr std::size_t kPastTheAddress = 4;
static_assert(kTracksAddressAt + 4 == kTableAddressAt &&
              kTableAddressAt + 4 == kSampleDataAddressAt &&
              kSampleDataAddressAt + 4 == kPackedHeadersAt);

// A sample's header: its address in the sample data, its length in words,
// its loop's address and length in words; then P40A's and P40B's finetune
// word, a zero byte and the volume, or P41A's zero byte, volume and
// finetune word. The finetune is an offset into The Player's period
// tables, 37 words a finetune.
constexpr std::size_t kPackedHeaderSize = 16;
constexpr std::size_t kLengthInHeader = 4;
constexpr std::size_t kLoopAddressInHeader = 6;
constexpr std::size_t kLoopLengthInHeader = 10;
constexpr std::size_t kFinetuneIn40 = 12;
constexpr std::size_t kVolumeIn40 = 15;
constexpr std::size_t kVolumeIn41 = 13;
constexpr std::size_t kFinetuneIn41 = 14;
static_assert(kFinetuneIn41 + 2 == kPackedHeaderSize && kVolumeIn40 + 1 == kPackedHeaderSize);
constexpr int kFinetuneStep = 2 * 37;

// libxmp's limits: a song of at most 127 positions, an address below 2^31,
// a track's address kept in 16 bits (it wraps there).
constexpr unsigned kLongestSong = 127;
constexpr std::uint32_t kAddressLimit = 0x80000000U;
constexpr std::size_t kTrackAddressMask = 0xFFFF;
constexpr std::size_t kTableEntrySize = 2;
constexpr std::size_t kTablePositionSize = kStandardChannels * kTableEntrySize;

// A track's cell: b0 the note index doubled, its low bit the sample's bit
// 4 (0x80 marks a copy instead); b1 the sample's low bits and the command;
// b2 the parameter; b3 how many rows stay empty after it, or from 0x80 up
// the cell again 256 - b3 times. A copy is b1 + 1 cells stored at offset
// b2 b3 of the tracks, each read as its own b3 says.
constexpr std::uint8_t kCopyMark = 0x80;
constexpr unsigned kRepeatFrom = 0x80;
constexpr unsigned kRunBase = 0x100;
constexpr std::size_t kRowSize = kStandardChannels * kCellSize;
constexpr std::size_t kRows = kRowsPerPattern;

constexpr std::size_t sample_header_at(std::size_t sample) {
    return kPackedHeadersAt + kPackedHeaderSize * sample;
}

bool is_the_player4_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kProbedSize);
    return head.size >= kProbedSize &&
           (starts_with(head, 0, "P40A", kMarkSize) || starts_with(head, 0, "P40B", kMarkSize) ||
            starts_with(head, 0, "P41A", kMarkSize));
}

struct Layout {
    unsigned positions;
    unsigned samples;
    std::size_t tracks_at;       // past the address: where copies are counted from
    std::size_t table_at;        // past the address
    std::size_t sample_data_at;  // sample addresses count from here
    std::size_t finetune_in_header;
    std::size_t volume_in_header;
};

// The header's counts and addresses, each inside the file, the sample
// headers and the track table whole. An empty song is refused: libxmp's
// reader of the rebuilt module finds no pattern.
bool read_layout(const ModuleBytes& file, Layout& layout) {
    if (file.size < kPackedHeadersAt) {
        return false;
    }
    const std::uint32_t tracks = big_endian_32(file, kTracksAddressAt);
    const std::uint32_t table = big_endian_32(file, kTableAddressAt);
    const std::uint32_t sample_data = big_endian_32(file, kSampleDataAddressAt);
    if (std::max({tracks, table, sample_data}) >= std::min<std::size_t>(file.size, kAddressLimit)) {
        return false;
    }
    const bool p41 = starts_with(file, 0, "P41A", kMarkSize);
    layout = Layout{file.data[kSongLengthAt],
                    file.data[kSampleCountAt],
                    std::size_t{tracks} + kPastTheAddress,
                    std::size_t{table} + kPastTheAddress,
                    sample_data,
                    p41 ? kFinetuneIn41 : kFinetuneIn40,
                    p41 ? kVolumeIn41 : kVolumeIn40};
    return layout.positions != 0 && layout.positions <= kLongestSong &&
           layout.samples <= kSampleCount && sample_header_at(layout.samples) <= file.size &&
           layout.table_at + kTablePositionSize * layout.positions <= file.size;
}

// The MOD's title and headers from the stored ones, a loop's start from
// its address, the finetune from its offset; the samples past the stored
// ones empty. A sample or loop address past its limits is damage.
bool put_sample_headers(const ModuleBytes& file, const Layout& layout, RebuiltModule& module) {
    // The title and the 31 headers written in place, cleared by one memset
    // of a constant size, not a call a header.
    std::uint8_t* const head = module.extend(kTitleSize + kSampleHeaderSize * kSampleCount);
    if (head == nullptr) {
        return false;
    }
    std::memset(head, 0, kTitleSize + kSampleHeaderSize * kSampleCount);
    std::uint8_t* const records = head + kTitleSize;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        std::uint8_t* const fields = records + kSampleHeaderSize * sample + kSampleNameSize;
        if (sample >= layout.samples) {
            fields[kSampleHeaderSize - kSampleNameSize - 1] = 1;  // a loop of one word
            continue;
        }
        const std::uint8_t* header = file.data + sample_header_at(sample);
        const std::uint32_t address = big_endian_32(header);
        const std::uint32_t loop = big_endian_32(header + kLoopAddressInHeader);
        if (address >= kAddressLimit || loop >= kAddressLimit || loop < address ||
            address > file.size - layout.sample_data_at) {
            return false;
        }
        const auto finetune =
            static_cast<std::int16_t>(big_endian_16(header + layout.finetune_in_header));
        std::memcpy(fields, header + kLengthInHeader, 2);
        fields[2] = static_cast<std::uint8_t>(finetune / kFinetuneStep);
        fields[3] = header[layout.volume_in_header];
        put_big_endian_16(fields + 4, ((loop - address) / 2) & 0xFFFFU);
        std::memcpy(fields + 6, header + kLoopLengthInHeader, 2);
    }
    return true;
}

// By a stored cell's b0, the MOD cell's b0 and b1: the note index's period
// and the sample's bit 4; kPastTheRow for an index past the row.
constexpr CellFlips make_note_words() {
    CellFlips words{};
    for (std::uint32_t byte = 0; byte < words.size(); ++byte) {
        const std::uint32_t index = (byte & 0x7FU) >> 1;
        words[byte] =
            index < kNoteIndices ? kNoteIndexWords[index] | ((byte & 0x01U) << 4) : kPastTheRow;
    }
    return words;
}

inline constexpr CellFlips kNoteWords = make_note_words();

// The commands libxmp changes: 8 becomes 0, its parameter kept, and a
// volume slide's (5, 6, A) parameter above 0x7F its low half moved up.
constexpr unsigned kChangedCommands = (1U << 0x05) | (1U << 0x06) | (1U << 0x08) | (1U << 0x0A);

ZRVN_OUT_OF_LINE std::uint32_t changed_command(std::uint32_t cell) {
    if (((cell >> 16) & 0x0FU) == 0x08) {
        return cell - (0x08U << 16);
    }
    const unsigned parameter = cell >> 24;
    return parameter > 0x7F ? (cell & 0x00FFFFFFU) | (((parameter << 4) & 0xF0U) << 24) : cell;
}

// A stored cell, one word with b0 lowest, as a MOD cell word: b1 and b2
// move up to the command and parameter bytes.
inline std::uint32_t mod_cell_of(std::uint32_t stored) {
    const std::uint32_t cell = kNoteWords[stored & 0xFFU] | ((stored << 8) & 0xFFFF0000U);
    return ZRVN_SELDOM((kChangedCommands >> ((stored >> 8) & 0x0FU)) & 1U) ? changed_command(cell)
                                                                           : cell;
}

// The cell at `out`, then the empty rows or repeats its b3 asks for, no
// further than the track's `end`; the place after them. Gathers
// kPastTheRow for a note index past the row or a repeat past the end.
inline std::uint8_t* put_stored_cell(std::uint32_t stored, std::uint8_t* out,
                                     std::uint8_t* const end, std::uint32_t& gathered) {
    const std::uint32_t cell = mod_cell_of(stored);
    gathered |= cell;
    store_cell_word(out, cell);
    out += kRowSize;
    if (!ZRVN_SELDOM(stored > 0x00FFFFFFU)) {
        return out;
    }
    const unsigned run = stored >> 24;
    const auto rows_left = static_cast<unsigned>(static_cast<std::size_t>(end - out) / kRowSize);
    if (run < kRepeatFrom) {
        return out + kRowSize * std::min(run, rows_left);
    }
    const unsigned repeats = kRunBase - run;
    if (ZRVN_SELDOM(repeats > rows_left)) {
        gathered |= kPastTheRow;
        return end;
    }
    for (unsigned row = repeats; row != 0; --row, out += kRowSize) {
        store_cell_word(out, cell);
    }
    return out;
}

// One channel of a pattern from the track at `at`, its rows `kRowSize`
// apart from `out`. False where a cell or copy passes the file's end or a
// copy the track's. A track reads at most a cell a row before its copies:
// where the file holds that many, `kNearTheEnd` is false and the loop
// tests nothing more.
template <bool kNearTheEnd>
bool decode_track(const ModuleBytes& file, std::size_t at, std::size_t copies_at,
                  std::uint8_t* out) {
    const std::uint8_t* const data = file.data;
    const std::size_t size = file.size;
    std::uint8_t* const end = out + kRowSize * kRows;
    std::uint32_t gathered = 0;
    while (out < end) {
        if (kNearTheEnd && at + kCellSize > size) {
            return false;
        }
        const std::uint32_t stored = load_cell_word(data + at);
        at += kCellSize;
        if (!ZRVN_SELDOM((stored & 0xFFU) == kCopyMark)) {
            out = put_stored_cell(stored, out, end, gathered);
            continue;
        }
        // A copy: b1 + 1 cells from offset b2 b3 of the tracks, each with
        // its own empty rows or repeats, none left at the track's end.
        const std::size_t from = copies_at + ((stored >> 8) & 0xFF00U) + (stored >> 24);
        const std::size_t copied_end = from + kCellSize * (((stored >> 8) & 0xFFU) + 1U);
        if (copied_end > size) {
            return false;
        }
        for (const std::uint8_t* copied = data + from; copied < data + copied_end;
             copied += kCellSize) {
            if (out >= end) {
                return false;
            }
            out = put_stored_cell(load_cell_word(copied), out, end, gathered);
        }
    }
    return (gathered & kPastTheRow) == 0;
}

bool decode_track_at(const ModuleBytes& file, std::size_t at, std::size_t copies_at,
                     std::uint8_t* out) {
    return at + kCellSize * kRows <= file.size ? decode_track<false>(file, at, copies_at, out)
                                               : decode_track<true>(file, at, copies_at, out);
}

// A pattern a position, the order table naming them in turn; each
// sample's data from its address. A sample the file holds only part of is
// damage, as libxmp finds it.
bool rebuild_the_player4(const ModuleBytes& file, UnpackedBytes& bytes) {
    Layout layout{};
    if (!read_layout(file, layout)) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < layout.samples; ++sample) {
        sample_bytes +=
            2 * std::size_t{big_endian_16(file.data + sample_header_at(sample) + kLengthInHeader)};
    }
    RebuiltModule module(bytes);
    module.reserve(kPatternDataOffset + kFourChannelPatternSize * layout.positions + sample_bytes);
    if (!put_sample_headers(file, layout, module)) {
        return false;
    }
    std::uint8_t order[kOrderTableSize] = {};
    for (unsigned position = 0; position < layout.positions; ++position) {
        order[position] = static_cast<std::uint8_t>(position);
    }
    if (!module.put(static_cast<std::uint8_t>(layout.positions)) || !module.put(0x7F) ||
        !module.put(order, sizeof order) || !module.put_signature()) {
        return false;
    }
    std::uint8_t* patterns = module.extend(kFourChannelPatternSize * layout.positions);
    if (patterns == nullptr) {
        return false;
    }
    // A pattern at a time: one call for them all would clear them a byte at
    // a time where the C library chooses to.
    for (std::size_t position = 0; position < layout.positions; ++position) {
        std::memset(patterns + kFourChannelPatternSize * position, 0, kFourChannelPatternSize);
    }
    for (std::size_t track = 0; track < std::size_t{kStandardChannels} * layout.positions;
         ++track) {
        const std::size_t address =
            (big_endian_16(file.data + layout.table_at + kTableEntrySize * track) +
             layout.tracks_at) &
            kTrackAddressMask;
        std::uint8_t* out = patterns + kFourChannelPatternSize * (track / kStandardChannels) +
                            kCellSize * (track % kStandardChannels);
        if (!decode_track_at(file, address, layout.tracks_at, out)) {
            return false;
        }
    }
    for (std::size_t sample = 0; sample < layout.samples; ++sample) {
        const std::uint8_t* header = file.data + sample_header_at(sample);
        const std::size_t from = layout.sample_data_at + big_endian_32(header);
        const std::size_t length = 2 * std::size_t{big_endian_16(header + kLengthInHeader)};
        if (length > file.size - from || !module.put(file.data + from, length)) {
            return false;
        }
    }
    return true;
}

}  // namespace

const FormatEntry kThePlayer4 =
    packed_mod_entry(is_the_player4_module, kIsThePlayer4, rebuild_the_player4);

}  // namespace zrvn
