#pragma once
// The packers' bit streams, one reader for each bit order. A read that the
// stream cannot answer gives 0 and leaves the reader run out for good: a
// decoder reads a step's fields without a test after each, and asks after
// the step (a literal run, a match, a value) whether every field was there.
// Asked only at the end, a stream of a few bytes that states 16 MiB would
// fill all of it with the zeros a run-out stream reads before it failed.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zrvn {

// Forwards, byte after byte: each byte from its lowest bit up and a field's
// first bit its lowest (MMCMP), or each byte from its highest bit down and a
// field's first bit its highest (XPK SQSH).
enum class BitOrder { low_first, high_first };

template <BitOrder kOrder>
class ForwardBits {
public:
    ForwardBits(const std::uint8_t* next, const std::uint8_t* end) : next_(next), end_(end) {}

    // `count` is 0..16 for the low-first order, 1..24 for the other.
    unsigned read(unsigned count) {
        while (held_ < count) {
            if (next_ == end_) {
                ran_out_ = true;
                return 0;
            }
            if constexpr (kOrder == BitOrder::low_first) {
                bits_ |= std::uint64_t{*next_++} << held_;
            } else {
                bits_ = (bits_ << 8) | *next_++;
            }
            held_ += 8;
        }
        held_ -= count;
        const std::uint64_t mask = (std::uint64_t{1} << count) - 1;
        if constexpr (kOrder == BitOrder::low_first) {
            const auto value = static_cast<unsigned>(bits_ & mask);
            bits_ >>= count;
            return value;
        } else {
            return static_cast<unsigned>((bits_ >> held_) & mask);
        }
    }

    [[nodiscard]] bool ran_out() const { return ran_out_; }

private:
    const std::uint8_t* next_;
    const std::uint8_t* end_;
    std::uint64_t bits_ = 0;
    unsigned held_ = 0;
    bool ran_out_ = false;
};

using LowFirstBits = ForwardBits<BitOrder::low_first>;
using HighFirstBits = ForwardBits<BitOrder::high_first>;

// Backwards from the stream's end, each byte from its lowest bit first; a
// field's first bit is its highest (PowerPacker). PowerPacker writes
// longwords, and they are taken whole: a word of the bytes b0 b1 b2 b3,
// read b3 first, enters a 64-bit buffer, first bits at the top, as b0 | b1
// << 8 | b2 << 16 | b3 << 24 with each byte's bits turned around.
class BackwardBits {
public:
    static constexpr std::size_t kWordSize = 4;

    // `end - start` is a multiple of 4.
    BackwardBits(const std::uint8_t* start, const std::uint8_t* end) : start_(start), next_(end) {}

    // `count` is 0..32.
    unsigned read(unsigned count) {
        if (held_ < count) {
            refill();
            if (held_ < count) {
                ran_out_ = true;
                return 0;
            }
        }
        if (count == 0) {
            return 0;
        }
        const auto value = static_cast<unsigned>(bits_ >> (64 - count));
        bits_ <<= count;
        held_ -= count;
        return value;
    }

    [[nodiscard]] bool ran_out() const { return ran_out_; }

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
    bool ran_out_ = false;
};

}  // namespace zrvn
