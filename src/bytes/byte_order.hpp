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

inline unsigned little_endian_16(const std::uint8_t* bytes) {
    return unsigned{bytes[0]} | (unsigned{bytes[1]} << 8);
}

inline std::uint32_t little_endian_32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
           (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

}  // namespace zrvn
