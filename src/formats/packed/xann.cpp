#include "formats/packed/xann.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "bytes/module_bytes.hpp"
#include "formats/packed/cell_words.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// The song as 128 addresses of its patterns in the file (a zero ends it),
// 16 bytes a sample from 0x206, the patterns from 0x43C, the sample data
// after the patterns the song names.
constexpr std::size_t kAddressSize = 4;
constexpr std::size_t kAddresses = kOrderTableSize;
constexpr std::size_t kSamplesOffset = 0x206;
constexpr std::size_t kSampleSize = 16;
constexpr std::size_t kPatternsOffset = 0x43C;
// Each sample's finetune, volume, loop address, loop length (words),
// address and length (words), then two bytes the depacker skips.
constexpr std::size_t kVolumeInSample = 1;
constexpr std::size_t kLoopAddressInSample = 2;
constexpr std::size_t kLoopLengthInSample = 6;
constexpr std::size_t kAddressInSample = 8;
constexpr std::size_t kLengthInSample = 12;
// An address is 0x3C past a pattern's end: pattern 0's is 0x43C.
constexpr std::uint32_t kAddressBias = 0x3C;
constexpr std::size_t kProbed = 2048;
constexpr std::uint32_t kHighestAddress = 132156;
constexpr std::size_t kBiasedAddresses = 64;
// The sample data starts after one pattern at least.
constexpr std::uint32_t kLowestSampleAddress = kPatternsOffset + kFourChannelPatternSize;

static_assert(kPatternsOffset == kPatternDataOffset && kPatternsOffset % 0x400 == kAddressBias);
static_assert(kSamplesOffset + kSampleCount * kSampleSize <= kPatternsOffset);
static_assert(kLowestSampleAddress == 2108 &&
              kHighestAddress == kPatternsOffset + std::size_t{128} * 0x400);

// The tests gathered over the addresses and samples, no branch a test:
// each is pure, so the order is free.
bool is_xann_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kProbed);
    if (head.size < kProbed || head.data[kAddressSize - 1] != kAddressBias) {
        return false;
    }
    const auto is = [](bool test) { return static_cast<std::uint32_t>(test); };
    std::uint32_t highest = 0;
    std::uint32_t bits = 0;
    for (std::size_t entry = 0; entry < kAddresses; ++entry) {
        const std::uint32_t address = big_endian_32(head.data + kAddressSize * entry);
        highest = std::max(highest, address);
        bits |= address;
    }
    std::uint32_t odd = (bits & 3U) | is(highest > kHighestAddress);
    for (std::size_t entry = 0; entry < kBiasedAddresses; ++entry) {
        const unsigned low = head.data[kAddressSize * entry + kAddressSize - 1];
        odd |= is(low != kAddressBias) & is(low != 0);
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        odd |=
            is(head.data[kSamplesOffset + kSampleSize * sample + kVolumeInSample] > kLoudestVolume);
    }
    // Each sample's address at most the next one's loop address.
    for (std::size_t sample = 0; sample + 1 < kSampleCount; ++sample) {
        const std::uint8_t* const fields = head.data + kSamplesOffset + kSampleSize * sample;
        const std::uint32_t address = big_endian_32(fields + kAddressInSample);
        const std::uint32_t next_loop = big_endian_32(fields + kSampleSize + kLoopAddressInSample);
        odd |= is(address < kLowestSampleAddress) | is(next_loop < kLowestSampleAddress) |
               is(address > next_loop);
    }
    return odd == 0;
}

// An effect code: four times a number up to 0x26, each the MOD command
// it becomes and what becomes of its parameter.
struct Effect {
    std::uint8_t command;
    std::uint8_t kept;     // the parameter's bits kept
    std::uint8_t set;      // and those set
    std::uint8_t swapped;  // the parameter's halves swapped first: a slide up
};

constexpr Effect kNone{0x0, 0x00, 0x00, 0};
constexpr Effect as_is(unsigned command) {
    return Effect{static_cast<std::uint8_t>(command), 0xFF, 0x00, 0};
}
constexpr Effect extended(unsigned half) {
    return Effect{0xE, 0xFF, static_cast<std::uint8_t>(half << 4), 0};
}
constexpr Effect swapped(unsigned command) {
    return Effect{static_cast<std::uint8_t>(command), 0xFF, 0x00, 1};
}
constexpr Effect kFilterOn{0xE, 0x00, 0x01, 0};

// Six codes a row: 0x00 to 0x14, 0x18 to 0x2C, and so on to 0x98.
constexpr std::array<Effect, 0x27> kEffects = {
    as_is(0x0),    as_is(0x0),    as_is(0x1),   as_is(0x2),    as_is(0x3),    as_is(0x3),
    as_is(0x4),    as_is(0x4),    kNone,        as_is(0x5),    swapped(0x6),  as_is(0x6),
    kNone,         kNone,         as_is(0x9),   swapped(0xA),  as_is(0xA),    as_is(0xB),
    as_is(0xC),    as_is(0xD),    as_is(0xF),   kNone,         kFilterOn,     extended(0x1),
    extended(0x2), kNone,         kNone,        kNone,         kNone,         kNone,
    kNone,         kNone,         kNone,        extended(0x9), extended(0xA), extended(0xB),
    kNone,         extended(0xD), extended(0xE)};
static_assert(kEffects[0x50 / 4].command == 0xF && kEffects[0x98 / 4].set == 0xE0);

// The same as words by the code itself, a code that is no multiple of 4
// or past the table being one of no effect: the MOD cell's bits the code
// sets (its command in b2's low half, a parameter it sets in b3), and
// kReworked where the parameter is not kept as it stands (dropped or its
// halves swapped). That bit is b0's 0x80, which no cell word sets
// otherwise: such a cell is worked out again, cell by cell.
constexpr std::uint32_t kReworked = 0x80;

constexpr Effect effect_of_code(unsigned code) {
    return (code & 3U) != 0 || code / 4 >= kEffects.size() ? kNone : kEffects[code / 4];
}

constexpr std::array<std::uint32_t, 256> make_effect_words() {
    std::array<std::uint32_t, 256> words{};
    for (unsigned code = 0; code < words.size(); ++code) {
        const Effect effect = effect_of_code(code);
        const bool reworked = effect.kept != 0xFF || effect.swapped != 0;
        words[code] = (std::uint32_t{effect.command} << 16) | (std::uint32_t{effect.set} << 24) |
                      (reworked ? kReworked : 0U);
    }
    return words;
}

constexpr std::array<std::uint32_t, 256> kEffectWords = make_effect_words();
static_assert(kEffectWords[0x00] == 0 && kEffectWords[0x01] == kReworked &&
              kEffectWords[0x28] == (0x06U << 16 | kReworked) && kEffectWords[0x9C] == kReworked);

// By the note byte, twice the note index (its low bit dropped): the
// period's bits, or kPastTheRow past the row. That cell is also marked
// kReworked, so that the test a pair of cells makes anyway finds it: the
// marks are gathered only where the cells are worked out again.
constexpr std::uint32_t kHighestNoteByte = 2 * kNoteIndices - 1;

constexpr std::array<std::uint32_t, 256> make_note_byte_words() {
    std::array<std::uint32_t, 256> words{};
    for (unsigned byte = 0; byte < words.size(); ++byte) {
        words[byte] =
            byte <= kHighestNoteByte ? kNoteIndexWords[byte >> 1] : kPastTheRow | kReworked;
    }
    return words;
}

constexpr std::array<std::uint32_t, 256> kNoteByteWords = make_note_byte_words();
static_assert(kNoteByteWords[2] == kNoteIndexWords[1] && kNoteByteWords[73] != kPastTheRow &&
              kNoteByteWords[74] == (kPastTheRow | kReworked));

// A packed cell: b0 eight times the sample number, b1 the note byte, b2
// the effect code, b3 the parameter. The sample's bit 4 goes to b0's high
// half, its low bits to b2's; the parameter stays. Two cells a step, the
// first in the low half: the shifts and masks are the same for each.
constexpr std::uint64_t kSampleHighBits = 0x0000001000000010U;
constexpr std::uint64_t kSampleLowBits = 0x00F0000000F00000U;
constexpr std::uint64_t kParameterBits = 0xFF000000FF000000U;
constexpr std::uint64_t kReworkedBits = (std::uint64_t{kReworked} << 32) | kReworked;
constexpr std::uint64_t kPastTheRowBits = (std::uint64_t{kPastTheRow} << 32) | kPastTheRow;

inline std::uint32_t looked_up_bits(const std::uint8_t* cell) {
    return kNoteByteWords[cell[1]] | kEffectWords[cell[2]];
}

inline std::uint64_t load_cell_pair(const std::uint8_t* in) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint64_t pair = 0;
    std::memcpy(&pair, in, sizeof pair);
    return pair;
#else
    return cell_word(in) | (std::uint64_t{cell_word(in + kCellSize)} << 32);
#endif
}

inline void store_cell_pair(std::uint8_t* out, std::uint64_t pair) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(out, &pair, sizeof pair);
#else
    put_cell_word(out, static_cast<std::uint32_t>(pair));
    put_cell_word(out + kCellSize, static_cast<std::uint32_t>(pair >> 32));
#endif
}

// A marked cell word: b3 worked out from the packed cell's own, as its
// code drops, swaps or keeps it, the mark cleared (kPastTheRow stays).
ZRVN_OUT_OF_LINE std::uint32_t rework_parameter(std::uint32_t word, const std::uint8_t* cell) {
    if ((word & kReworked) == 0) {
        return word;
    }
    const Effect effect = effect_of_code(cell[2]);
    unsigned parameter = cell[3];
    if (effect.swapped != 0) {
        parameter = ((parameter << 4) | (parameter >> 4)) & 0xFFU;
    }
    parameter = (parameter & effect.kept) | effect.set;
    return (word & 0x00FFFF7FU) | (std::uint32_t{parameter} << 24);
}

// The patterns' `size` bytes of cells from `in`, an even number of cells,
// kept out of line for the registers its loop needs; false where a note
// byte is past the row.
ZRVN_OUT_OF_LINE bool put_cells(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
    std::uint64_t marks = 0;
    for (std::size_t at = 0; at < size; at += 2 * kCellSize) {
        const std::uint8_t* const cell = in + at;
        const std::uint64_t packed = load_cell_pair(cell);
        std::uint64_t words = ((packed >> 3) & kSampleHighBits) |
                              ((packed << 17) & kSampleLowBits) | (packed & kParameterBits) |
                              looked_up_bits(cell) |
                              (std::uint64_t{looked_up_bits(cell + kCellSize)} << 32);
        if (ZRVN_SELDOM((words & kReworkedBits) != 0)) {
            words = rework_parameter(static_cast<std::uint32_t>(words), cell) |
                    (std::uint64_t{rework_parameter(static_cast<std::uint32_t>(words >> 32),
                                                    cell + kCellSize)}
                     << 32);
            marks |= words;
        }
        store_cell_pair(out + at, words);
    }
    return (marks & kPastTheRowBits) == 0;
}

bool rebuild_xann(const ModuleBytes& file, UnpackedBytes& bytes) {
    RebuiltModule module(bytes);
    if (file.size < kPatternsOffset) {
        return false;
    }
    std::size_t length = 0;
    unsigned highest = 0;
    std::array<std::uint8_t, kOrderTableSize> order{};
    for (; length < kAddresses; ++length) {
        const std::uint32_t address = big_endian_32(file.data + kAddressSize * length);
        if (address == 0) {
            break;
        }
        // Below pattern 0's the depacker's pattern number wraps to 255;
        // past the probe's bound it wraps past 255.
        if (address < kPatternsOffset || address > kHighestAddress) {
            return false;
        }
        const unsigned pattern = (address - kAddressBias) / 0x400 - 1;
        order[length] = static_cast<std::uint8_t>(pattern);
        highest = std::max(highest, pattern);
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        sample_bytes += 2 * std::size_t{big_endian_16(file.data + kSamplesOffset +
                                                      kSampleSize * sample + kLengthInSample)};
    }
    const std::size_t cells_size = kFourChannelPatternSize * (std::size_t{highest} + 1);
    const std::size_t samples = kPatternsOffset + cells_size;
    // The depacker fails where a pattern or the sample data runs past the
    // file's end.
    if (samples > file.size || sample_bytes > file.size - samples) {
        return false;
    }
    module.reserve(kPatternDataOffset + cells_size + sample_bytes);
    std::uint8_t* const head = module.extend(kSignatureOffset);
    if (head == nullptr) {
        return false;
    }
    std::fill_n(head, kSignatureOffset, 0);
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::uint8_t* const in = file.data + kSamplesOffset + kSampleSize * sample;
        std::uint8_t* const out = head + sample_header_offset(sample);
        // The loop start is the loop's address less the sample's, in words.
        const std::uint32_t loop_start =
            (big_endian_32(in + kLoopAddressInSample) - big_endian_32(in + kAddressInSample)) >> 1;
        std::copy_n(in + kLengthInSample, 2, out + kLengthInSampleHeader);
        std::copy_n(in, 2, out + kFinetuneInSampleHeader);
        put_big_endian_16(out + kLoopStartInSampleHeader, loop_start & 0xFFFFU);
        std::copy_n(in + kLoopLengthInSample, 2, out + kLoopLengthInSampleHeader);
    }
    head[kSongLengthOffset] = static_cast<std::uint8_t>(length);
    head[kRestartOffset] = 0x7F;
    std::copy(order.begin(), order.end(), head + kOrderTableOffset);
    std::uint8_t* out = module.put_signature() ? module.extend(cells_size) : nullptr;
    if (out == nullptr) {
        return false;
    }
    // A note byte past the row is damage; every pattern is 256 cells, an
    // even number.
    static_assert(kFourChannelPatternSize % (2 * kCellSize) == 0);
    return put_cells(file.data + kPatternsOffset, cells_size, out) &&
           module.put(file.data + samples, sample_bytes);
}

}  // namespace

const FormatEntry kXannPacker = packed_mod_entry(is_xann_module, kIsXannPacker, rebuild_xann);

}  // namespace zrvn
