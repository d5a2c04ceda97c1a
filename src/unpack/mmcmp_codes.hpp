#pragma once
// MMCMP's value codes and block flags, which its unpacker reads and the
// tests' packer writes.

namespace zrvn {

// A block's flags.
constexpr unsigned kMmcmpCompressed = 0x0001;
constexpr unsigned kMmcmpDelta = 0x0002;
constexpr unsigned kMmcmpSixteenBits = 0x0004;
constexpr unsigned kMmcmpStereo = 0x0100;
constexpr unsigned kMmcmpAbsolute = 0x0200;  // 16-bit values as they stand, not offset
constexpr unsigned kMmcmpBigEndian = 0x0400;

// From this version on, a block's checksum rotates after each byte.
constexpr unsigned kMmcmpRotatingChecksumVersion = 0x1310;

// The codes of one value size. A width index n reads a field of n + 1 bits:
// below the index's threshold the field is the value; from it on, the field
// less the threshold, then switch_bits[n] more bits below it, name another
// width, or for n itself an escape: escape_bits more bits e give
// escape_base + e, the last e one more bit, 1 for the block's end.
struct MmcmpCoding {
    const unsigned* thresholds;
    const unsigned* switch_bits;
    unsigned widths;
    unsigned escape_bits;
    unsigned escape_base;
};

constexpr unsigned kMmcmpThresholds8[] = {1, 3, 7, 15, 30, 60, 120, 248};
constexpr unsigned kMmcmpSwitchBits8[] = {3, 3, 3, 3, 2, 1, 0, 0};
constexpr unsigned kMmcmpThresholds16[] = {1,      3,      7,      0xF,   0x1E,  0x3C,
                                           0x78,   0xF0,   0x1F0,  0x3F0, 0x7F0, 0xFF0,
                                           0x1FF0, 0x3FF0, 0x7FF0, 0xFFF0};
constexpr unsigned kMmcmpSwitchBits16[] = {4, 4, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// 8-bit values index the block's table; 16-bit values are differences.
constexpr MmcmpCoding kMmcmpEightBit{kMmcmpThresholds8, kMmcmpSwitchBits8, 8, 3, 0xF8};
constexpr MmcmpCoding kMmcmpSixteenBit{kMmcmpThresholds16, kMmcmpSwitchBits16, 16, 4, 0xFFF0};

}  // namespace zrvn
