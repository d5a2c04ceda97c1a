#include "unpack/xpk.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bytes/bit_readers.hpp"
#include "bytes/byte_order.hpp"

namespace zrvn {

namespace {

// The file's header.
constexpr std::size_t kUnpackedSizeOffset = 12;
constexpr std::size_t kCopyOffset = 16;  // the unpacked data's first bytes, zero padded
constexpr std::size_t kCopySize = 16;
constexpr std::size_t kFlagsOffset = 32;
constexpr std::size_t kHeaderSize = 36;
constexpr std::size_t kFramedSizeExtra = 8;  // the stated length leaves out magic and itself
// Long chunk headers, a password, an extended header: never in a module.
constexpr std::uint8_t kUnreadFlags = 0x01 | 0x02 | 0x04;

// A chunk's header.
constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::uint8_t kRawChunk = 0;
constexpr std::uint8_t kPackedChunk = 1;
constexpr std::uint8_t kEndChunk = 15;
constexpr std::size_t kChunkAlignment = 4;

std::uint8_t xor_of(const std::uint8_t* bytes, std::size_t size) {
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < size; ++i) {
        check ^= bytes[i];
    }
    return check;
}

// The chunk's data as big-endian 16-bit words, XORed; an odd last byte is
// a high byte.
unsigned chunk_checksum(const std::uint8_t* data, std::size_t size) {
    unsigned check = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        check ^= big_endian_16(data + i);
    }
    if (size % 2 != 0) {
        check ^= unsigned{data[size - 1]} << 8;
    }
    return check;
}

// SQSH: the width of a literal run's deltas, chosen by a code from the
// previous run's width (rows: previous widths 2 to 8).
constexpr std::uint8_t kWidths[7][7] = {
    {2, 3, 4, 5, 6, 7, 8}, {3, 2, 4, 5, 6, 7, 8}, {4, 3, 5, 2, 6, 7, 8}, {5, 4, 6, 2, 3, 7, 8},
    {6, 5, 7, 2, 3, 4, 8}, {7, 6, 8, 2, 3, 4, 5}, {8, 7, 6, 2, 3, 4, 5}};
constexpr unsigned kNarrowestWidth = 2;
constexpr unsigned kByteWidth = 8;
constexpr unsigned kRunsBeforeCodes = 8;  // literal runs seen before widths are coded
constexpr unsigned kMostRuns = 31;
constexpr unsigned kWideRunsBefore = 20;

// The state a chunk's decoding carries from one step to the next.
struct SquashState {
    unsigned runs = 0;     // literal runs, less long copies: when widths are coded
    unsigned spread = 0;   // how often runs were wide: when 8-bit runs go in pairs
    unsigned width = 0;    // the last literal run's
    unsigned current = 0;  // the last byte out, which the next delta is taken from
};

// After the first bit of a step in coded mode was 0: a copy, or the code of
// a literal run's width.
bool read_width_code(HighFirstBits& bits, const SquashState& state, bool& copy, unsigned& width) {
    copy = bits.read(1) == 0;
    if (copy) {
        return true;
    }
    unsigned code = 2;
    while (code < 4 && bits.read(1) != 0) {
        ++code;
    }
    if (code == 4) {
        code += bits.read(2);
    }
    if (state.width < kNarrowestWidth) {
        return false;
    }
    width = kWidths[state.width - kNarrowestWidth][code - 1];
    return true;
}

// A step once widths are coded, after its first bit: a copy, or a literal
// run's width and count. Narrow runs go five bytes at a time, and 8-bit ones
// two at a time once runs have often been wide.
bool read_step(HighFirstBits& bits, unsigned first, SquashState& state, bool& copy, unsigned& width,
               unsigned& count) {
    width = state.width;
    if (first == 0 && !read_width_code(bits, state, copy, width)) {
        return false;
    }
    if (copy) {
        return true;
    }
    if (width < kNarrowestWidth) {
        return false;
    }
    if (width != kByteWidth || state.spread >= kWideRunsBefore) {
        count = width == kByteWidth ? 2 : 5;
        state.spread += 8;
    }
    return true;
}

bool literal_run(HighFirstBits& bits, SquashState& state, unsigned width, unsigned count,
                 std::uint8_t* out, std::size_t& position, std::size_t size) {
    count = static_cast<unsigned>(std::min<std::size_t>(count, size - position));
    for (; count != 0; --count) {
        const unsigned delta = bits.read(width);
        // A signed field: its top bit counts negative.
        const unsigned sign = 1U << (width - 1);
        state.current = (state.current - ((delta ^ sign) - sign)) & 0xFF;
        out[position++] = static_cast<std::uint8_t>(state.current);
    }
    state.runs = std::min(state.runs + 1, kMostRuns);
    state.width = width;
    return true;
}

// A copy's length: 0x, 10x, 110x, 1110xxx, 1111xxxxx.
std::size_t read_copy_length(HighFirstBits& bits) {
    static constexpr unsigned kBits[] = {1, 1, 1, 3, 5};
    static constexpr unsigned kBase[] = {2, 4, 6, 8, 16};
    unsigned step = 0;
    while (step < 4 && bits.read(1) != 0) {
        ++step;
    }
    return kBase[step] + std::size_t{bits.read(kBits[step])};
}

// A copy's distance: 1 and 12 bits, 00 and 8 bits, 01 and 14 bits.
std::size_t read_copy_distance(HighFirstBits& bits) {
    if (bits.read(1) == 1) {
        return 257 + std::size_t{bits.read(12)};
    }
    const unsigned second = bits.read(1);
    return (second == 0 ? 1 : 4353) + std::size_t{bits.read(second == 0 ? 8 : 14)};
}

bool copy(HighFirstBits& bits, SquashState& state, std::uint8_t* out, std::size_t& position,
          std::size_t size) {
    std::size_t length = read_copy_length(bits);
    // Long copies count against the runs that make widths coded.
    const unsigned back = length > 3 ? 2 : length == 3 ? 1 : 0;
    state.runs -= std::min(state.runs, back);
    // A copy reaches back within the chunk only.
    const std::size_t distance = read_copy_distance(bits);
    if (distance > position) {
        return false;
    }
    length = std::min(length, size - position);
    for (; length != 0; --length, ++position) {
        out[position] = out[position - distance];
    }
    state.current = out[position - 1];
    return true;
}

// One packed chunk's data into `size` bytes at `out`.
bool unsquash(const std::uint8_t* data, std::size_t packed, std::uint8_t* out, std::size_t size) {
    if (packed < 3 || size == 0 || big_endian_16(data) != size) {
        return false;
    }
    SquashState state;
    state.current = data[2];
    out[0] = data[2];
    std::size_t position = 1;
    HighFirstBits bits(data + 3, data + packed);
    // Every step writes at least one byte, or fails: the chunk's size ends
    // the loop. A step whose fields ran out ends it too, there.
    while (position < size) {
        const unsigned bit = bits.read(1);
        bool is_copy = false;
        unsigned width = kByteWidth;
        unsigned count = 1;
        if (state.runs < kRunsBeforeCodes) {
            is_copy = bit == 1;
        } else if (!read_step(bits, bit, state, is_copy, width, count)) {
            return false;
        }
        const bool done = is_copy ? copy(bits, state, out, position, size)
                                  : literal_run(bits, state, width, count, out, position, size);
        if (!done || bits.ran_out()) {
            return false;
        }
        state.spread -= state.spread >> 3;
    }
    return true;
}

struct Header {
    std::size_t framed;  // bytes from the start that the header says are the file's
    std::uint32_t unpacked;
};

Unpacking read_header(const ModuleBytes& file, Header& header) {
    if (file.size < kHeaderSize) {
        return Unpacking::framing;
    }
    if (std::memcmp(file.data + kXpkMethodOffset, "SQSH", kXpkMethodSize) != 0) {
        return Unpacking::other_method;
    }
    const std::uint32_t framed = big_endian_32(file.data + 4);
    header.unpacked = big_endian_32(file.data + kUnpackedSizeOffset);
    if (framed > kMostUnpackedSize || header.unpacked > kMostUnpackedSize ||
        framed + kFramedSizeExtra > file.size || framed + kFramedSizeExtra < kHeaderSize ||
        (file.data[kFlagsOffset] & kUnreadFlags) != 0) {
        return Unpacking::framing;
    }
    if (xor_of(file.data, kHeaderSize) != 0) {
        return Unpacking::checksum;
    }
    header.framed = framed + kFramedSizeExtra;
    return Unpacking::unpacked;
}

// The chunks from offset 36 to the end chunk, into `module`.
Unpacking read_chunks(const std::uint8_t* file, std::size_t end, UnpackedBytes& module) {
    std::size_t at = kHeaderSize;
    std::size_t position = 0;
    bool unaligned_before = false;  // an unaligned stored chunk must be the last
    for (;;) {
        if (end - at < kChunkHeaderSize) {
            return Unpacking::framing;
        }
        if (xor_of(file + at, kChunkHeaderSize) != 0) {
            return Unpacking::checksum;
        }
        const std::uint8_t* header = file + at;
        const std::uint8_t type = header[0];
        const std::size_t packed = big_endian_16(header + 4);
        const std::size_t size = big_endian_16(header + 6);
        at += kChunkHeaderSize;
        // The end chunk unpacks to nothing: a length there would be output
        // the file does not hold.
        if (type == kEndChunk) {
            return position == module.size() && size == 0 ? Unpacking::unpacked
                                                          : Unpacking::framing;
        }
        if (unaligned_before || end - at < packed || size > module.size() - position ||
            (type != kPackedChunk && (type != kRawChunk || packed != size))) {
            return Unpacking::framing;
        }
        if (chunk_checksum(file + at, packed) != big_endian_16(header + 2)) {
            return Unpacking::checksum;
        }
        if (type == kRawChunk) {
            std::copy_n(file + at, size, module.begin() + static_cast<long>(position));
            unaligned_before = size % kChunkAlignment != 0;
        } else if (!unsquash(file + at, packed, &module[position], size)) {
            return Unpacking::data;
        }
        position += size;
        at += (packed + kChunkAlignment - 1) / kChunkAlignment * kChunkAlignment;
        if (at > end) {
            return Unpacking::framing;
        }
    }
}

}  // namespace

Unpacking unpack_xpk(const ModuleBytes& file, UnpackedBytes& module) {
    Header header{};
    const Unpacking verdict = read_header(file, header);
    if (verdict != Unpacking::unpacked) {
        return verdict;
    }
    module.resize(header.unpacked);  // every byte is written, or the module dropped
    const Unpacking chunks = read_chunks(file.data, header.framed, module);
    if (chunks != Unpacking::unpacked) {
        return chunks;
    }
    // The header keeps a copy of the first bytes; its padding is not looked at.
    const std::size_t copied = std::min<std::size_t>(kCopySize, module.size());
    return std::memcmp(module.data(), file.data + kCopyOffset, copied) == 0 ? Unpacking::unpacked
                                                                            : Unpacking::checksum;
}

}  // namespace zrvn
