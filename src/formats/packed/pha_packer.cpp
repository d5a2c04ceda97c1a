#include "formats/packed/pha_packer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "bytes/module_bytes.hpp"
#include "formats/packed/cell_words.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// A sample's header: its length, a byte, the volume, the loop start and
// length, the sample data's address, a byte, and the finetune less 11.
constexpr std::size_t kHeaderSize = 14;
constexpr std::size_t kVolumeInHeader = 3;
constexpr std::size_t kLoopStartInHeader = 4;
constexpr std::size_t kLoopLengthInHeader = 6;
constexpr std::size_t kAddressInHeader = 8;
constexpr std::size_t kFinetuneInHeader = 13;
constexpr unsigned kFinetuneBias = 11;

// After the headers, 14 bytes unknown, then the positions' addresses, and
// the sample data where they end.
constexpr std::size_t kPositions = 128;
constexpr std::size_t kAddresses = kSampleCount * kHeaderSize + 14;
constexpr std::size_t kSampleData = kAddresses + kPositions * 4;
static_assert(kAddresses == 448 && kSampleData == 960);
constexpr std::size_t kProbeEnd = 451 + kPositions * 4;

// The first sample's data address (its low 16 bits are the first test).
constexpr std::uint32_t kFirstSampleData = 0x3C0;
constexpr std::size_t kMostSampleBytes = kSampleCount * 65535;

// A cell's first byte of 0xFF: the next byte, as 0xFF less it, is how many
// more cells of the last one's channel repeat it.
constexpr std::uint8_t kRepeatMark = 0xFF;

constexpr std::uint8_t kRestart = 0x7F;

// The addresses of the patterns the order numbers, the lowest first, and
// one more after each that lies more than a pattern before the next: the
// depacker's guess at a pattern no position names.
constexpr std::size_t kGuessedFrom = 120;
constexpr std::int64_t kPatternSpan = 1024;
// The depacker's start for the lowest address.
constexpr std::int64_t kNoPatternData = 999999;

// The probe's and the rebuild's bytes hold the headers and the addresses:
// their numbers read without a bounds test.
unsigned number_at(const std::uint8_t* at) {
    return (unsigned{at[0]} << 8) | at[1];
}

std::int32_t address_at(const std::uint8_t* at) {
    return static_cast<std::int32_t>((std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
                                     (std::uint32_t{at[2]} << 8) | at[3]);
}

bool is_pha_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kProbeEnd);
    if (head.size < kProbeEnd || number_at(head.data + kAddressInHeader + 2) != kFirstSampleData) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::uint8_t* const header = head.data + sample * kHeaderSize;
        sample_bytes += 2 * std::size_t{number_at(header)};
        if (header[kVolumeInHeader] > kLoudestVolume ||
            2 * std::size_t{number_at(header + kLoopStartInHeader)} > sample_bytes ||
            static_cast<std::uint32_t>(address_at(header + kAddressInHeader)) < kFirstSampleData) {
            return false;
        }
    }
    if (sample_bytes <= 2 || sample_bytes > kMostSampleBytes) {
        return false;
    }
    // Each position's pattern after the sample data, less two, as signed
    // numbers.
    for (std::size_t position = 0; position < kPositions; ++position) {
        const std::int32_t address = address_at(head.data + kAddresses + 4 * position);
        if (std::int64_t{address} < static_cast<std::int64_t>(sample_bytes + kSampleData - 2)) {
            return false;
        }
    }
    return true;
}

struct PhaOrder {
    std::array<std::uint8_t, kOrderTableSize> order{};
    unsigned song_length = 0;
    unsigned patterns = 1;
    std::int64_t pattern_data = kNoPatternData;
};

PhaOrder read_order(const ModuleBytes& file) {
    // The distinct addresses, the lowest first: sorted from the positions'
    // runs of one address, since songs repeat an address for position after
    // position (the unused ones most of all), which leaves few to sort.
    std::array<std::int32_t, kPositions> addresses;
    std::array<std::int64_t, kPositions> distinct;
    std::size_t runs = 0;
    for (std::size_t position = 0; position < kPositions; ++position) {
        addresses[position] = address_at(file.data + kAddresses + 4 * position);
        if (position == 0 || addresses[position] != addresses[position - 1]) {
            distinct[runs++] = addresses[position];
        }
    }
    std::int64_t* const runs_end = distinct.data() + runs;
    std::sort(distinct.data(), runs_end);
    const auto count =
        static_cast<std::size_t>(std::unique(distinct.data(), runs_end) - distinct.data());
    // The depacker numbers the distinct addresses, a guess after each as
    // above, then a 0 for each of the 120 it looks at past the last one. A
    // guess lies between its address and the next, so the numbers'
    // addresses rise, then are 0: an address other than 0 has at most one
    // number, its distinct address's, and 0 takes its last one.
    std::array<std::uint8_t, kPositions> number_of{};
    std::size_t numbers = 0;
    std::size_t last_zero = 0;
    const std::size_t looked_at = std::min(count, kGuessedFrom);
    for (std::size_t at = 0; at < looked_at && numbers < kPositions; ++at) {
        const std::int64_t address = distinct[at];
        number_of[at] = static_cast<std::uint8_t>(numbers);
        last_zero = address == 0 ? numbers : last_zero;
        ++numbers;
        const std::int64_t next = at + 1 < count ? distinct[at + 1] : 0;
        if (numbers < kPositions && next - address > kPatternSpan) {
            last_zero = address + kPatternSpan == 0 ? numbers : last_zero;
            ++numbers;
        }
    }
    // The zeros for the addresses it looks at past the last one, where
    // there is room for them.
    if (numbers < kPositions && count < kGuessedFrom) {
        last_zero = std::min(numbers + (kGuessedFrom - count), kPositions) - 1;
    }
    PhaOrder order;
    unsigned highest = 0;
    for (std::size_t position = 0; position < kPositions; ++position) {
        const std::int32_t address = addresses[position];
        unsigned number = 0;
        if (position != 0 && address == addresses[position - 1]) {
            number = order.order[position - 1];
        } else if (address == 0) {
            number = static_cast<unsigned>(last_zero);
        } else {
            const auto rank = static_cast<std::size_t>(
                std::lower_bound(distinct.begin(),
                                 distinct.begin() + static_cast<std::ptrdiff_t>(count),
                                 std::int64_t{address}) -
                distinct.begin());
            // None, past those numbered, gives pattern 0.
            number = rank < looked_at ? number_of[rank] : 0;
        }
        order.order[position] = static_cast<std::uint8_t>(number);
        // The song ends at its last position of a pattern other than 0;
        // past it all are 0, so the highest is the whole table's.
        order.song_length = number != 0 ? static_cast<unsigned>(position + 1) : order.song_length;
        highest = std::max(highest, number);
    }
    order.pattern_data = std::min(order.pattern_data, distinct[0]);
    order.patterns = highest + 1;
    return order;
}

// The MOD's head to the signature, written in place: a blank title and
// names, each sample's length, finetune, volume and loop from its header.
void put_head(const ModuleBytes& file, const PhaOrder& order, std::uint8_t* head) {
    std::memset(head, 0, kSongLengthOffset);
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::uint8_t* const in = file.data + sample * kHeaderSize;
        std::uint8_t* const out = head + sample_header_offset(sample);
        const unsigned finetune = in[kFinetuneInHeader];
        out[kLengthInSampleHeader] = in[0];
        out[kLengthInSampleHeader + 1] = in[1];
        out[kFinetuneInSampleHeader] =
            static_cast<std::uint8_t>(finetune != 0 ? finetune + kFinetuneBias : 0);
        out[kVolumeInSampleHeader] = in[kVolumeInHeader];
        static_assert(kLoopLengthInHeader == kLoopStartInHeader + 2);
        std::memcpy(out + kLoopStartInSampleHeader, in + kLoopStartInHeader, 4);
    }
    head[kSongLengthOffset] = static_cast<std::uint8_t>(order.song_length);
    head[kRestartOffset] = kRestart;
    std::memcpy(head + kOrderTableOffset, order.order.data(), kOrderTableSize);
    std::memcpy(head + kSignatureOffset, "M.K.", kSignatureSize);
}

// A cell: b0 the sample number, b1 twice the note index, b2 the command
// (the sample's low half goes into its high bits, OR'd as the depacker
// does), b3 the parameter. One table, for one register to address it: by
// b0, the sample's halves as the MOD holds them; from kByNote on, by b1,
// the note's period, none for an index past the row.
constexpr std::size_t kByNote = 256;

constexpr std::array<std::uint32_t, 2 * kByNote> make_cell_words() {
    std::array<std::uint32_t, 2 * kByNote> words{};
    for (std::uint32_t sample = 0; sample < kByNote; ++sample) {
        words[sample] = (sample & 0xF0U) | ((sample & 0x0FU) << 20);
    }
    for (std::size_t twice = 0; twice < kByNote; ++twice) {
        words[kByNote + twice] = kNoteIndexWords[twice >> 1];
    }
    return words;
}

constexpr std::array<std::uint32_t, 2 * kByNote> kCellWords = make_cell_words();

// The cell at `in`, `word` its bytes: b1 read again on its own, which
// takes the compiler fewer instructions than taking it from the word.
std::uint32_t mod_cell(const std::uint8_t* in, std::uint32_t word) {
    return (word & 0xFFFF0000U) | kCellWords[static_cast<std::uint8_t>(word)] |
           kCellWords[kByNote + in[1]];
}

constexpr std::size_t kMarkSize = 2;
constexpr std::size_t kLongestRow = kStandardChannels * kCellSize;

// Each channel's count of repeats to come, a byte each (a count is at most
// 255) in one word, channel 0 lowest: the row loop holds them in one
// register.
using Repeats = std::uint32_t;

constexpr bool repeats_to_come(Repeats repeats, std::size_t channel) {
    return (repeats & (Repeats{0xFF} << (8 * channel))) != 0;
}

constexpr Repeats with_repeats(Repeats repeats, std::size_t channel, unsigned count) {
    return (repeats & ~(Repeats{0xFF} << (8 * channel))) | (Repeats{count} << (8 * channel));
}

// A channel's last cell is the one four before, as every cell written is
// its channel's: the repeats are copied from there, none before the first
// row.
std::uint32_t cell_four_before(const std::uint8_t* out, std::size_t cell) {
    return cell < kStandardChannels ? 0
                                    : load_cell_word(out + (cell - kStandardChannels) * kCellSize);
}

// The cells from `cell` on, one step at a time as the depacker reads them:
// where the data ends first, the rest stay empty; a cell or a count cut by
// its end is damage.
bool unpack_checked(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                    std::size_t cell, std::size_t cells, Repeats repeats) {
    while (cell < cells && in < end) {
        if (*in == kRepeatMark) {
            if (end - in < static_cast<std::ptrdiff_t>(kMarkSize)) {
                return false;
            }
            repeats = with_repeats(repeats, (cell + 3) & 3, kRepeatMark - in[1]);
            in += kMarkSize;
            continue;
        }
        const std::size_t channel = cell & 3;
        std::uint32_t word = 0;
        if (repeats_to_come(repeats, channel)) {
            repeats -= Repeats{1} << (8 * channel);
            word = cell_four_before(out, cell);
        } else {
            if (static_cast<std::size_t>(end - in) < kCellSize) {
                return false;
            }
            word = mod_cell(in, load_cell_word(in));
            in += kCellSize;
        }
        store_cell_word(out + cell * kCellSize, word);
        ++cell;
    }
    std::memset(out + cell * kCellSize, 0, (cells - cell) * kCellSize);
    return true;
}

// One cell, of `channel`, of a row that started with room for its longest
// form: the marks before it, which set the channel before's count, then
// the cell, repeated (`last`, the channel's last) or read. False, with the
// marks read so far, where a mark would leave less than that room: the
// rest is read checked.
inline bool unpack_unchecked(const std::uint8_t*& in, const std::uint8_t* last_row,
                             Repeats& repeats, std::size_t channel, std::uint32_t& last,
                             std::uint8_t* out) {
    std::uint32_t word = load_cell_word(in);
    // Marks are few next to cells.
    if (ZRVN_SELDOM(static_cast<std::uint8_t>(word) == kRepeatMark)) {
        do {
            if (last_row - in < static_cast<std::ptrdiff_t>(kMarkSize)) {
                return false;
            }
            repeats = with_repeats(repeats, (channel + 3) & 3,
                                   kRepeatMark - static_cast<std::uint8_t>(word >> 8));
            in += kMarkSize;
            word = load_cell_word(in);
        } while (static_cast<std::uint8_t>(word) == kRepeatMark);
    }
    if (!repeats_to_come(repeats, channel)) {
        last = mod_cell(in, word);
        in += kCellSize;
    } else {
        repeats -= Repeats{1} << (8 * channel);
    }
    store_cell_word(out, last);
    return true;
}

// The cells from `in`, at most `available` bytes of it. A row at a time
// while the data holds the row's longest form, the channels' last cells
// and the bounds in locals (a cell written could alias the file's bytes)
// and one test of the end a row; then cell by cell, checked. Inlined into
// the rebuild, the loop spills the channels' last cells to memory.
ZRVN_OUT_OF_LINE bool unpack_cells(const std::uint8_t* in, std::size_t available, std::uint8_t* out,
                                   std::size_t cells) {
    const std::uint8_t* const end = in + available;
    Repeats repeats = 0;
    std::uint8_t* row = out;
    std::uint8_t* const rows_end = out + cells * kCellSize;
    // The channels written of a row left part way, by a mark.
    std::size_t done = 0;
    if (available >= kLongestRow) {
        // The last start of a row with room for its longest form.
        const std::uint8_t* const last_row = end - kLongestRow;
        std::uint32_t last0 = 0;
        std::uint32_t last1 = 0;
        std::uint32_t last2 = 0;
        std::uint32_t last3 = 0;
        while (row < rows_end && in <= last_row) {
            if (!unpack_unchecked(in, last_row, repeats, 0, last0, row)) {
                break;
            }
            if (!unpack_unchecked(in, last_row, repeats, 1, last1, row + kCellSize)) {
                done = 1;
                break;
            }
            if (!unpack_unchecked(in, last_row, repeats, 2, last2, row + 2 * kCellSize)) {
                done = 2;
                break;
            }
            if (!unpack_unchecked(in, last_row, repeats, 3, last3, row + 3 * kCellSize)) {
                done = 3;
                break;
            }
            row += kLongestRow;
        }
    }
    const std::size_t cell = static_cast<std::size_t>(row - out) / kCellSize + done;
    return unpack_checked(in, end, out, cell, cells, repeats);
}

bool rebuild_pha(const ModuleBytes& file, UnpackedBytes& bytes) {
    RebuiltModule module(bytes);
    if (file.size < kSampleData) {
        return false;
    }
    const PhaOrder order = read_order(file);
    const std::size_t cells = kCellsPerFourChannelPattern * order.patterns;
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::uint8_t* const header = file.data + sample * kHeaderSize;
        sample_bytes += 2 * std::size_t{number_at(header)};
    }
    module.reserve(kPatternDataOffset + cells * kCellSize + sample_bytes);
    std::uint8_t* const head = module.extend(kPatternDataOffset);
    if (head == nullptr) {
        return false;
    }
    put_head(file, order, head);
    std::uint8_t* out = module.extend(cells * kCellSize);
    if (out == nullptr) {
        return false;
    }
    // The data starts at the lowest address; one before the file's start or
    // past its end holds none.
    const std::int64_t from = order.pattern_data;
    const std::size_t available =
        from < 0 || static_cast<std::uint64_t>(from) >= file.size
            ? 0
            : std::min(cells * kCellSize, file.size - static_cast<std::size_t>(from));
    if (!unpack_cells(file.data + (available != 0 ? from : 0), available, out, cells)) {
        return false;
    }
    return module.put_sample_data(file, kSampleData, sample_bytes);
}

}  // namespace

const FormatEntry kPhaPacker = packed_mod_entry(is_pha_module, kIsPhaPacker, rebuild_pha);

}  // namespace zrvn
