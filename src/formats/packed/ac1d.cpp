#include "formats/packed/ac1d.hpp"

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

// The packed header, from the file's start.
constexpr std::size_t kSongLengthAt = 0;
constexpr std::size_t kRestartAt = 1;
constexpr std::size_t kIdAt = 2;                 // 0xAC 0x1D
constexpr std::size_t kSampleDataAddressAt = 4;  // big-endian 32, from the file's start
constexpr std::size_t kSampleHeadersAt = 8;
// Length, finetune, volume, loop start, loop length: a MOD header's fields
// after the name, in the MOD's order.
constexpr std::size_t kPackedSampleHeaderSize = kSampleHeaderSize - kSampleNameSize;
constexpr std::size_t kFinetuneInPackedHeader = kFinetuneInSampleHeader - kSampleNameSize;
constexpr std::size_t kPatternAddressesAt = 0x100;  // big-endian 32 each, 0 after the last
constexpr std::size_t kPatternAddressSize = 4;
constexpr std::size_t kOrderAt = 0x300;
constexpr std::size_t kHeadSize = kOrderAt + kOrderTableSize;
constexpr unsigned kLongestSong = 0x7F;
constexpr unsigned kHighestOrderEntry = 0x7F;

static_assert(kSampleHeadersAt + kSampleCount * kPackedSampleHeaderSize <= kPatternAddressesAt);
static_assert(kPatternAddressesAt + kOrderTableSize * kPatternAddressSize == kOrderAt);

// A pattern: three 32-bit words the depacker skips, then its four tracks
// in turn, channel 1 first.
constexpr std::size_t kPatternPreambleSize = 12;

// A track's row: a byte with bit 7 set skips its low seven bits' count of
// empty rows. Else b0 holds the sample's bit 4 (bit 6) and the note (bits
// 0-5), b1 the sample's low four bits and the command, b2 the parameter,
// left out where the command nibble is 7, which stands for no command.
constexpr unsigned kSkipBit = 0x80;
constexpr unsigned kSkippedRows = 0x7F;
constexpr unsigned kSampleBit4 = 0x40;
constexpr unsigned kNoteBits = 0x3F;
constexpr unsigned kNoCommand = 0x07;
// Notes 1..36 are coded from 0x0C up. As the depacker reads them, 0x3F and
// codes past the row are no note, and 0x00 and 0x0B are note 1.
constexpr unsigned kFirstNoteCode = 0x0C;

// The cell word's parts each coded byte gives, looked up a byte at a time
// in the inner loop. From b0 (bit 7 clear): the period and the sample's
// bit 4.
constexpr std::array<std::uint32_t, 256> make_first_byte_words() {
    std::array<std::uint32_t, 256> words{};
    for (unsigned first = 0; first < kSkipBit; ++first) {
        const unsigned code = first & kNoteBits;
        const unsigned index = code == 0 || code == kFirstNoteCode - 1 ? 1
                               : code >= kFirstNoteCode                ? code - kFirstNoteCode + 1
                                                                       : 0;
        words[first] = (index < kNoteIndices ? kNoteIndexWords[index] : 0) |
                       ((first & kSampleBit4) != 0 ? 0x10U : 0U);
    }
    return words;
}

inline constexpr std::array<std::uint32_t, 256> kFirstByteWords = make_first_byte_words();

// From b1: the sample's low bits and the command, which of the parameter
// byte's bits the word takes, and the cell's size in bytes.
struct SecondByte {
    std::uint32_t word;
    std::uint32_t parameter_mask;
    std::uint32_t cell_bytes;
};

constexpr std::array<SecondByte, 256> make_second_bytes() {
    std::array<SecondByte, 256> bytes{};
    for (unsigned second = 0; second < bytes.size(); ++second) {
        const bool has_command = (second & 0x0F) != kNoCommand;
        bytes[second] =
            SecondByte{(second & 0xF0U) << 16 | (has_command ? (second & 0x0FU) << 16 : 0),
                       has_command ? 0xFF000000U : 0U, has_command ? 3U : 2U};
    }
    return bytes;
}

// The cell loop's one lookup a byte.
inline constexpr std::array<SecondByte, 256> kSecondBytes = make_second_bytes();

constexpr const SecondByte& second_byte(unsigned second) {
    return kSecondBytes[second];
}
static_assert(second_byte(0x17).parameter_mask == 0 && second_byte(0x17).cell_bytes == 2 &&
              second_byte(0x1C).word == 0x1C0000 && second_byte(0x1C).cell_bytes == 3 &&
              second_byte(0x1C).parameter_mask == 0xFF000000U);

bool is_ac1d_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kHeadSize);
    if (head.size < kHeadSize || head.data[kIdAt] != 0xAC || head.data[kIdAt + 1] != 0x1D ||
        head.data[kSongLengthAt] > kLongestSong) {
        return false;
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t at =
            kSampleHeadersAt + sample * kPackedSampleHeaderSize + kFinetuneInPackedHeader;
        if (head.data[at] > kHighestFinetuneByte) {
            return false;
        }
    }
    return std::none_of(head.data + kOrderAt, head.data + kHeadSize,
                        [](std::uint8_t entry) { return entry > kHighestOrderEntry; });
}

constexpr std::size_t kRowSize = kCellSize * kStandardChannels;
// The most bytes a track takes: three a row.
constexpr std::size_t kLongestTrack = 3 * static_cast<std::size_t>(kRowsPerPattern);

// One track into the pattern's cells from row `row` (channel `cells` of
// each row, zeroed before), where the file may end first: nullptr where
// the track runs past it.
const std::uint8_t* unpack_track_near_the_end(const std::uint8_t* at, const std::uint8_t* end,
                                              std::uint8_t* cells, unsigned row) {
    while (row < static_cast<unsigned>(kRowsPerPattern)) {
        if (at == end) {
            return nullptr;
        }
        const unsigned first = *at++;
        if ((first & kSkipBit) != 0) {
            row += first & kSkippedRows;
            continue;
        }
        if (at == end) {
            return nullptr;
        }
        const SecondByte& second = second_byte(*at++);
        std::uint32_t word = kFirstByteWords[first] | second.word;
        if (second.parameter_mask != 0) {
            if (at == end) {
                return nullptr;
            }
            word |= std::uint32_t{*at++} << 24;
        }
        put_cell_word(cells + kRowSize * row, word);
        ++row;
    }
    return at;
}

// The same with at least kLongestTrack bytes ahead: a cell takes at most
// three bytes and a row, a skip byte one byte and a row or more, so no test
// of the end, and the parameter byte read, and counted, without a branch.
// A skip byte of no rows (the depacker takes one) breaks that count: the
// track's rest is read with the tests. The byte after the track.
const std::uint8_t* unpack_track(const std::uint8_t* at, const std::uint8_t* end,
                                 std::uint8_t* cells) {
    std::uint8_t* out = cells;
    std::uint8_t* const last = cells + kFourChannelPatternSize;
    while (out < last) {
        const unsigned first = at[0];
        if ((first & kSkipBit) != 0) {
            const unsigned rows = first & kSkippedRows;
            ++at;
            if (ZRVN_SELDOM(rows == 0)) {
                return unpack_track_near_the_end(at, end, cells,
                                                 static_cast<unsigned>(out - cells) / kRowSize);
            }
            out += kRowSize * rows;
            continue;
        }
        const SecondByte& second = second_byte(at[1]);
        put_cell_word(out, kFirstByteWords[first] | second.word |
                               ((std::uint32_t{at[2]} << 24) & second.parameter_mask));
        at += second.cell_bytes;
        out += kRowSize;
    }
    return at;
}

bool rebuild_ac1d(const ModuleBytes& file, UnpackedBytes& bytes) {
    if (file.size < kHeadSize) {
        return false;
    }
    std::size_t addresses = 0;
    while (addresses < kOrderTableSize &&
           big_endian_32(file, kPatternAddressesAt + addresses * kPatternAddressSize) != 0) {
        ++addresses;
    }
    // The address after the last pattern's ends the list.
    if (addresses == 0) {
        return false;
    }
    const std::size_t patterns = addresses - 1;
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        sample_bytes += 2 * std::size_t{big_endian_16(
                                file, kSampleHeadersAt + sample * kPackedSampleHeaderSize)};
    }
    const std::size_t samples_at = big_endian_32(file, kSampleDataAddressAt);
    const std::size_t held =
        samples_at < file.size ? std::min(sample_bytes, file.size - samples_at) : 0;

    RebuiltModule module(bytes);
    module.reserve(kPatternDataOffset + patterns * kFourChannelPatternSize + held);
    // The MOD's header in place: no title or sample names, the rest the
    // packed header's.
    std::uint8_t* header = module.extend(kSignatureOffset);
    if (header == nullptr) {
        return false;
    }
    std::memset(header, 0, kSongLengthOffset);
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        std::memcpy(header + sample_header_offset(sample) + kLengthInSampleHeader,
                    file.data + kSampleHeadersAt + sample * kPackedSampleHeaderSize,
                    kPackedSampleHeaderSize);
    }
    header[kSongLengthOffset] = file.data[kSongLengthAt];
    header[kRestartOffset] = file.data[kRestartAt];
    std::memcpy(header + kOrderTableOffset, file.data + kOrderAt, kOrderTableSize);
    if (!module.put_signature()) {
        return false;
    }
    const std::uint8_t* const end = file.data + file.size;
    for (std::size_t pattern = 0; pattern < patterns; ++pattern) {
        const std::size_t address =
            big_endian_32(file, kPatternAddressesAt + pattern * kPatternAddressSize);
        std::uint8_t* out = module.extend(kFourChannelPatternSize);
        if (out == nullptr || address > file.size || file.size - address < kPatternPreambleSize) {
            return false;
        }
        std::memset(out, 0, kFourChannelPatternSize);
        const std::uint8_t* at = file.data + address + kPatternPreambleSize;
        for (int channel = 0; channel < kStandardChannels && at != nullptr; ++channel) {
            std::uint8_t* const cells = out + kCellSize * static_cast<std::size_t>(channel);
            at = static_cast<std::size_t>(end - at) >= kLongestTrack
                     ? unpack_track(at, end, cells)
                     : unpack_track_near_the_end(at, end, cells, 0);
        }
        if (at == nullptr) {
            return false;
        }
    }
    return module.put_sample_data(file, samples_at, sample_bytes);
}

}  // namespace

const FormatEntry kAc1dPacker = packed_mod_entry(is_ac1d_module, kIsAc1dPacker, rebuild_ac1d);

}  // namespace zrvn
