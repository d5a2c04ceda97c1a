#include "formats/packed/the_player4.hpp"

#include <algorithm>
#include <cstring>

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
constexpr auto kRows = static_cast<unsigned>(kRowsPerPattern);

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

// The MOD's headers from the stored ones, a loop's start from its address,
// the finetune from its offset; the samples past the stored ones empty. A
// sample or loop address past its limits is damage.
bool put_sample_headers(const ModuleBytes& file, const Layout& layout, RebuiltModule& module) {
    for (std::size_t sample = 0; sample < layout.samples; ++sample) {
        const std::uint8_t* header = file.data + sample_header_at(sample);
        const std::uint32_t address = big_endian_32(header);
        const std::uint32_t loop = big_endian_32(header + kLoopAddressInHeader);
        if (address >= kAddressLimit || loop >= kAddressLimit || loop < address ||
            address > file.size - layout.sample_data_at) {
            return false;
        }
        const unsigned length = big_endian_16(header + kLengthInHeader);
        const auto finetune =
            static_cast<std::int16_t>(big_endian_16(header + layout.finetune_in_header));
        if (!module.put_zeros(kSampleNameSize) || !module.put_big_endian_16(length) ||
            !module.put(static_cast<std::uint8_t>(finetune / kFinetuneStep)) ||
            !module.put(header[layout.volume_in_header]) ||
            !module.put_big_endian_16(((loop - address) / 2) & 0xFFFFU) ||
            !module.put(header + kLoopLengthInHeader, 2)) {
            return false;
        }
    }
    for (std::size_t sample = layout.samples; sample < kSampleCount; ++sample) {
        if (!module.put_zeros(kSampleHeaderSize - 1) || !module.put(1)) {
            return false;
        }
    }
    return true;
}

// A stored cell as a MOD cell word. Command 8 becomes 0, its parameter
// kept, and a volume slide's parameter above 0x7F its low half moved up, as
// libxmp rebuilds them. A note index past the row is gathered in
// `damage`.
inline std::uint32_t mod_cell_of(const std::uint8_t* stored, unsigned& damage) {
    const unsigned note = (stored[0] & 0x7FU) >> 1;
    damage |= note >= kNoteIndices ? 1U : 0U;
    unsigned info = stored[1];
    unsigned parameter = stored[2];
    const unsigned command = info & 0x0FU;
    if (command == 0x08) {
        info -= 0x08;
    } else if ((command == 0x05 || command == 0x06 || command == 0x0A) && parameter > 0x7F) {
        parameter = (parameter << 4) & 0xF0U;
    }
    return kNoteIndexWords[note] | ((stored[0] & 0x01U) << 4) | (info << 16) | (parameter << 24);
}

// The cell at `row`, then the empty rows or repeats its b3 asks for; the
// row after them. A repeat past the track's end is damage.
inline unsigned put_stored_cell(const std::uint8_t* stored, unsigned row, std::uint8_t* out,
                                unsigned& damage) {
    const std::uint32_t cell = mod_cell_of(stored, damage);
    store_cell_word(out + kRowSize * row, cell);
    const unsigned run = stored[3];
    if (run < kRepeatFrom) {
        return row + 1 + run;
    }
    const unsigned last = row + (kRunBase - run);
    if (ZRVN_SELDOM(last >= kRows)) {
        damage |= 1U;
        return kRows;
    }
    while (row < last) {
        ++row;
        store_cell_word(out + kRowSize * row, cell);
    }
    return last + 1;
}

// One channel of a pattern from the track at `at`, its rows `kRowSize`
// apart from `out`. False where a cell or copy passes the file's end or a
// copy the track's.
bool decode_track(const ModuleBytes& file, std::size_t at, std::size_t copies_at,
                  std::uint8_t* out) {
    const std::uint8_t* const data = file.data;
    const std::size_t size = file.size;
    unsigned damage = 0;
    unsigned row = 0;
    while (row < kRows) {
        if (at + kCellSize > size) {
            return false;
        }
        const std::uint8_t* stored = data + at;
        at += kCellSize;
        if (stored[0] != kCopyMark) {
            row = put_stored_cell(stored, row, out, damage);
            continue;
        }
        const std::size_t from = copies_at + big_endian_16(stored + 2);
        const std::size_t count = stored[1] + 1U;
        if (from > size || count > (size - from) / kCellSize) {
            return false;
        }
        const std::uint8_t* const end = data + from + kCellSize * count;
        for (const std::uint8_t* copied = data + from; copied < end; copied += kCellSize) {
            if (row >= kRows) {
                return false;
            }
            row = put_stored_cell(copied, row, out, damage);
        }
    }
    return damage == 0;
}

// A pattern a position, the order table naming them in turn; each
// sample's data from its address, as far as the file holds it.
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
    if (!module.put_zeros(kTitleSize) || !put_sample_headers(file, layout, module)) {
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
    std::memset(patterns, 0, kFourChannelPatternSize * layout.positions);
    for (std::size_t track = 0; track < std::size_t{kStandardChannels} * layout.positions;
         ++track) {
        const std::size_t address =
            (big_endian_16(file.data + layout.table_at + kTableEntrySize * track) +
             layout.tracks_at) &
            kTrackAddressMask;
        std::uint8_t* out = patterns + kFourChannelPatternSize * (track / kStandardChannels) +
                            kCellSize * (track % kStandardChannels);
        if (!decode_track(file, address, layout.tracks_at, out)) {
            return false;
        }
    }
    for (std::size_t sample = 0; sample < layout.samples; ++sample) {
        const std::uint8_t* header = file.data + sample_header_at(sample);
        const std::size_t from = layout.sample_data_at + big_endian_32(header);
        const std::size_t length = 2 * std::size_t{big_endian_16(header + kLengthInHeader)};
        if (!module.put(file.data + from, std::min(length, file.size - from))) {
            return false;
        }
    }
    return true;
}

}  // namespace

const FormatEntry kThePlayer4 =
    packed_mod_entry(is_the_player4_module, kIsThePlayer4, rebuild_the_player4);

}  // namespace zrvn
