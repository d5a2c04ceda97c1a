#include "formats/packed/xann.hpp"

#include <algorithm>
#include <array>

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

bool is_xann_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kProbed);
    if (head.size < kProbed || head.data[kAddressSize - 1] != kAddressBias) {
        return false;
    }
    for (std::size_t entry = 0; entry < kAddresses; ++entry) {
        const std::uint32_t address = big_endian_32(head.data + kAddressSize * entry);
        const unsigned low = head.data[kAddressSize * entry + kAddressSize - 1];
        if ((address & 3U) != 0 || address > kHighestAddress ||
            (entry < kBiasedAddresses && low != kAddressBias && low != 0)) {
            return false;
        }
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        if (head.data[kSamplesOffset + kSampleSize * sample + kVolumeInSample] > kLoudestVolume) {
            return false;
        }
    }
    // Each sample's address at most the next one's loop address.
    for (std::size_t sample = 0; sample + 1 < kSampleCount; ++sample) {
        const std::uint8_t* const fields = head.data + kSamplesOffset + kSampleSize * sample;
        const std::uint32_t address = big_endian_32(fields + kAddressInSample);
        const std::uint32_t next_loop = big_endian_32(fields + kSampleSize + kLoopAddressInSample);
        if (address < kLowestSampleAddress || next_loop < kLowestSampleAddress ||
            address > next_loop) {
            return false;
        }
    }
    return true;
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

// The same as words by the code's number, 63 for a code that is no
// multiple of 4: the low word the MOD cell's bits the code sets (its
// command in b2's low half, a parameter it sets in b3), the high word the
// parameter's bits it keeps in b3's place, and bit 0 where the halves are
// swapped first. A code of no effect leaves neither command nor parameter.
constexpr std::size_t kEffectNumbers = 64;
constexpr std::size_t kNoEffect = kEffectNumbers - 1;

constexpr std::array<std::uint64_t, kEffectNumbers> make_effect_words() {
    std::array<std::uint64_t, kEffectNumbers> words{};
    for (std::size_t number = 0; number < kEffects.size(); ++number) {
        const Effect& effect = kEffects[number];
        const std::uint32_t sets =
            (std::uint32_t{effect.command} << 16) | (std::uint32_t{effect.set} << 24);
        const std::uint32_t keeps = (std::uint32_t{effect.kept} << 24) | effect.swapped;
        words[number] = (std::uint64_t{keeps} << 32) | sets;
    }
    return words;
}

constexpr std::array<std::uint64_t, kEffectNumbers> kEffectWords = make_effect_words();
static_assert(kEffects.size() <= kNoEffect && kEffectWords[kNoEffect] == 0);

constexpr std::uint32_t kParameterBits = 0xFF000000U;
constexpr std::uint32_t kNoteByteBits = 0x0000FF00U;
constexpr std::uint32_t kHighestNoteByte = (2 * kNoteIndices - 1) << 8;

// The MOD cell word of a packed one: b0 eight times the sample number, b1
// twice the note index (its low bit dropped), b2 the effect code, b3 the
// parameter. The sample's bit 4 goes to b0's high half, its low bits to
// b2's.
inline std::uint32_t mod_cell_word(std::uint32_t packed) {
    const unsigned code = (packed >> 16) & 0xFFU;
    const std::uint64_t effect = kEffectWords[(code & 3U) != 0 ? kNoEffect : code >> 2];
    std::uint32_t parameter = packed;
    if (ZRVN_SELDOM(((effect >> 32) & 1U) != 0)) {
        parameter = ((packed << 4) & 0xF0000000U) | ((packed >> 4) & 0x0F000000U);
    }
    return ((packed >> 3) & 0x10U) | ((packed << 17) & 0x00F00000U) |
           kNoteIndexWords[(packed >> 9) & 0x7FU] | static_cast<std::uint32_t>(effect) |
           (parameter & static_cast<std::uint32_t>(effect >> 32) & kParameterBits);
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
    // A note byte past the row is damage: the highest, tested once.
    std::uint32_t highest_note = 0;
    const std::uint8_t* const end = file.data + samples;
    for (const std::uint8_t* cell = file.data + kPatternsOffset; cell < end;
         cell += kCellSize, out += kCellSize) {
        const std::uint32_t packed = load_cell_word(cell);
        highest_note = std::max(highest_note, packed & kNoteByteBits);
        store_cell_word(out, mod_cell_word(packed));
    }
    return highest_note <= kHighestNoteByte && module.put(file.data + samples, sample_bytes);
}

}  // namespace

const FormatEntry kXannPacker = packed_mod_entry(is_xann_module, kIsXannPacker, rebuild_xann);

}  // namespace zrvn
