#include "unpack/powerpacker.hpp"

#include <cstddef>
#include <cstring>

#include "bytes/bit_readers.hpp"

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

// A count that goes on in fields of `width` bits while a field is all ones.
// A stream that has run out reads 0, which ends it.
std::size_t read_count(BackwardBits& bits, unsigned width, std::size_t count) {
    const unsigned all_ones = (1U << width) - 1;
    unsigned more = 0;
    do {
        more = bits.read(width);
        count += more;
    } while (more == all_ones);
    return count;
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
        for (; count >= 4; count -= 4) {
            const unsigned bytes = bits.read(32);
            bytes_[left_ - 1] = static_cast<std::uint8_t>(bytes >> 24);
            bytes_[left_ - 2] = static_cast<std::uint8_t>(bytes >> 16);
            bytes_[left_ - 3] = static_cast<std::uint8_t>(bytes >> 8);
            bytes_[left_ - 4] = static_cast<std::uint8_t>(bytes);
            left_ -= 4;
        }
        for (; count != 0; --count) {
            bytes_[--left_] = static_cast<std::uint8_t>(bits.read(8));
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
    const unsigned kind = bits.read(2);
    unsigned width = table[kind];
    std::size_t length = kind + 2;
    if (kind == kLongMatch) {
        width = bits.read(1) != 0 ? table[kind] : kShortOffsetWidth;
    }
    const unsigned offset = bits.read(width);
    if (kind == kLongMatch) {
        length = read_count(bits, 3, kShortestLongMatch);
    }
    return out.match(length, std::size_t{offset} + 1);
}

Unpacking read_stream(const ModuleBytes& file, UnpackedBytes& module) {
    if (file.size < kSmallestFile || file.size % kWordSize != 0 ||
        !is_known_table(file.data + kMagicSize)) {
        return Unpacking::framing;
    }
    const std::uint8_t* trailer = file.data + file.size - kTrailerSize;
    const std::size_t size =
        (std::size_t{trailer[0]} << 16) | (std::size_t{trailer[1]} << 8) | std::size_t{trailer[2]};
    const unsigned skipped = trailer[3];
    if (size == 0 || skipped > kMostSkippedBits) {
        return Unpacking::framing;
    }
    BackwardBits bits(file.data + kStreamOffset, trailer);
    bits.read(skipped);
    if (bits.ran_out()) {
        return Unpacking::framing;
    }
    module.resize(size);  // every byte is written, or the module dropped
    BackwardOutput out(module);
    const std::uint8_t* table = file.data + kMagicSize;
    // Each step writes at least one byte, or fails: the module's size ends
    // the loop. A step whose fields ran out ends it too, there.
    for (;;) {
        if (bits.read(1) == 0) {
            if (!out.literals(bits, read_count(bits, 2, 1)) || bits.ran_out()) {
                return Unpacking::data;
            }
            if (out.full()) {
                return Unpacking::unpacked;
            }
        }
        if (!read_match(bits, table, out) || bits.ran_out()) {
            return Unpacking::data;
        }
        // PowerPacker ends a stream on a literal run, or on a match that a
        // set bit follows.
        if (out.full()) {
            const unsigned last = bits.read(1);
            return !bits.ran_out() && last == 1 ? Unpacking::unpacked : Unpacking::data;
        }
    }
}

}  // namespace

Unpacking unpack_powerpacker(const ModuleBytes& file, UnpackedBytes& module) {
    return read_stream(file, module);
}

}  // namespace zrvn
