#include "formats/packed/pha_packer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "bytes/module_bytes.hpp"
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

bool is_pha_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kProbeEnd);
    if (head.size < kProbeEnd || big_endian_16(head, kAddressInHeader + 2) != kFirstSampleData) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t header = sample * kHeaderSize;
        sample_bytes += 2 * std::size_t{big_endian_16(head, header)};
        if (head.data[header + kVolumeInHeader] > kLoudestVolume ||
            2 * std::size_t{big_endian_16(head, header + kLoopStartInHeader)} > sample_bytes ||
            big_endian_32(head, header + kAddressInHeader) < kFirstSampleData) {
            return false;
        }
    }
    if (sample_bytes <= 2 || sample_bytes > kMostSampleBytes) {
        return false;
    }
    // Each position's pattern after the sample data, less two, as signed
    // numbers.
    for (std::size_t position = 0; position < kPositions; ++position) {
        const auto address =
            static_cast<std::int32_t>(big_endian_32(head, kAddresses + 4 * position));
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
    std::array<std::int64_t, kPositions> addresses{};
    for (std::size_t position = 0; position < kPositions; ++position) {
        addresses[position] =
            static_cast<std::int32_t>(big_endian_32(file, kAddresses + 4 * position));
    }
    std::array<std::int64_t, kPositions> distinct = addresses;
    std::sort(distinct.begin(), distinct.end());
    const auto count =
        static_cast<std::size_t>(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
    std::fill(distinct.begin() + static_cast<std::ptrdiff_t>(count), distinct.end(), 0);
    std::array<std::int64_t, kPositions> numbered{};
    std::size_t numbers = 0;
    for (std::size_t at = 0; at < kGuessedFrom && numbers < kPositions; ++at) {
        numbered[numbers++] = distinct[at];
        if (numbers < kPositions && distinct[at + 1] - distinct[at] > kPatternSpan) {
            numbered[numbers++] = distinct[at] + kPatternSpan;
        }
    }
    PhaOrder order;
    for (std::size_t position = 0; position < kPositions; ++position) {
        // The last number of an address; none gives pattern 0.
        for (std::size_t number = numbers; number-- > 0;) {
            if (numbered[number] == addresses[position]) {
                order.order[position] = static_cast<std::uint8_t>(number);
                break;
            }
        }
        order.pattern_data = std::min(order.pattern_data, addresses[position]);
    }
    // The song ends at its last position of a pattern other than 0.
    for (order.song_length = kPositions; order.song_length > 0; --order.song_length) {
        if (order.order[order.song_length - 1] != 0) {
            break;
        }
    }
    unsigned highest = 0;
    for (std::size_t position = 0; position < order.song_length; ++position) {
        highest = std::max(highest, unsigned{order.order[position]});
    }
    order.patterns = highest + 1;
    return order;
}

bool put_samples(const ModuleBytes& file, RebuiltModule& module) {
    bool ok = module.put_zeros(kTitleSize);
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t header = sample * kHeaderSize;
        const unsigned finetune = file.data[header + kFinetuneInHeader];
        ok = ok && module.put_zeros(kSampleNameSize) && module.put(file.data + header, 2) &&
             module.put(static_cast<std::uint8_t>(finetune != 0 ? finetune + kFinetuneBias : 0)) &&
             module.put(file.data[header + kVolumeInHeader]) &&
             module.put(file.data + header + kLoopStartInHeader, 2) &&
             module.put(file.data + header + kLoopLengthInHeader, 2);
    }
    return ok;
}

std::uint32_t packed_cell(const std::uint8_t* in) {
    const unsigned sample = in[0];
    const unsigned third = ((sample << 4) & 0xF0U) | in[2];
    return kNoteIndexWords[in[1] >> 1] | (sample & 0xF0U) | ((third & 0xFFU) << 16) |
           (std::uint32_t{in[3]} << 24);
}

// The cells from `in`, at most as many bytes as the patterns would take
// unpacked, as the depacker reads them: where the data ends before the
// cells do, the rest stay empty; a cell or a count cut by its end is damage.
bool unpack_cells(const std::uint8_t* in, std::size_t available, std::uint8_t* out,
                  std::size_t cells) {
    std::memset(out, 0, cells * kCellSize);
    const std::uint8_t* const end = in + available;
    std::array<std::uint32_t, kStandardChannels> last{};
    std::array<unsigned, kStandardChannels> repeats{};
    for (std::size_t cell = 0; cell < cells && in < end;) {
        if (*in == kRepeatMark) {
            if (end - in < 2) {
                return false;
            }
            repeats[(cell + 3) & 3] = kRepeatMark - in[1];
            in += 2;
            continue;
        }
        const std::size_t channel = cell & 3;
        if (repeats[channel] != 0) {
            --repeats[channel];
        } else {
            if (static_cast<std::size_t>(end - in) < kCellSize) {
                return false;
            }
            last[channel] = packed_cell(in);
            in += kCellSize;
        }
        put_cell_word(out, last[channel]);
        out += kCellSize;
        ++cell;
    }
    return true;
}

bool rebuild_pha(const ModuleBytes& file, UnpackedBytes& bytes) {
    RebuiltModule module(bytes);
    if (file.size < kSampleData) {
        return false;
    }
    const PhaOrder order = read_order(file);
    const std::size_t cells = kCellsPerFourChannelPattern * order.patterns;
    const std::size_t sample_bytes = [&file] {
        std::size_t total = 0;
        for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
            total += 2 * std::size_t{big_endian_16(file, sample * kHeaderSize)};
        }
        return total;
    }();
    module.reserve(kPatternDataOffset + cells * kCellSize + sample_bytes);
    if (!put_samples(file, module) || !module.put(static_cast<std::uint8_t>(order.song_length)) ||
        !module.put(kRestart) || !module.put(order.order.data(), kOrderTableSize) ||
        !module.put_signature()) {
        return false;
    }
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
    return module.put(file.data + kSampleData, std::min(sample_bytes, file.size - kSampleData));
}

}  // namespace

const FormatEntry kPhaPacker = packed_mod_entry(is_pha_module, kIsPhaPacker, rebuild_pha);

}  // namespace zrvn
