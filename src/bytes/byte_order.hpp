#pragma once
// Numbers stored in a file's bytes, read in the file's order whatever the
// machine's: Amiga formats store them big-endian, MMCMP little-endian.

#include <cstdint>

namespace zrvn {

inline unsigned big_endian_16(const std::uint8_t* bytes) {
    return (unsigned{bytes[0]} << 8) | bytes[1];
}

inline std::uint32_t big_endian_32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

inline void put_big_endian_16(std::uint8_t* bytes, unsigned value) {
    bytes[0] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(value & 0xFF);
}

// A byte or a 16-bit number as a two's complement one.
constexpr int signed_8(unsigned value) {
    return value >= 0x80 ? static_cast<int>(value) - 0x100 : static_cast<int>(value);
}

constexpr int signed_16(unsigned value) {
    return value >= 0x8000 ? static_cast<int>(value) - 0x10000 : static_cast<int>(value);
}

inline unsigned little_endian_16(const std::uint8_t* bytes) {
    return unsigned{bytes[0]} | (unsigned{bytes[1]} << 8);
}

inline std::uint32_t little_endian_32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
           (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

}  // namespace zrvn
