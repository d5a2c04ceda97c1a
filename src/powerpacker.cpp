#include "powerpacker.hpp"

#include <cstddef>
#include <cstring>

namespace zrvn {

namespace {

constexpr std::size_t kMagicSize = 4;
constexpr std::size_t kTableSize = 4;
constexpr std::size_t kStreamOffset = kMagicSize + kTableSize;
constexpr std::size_t kTrailerSize = 4;  // 24-bit unpacked size, bits to skip
constexpr std::size_t kSmallestFile = 16;
// PowerPacker writes whole longwords; it reads them from the end.
constexpr std::size_t kWordSize = 4;
constexpr unsigned kMostSkippedBits = 31;

// The efficiency tables PowerPacker writes: fast, mediocre, good, very good,
// best.
constexpr std::uint8_t kTables[][kTableSize] = {
    {9, 9, 9, 9}, {9, 10, 10, 10}, {9, 10, 11, 11}, {9, 10, 12, 12}, {9, 10, 12, 13}};

constexpr unsigned kLongMatch = 3;  // the match kind whose length is read
constexpr unsigned kShortOffsetWidth = 7;
constexpr std::size_t kShortestLongMatch = 5;

bool is_known_table(const std::uint8_t* table) {
    for (const auto& known : kTables) {
        if (std::memcmp(known, table, kTableSize) == 0) {
            return true;
        }
    }
    return false;
}

// Bits read backwards from the stream's end: each byte gives its lowest
// bit first, and a field's first bit is its highest. PowerPacker writes
// longwords, and they are taken whole: a word of the bytes b0 b1 b2 b3,
// read b3 first, enters a 64-bit buffer, first bits at the top, as b0 | b1
// << 8 | b2 << 16 | b3 << 24 with each byte's bits turned around.
class BackwardBits {
public:
    // `end - start` is a multiple of 4.
    BackwardBits(const std::uint8_t* start, const std::uint8_t* end) : start_(start), next_(end) {}

    // False when the stream runs out first; `count` is 0..32.
    bool read(unsigned count, unsigned& value) {
        if (held_ < count) {
            refill();
            if (held_ < count) {
                return false;
            }
        }
        if (count == 0) {
            value = 0;
            return true;
        }
        value = static_cast<unsigned>(bits_ >> (64 - count));
        bits_ <<= count;
        held_ -= count;
        return true;
    }

private:
    void refill() {
        if (held_ <= 32 && next_ != start_) {
            next_ -= kWordSize;
            std::uint32_t word = 0;
            std::memcpy(&word, next_, kWordSize);
            word = little_endian(word);
            word = ((word >> 1) & 0x55555555U) | ((word & 0x55555555U) << 1);
            word = ((word >> 2) & 0x33333333U) | ((word & 0x33333333U) << 2);
            word = ((word >> 4) & 0x0F0F0F0FU) | ((word & 0x0F0F0F0FU) << 4);
            bits_ |= std::uint64_t{word} << (32 - held_);
            held_ += 32;
        }
    }

    // The four bytes as a little-endian number, whatever the machine's order.
    // Taken from a word loaded whole: read from the stream byte by byte, the
    // compiler makes four loads of each longword (9 % more for a whole run).
    static std::uint32_t little_endian(std::uint32_t loaded) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&loaded);
        return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
               (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
    }

    const std::uint8_t* start_;
    const std::uint8_t* next_;
    std::uint64_t bits_ = 0;  // the next bits, first at the top
    unsigned held_ = 0;
};

// A count that goes on in fields of `width` bits while a field is all ones.
bool read_count(BackwardBits& bits, unsigned width, std::size_t& count) {
    const unsigned all_ones = (1U << width) - 1;
    unsigned more = 0;
    do {
        if (!bits.read(width, more)) {
            return false;
        }
        count += more;
    } while (more == all_ones);
    return true;
}

// The module, written backwards: `left` bytes below the next one to write.
class BackwardOutput {
public:
    explicit BackwardOutput(UnpackedBytes& module)
        : bytes_(module.data()), size_(module.size()), left_(module.size()) {}

    [[nodiscard]] bool full() const { return left_ == 0; }

    bool literals(BackwardBits& bits, std::size_t count) {
        if (count > left_) {
            return false;
        }
        // Four bytes a field where the run is long enough: the first read
        // is the highest.
        unsigned bytes = 0;
        for (; count >= 4; count -= 4) {
            if (!bits.read(32, bytes)) {
                return false;
            }
            bytes_[left_ - 1] = static_cast<std::uint8_t>(bytes >> 24);
            bytes_[left_ - 2] = static_cast<std::uint8_t>(bytes >> 16);
            bytes_[left_ - 3] = static_cast<std::uint8_t>(bytes >> 8);
            bytes_[left_ - 4] = static_cast<std::uint8_t>(bytes);
            left_ -= 4;
        }
        for (; count != 0; --count) {
            if (!bits.read(8, bytes)) {
                return false;
            }
            bytes_[--left_] = static_cast<std::uint8_t>(bytes);
        }
        return true;
    }

    // Copies from `distance` bytes above, which must be written already.
    // Bytes that overlap the copy repeat with the distance's period.
    bool match(std::size_t length, std::size_t distance) {
        if (length > left_ || distance > size_ - left_) {
            return false;
        }
        left_ -= length;
        std::uint8_t* to = bytes_ + left_;
        if (distance >= length) {
            std::memcpy(to, to + distance, length);
            return true;
        }
        for (std::size_t i = length; i-- > 0;) {
            to[i] = to[i + distance];
        }
        return true;
    }

private:
    std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t left_;
};

// One match: its kind, for the long kind a width and a length, its offset.
bool read_match(BackwardBits& bits, const std::uint8_t* table, BackwardOutput& out) {
    unsigned kind = 0;
    if (!bits.read(2, kind)) {
        return false;
    }
    unsigned width = table[kind];
    std::size_t length = kind + 2;
    if (kind == kLongMatch) {
        unsigned wide = 0;
        if (!bits.read(1, wide)) {
            return false;
        }
        width = wide != 0 ? table[kind] : kShortOffsetWidth;
    }
    unsigned offset = 0;
    if (!bits.read(width, offset)) {
        return false;
    }
    if (kind == kLongMatch) {
        length = kShortestLongMatch;
        if (!read_count(bits, 3, length)) {
            return false;
        }
    }
    return out.match(length, std::size_t{offset} + 1);
}

bool read_stream(const ModuleBytes& file, UnpackedBytes& module) {
    if (file.size < kSmallestFile || file.size % kWordSize != 0 ||
        !is_known_table(file.data + kMagicSize)) {
        return false;
    }
    const std::uint8_t* trailer = file.data + file.size - kTrailerSize;
    const std::size_t size =
        (std::size_t{trailer[0]} << 16) | (std::size_t{trailer[1]} << 8) | std::size_t{trailer[2]};
    const unsigned skipped = trailer[3];
    unsigned ignored = 0;
    BackwardBits bits(file.data + kStreamOffset, trailer);
    if (size == 0 || skipped > kMostSkippedBits || !bits.read(skipped, ignored)) {
        return false;
    }
    module.resize(size);  // every byte is written, or the module dropped
    BackwardOutput out(module);
    const std::uint8_t* table = file.data + kMagicSize;
    // Each step reads at least one bit: the stream's end ends the loop.
    for (;;) {
        unsigned literal_run = 0;
        if (!bits.read(1, literal_run)) {
            return false;
        }
        if (literal_run == 0) {
            std::size_t count = 1;
            if (!read_count(bits, 2, count) || !out.literals(bits, count)) {
                return false;
            }
            if (out.full()) {
                return true;
            }
        }
        if (!read_match(bits, table, out)) {
            return false;
        }
        // PowerPacker ends a stream on a literal run, or on a match that a
        // set bit follows.
        if (out.full()) {
            unsigned last = 0;
            return bits.read(1, last) && last == 1;
        }
    }
}

}  // namespace

Unpacking unpack_powerpacker(const ModuleBytes& file, UnpackedBytes& module) {
    return read_stream(file, module) ? Unpacking::unpacked : Unpacking::damaged;
}

}  // namespace zrvn
