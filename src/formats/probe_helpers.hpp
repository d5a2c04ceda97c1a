#pragma once
// What the formats' probes share: the module read only as far as a probe
// asks, and the tests of sample headers, names and cells that several of
// them make. Each probe is a pure test of the module's bytes and size, as
// players apply it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes/byte_order.hpp"
#include "bytes/module_bytes.hpp"
#include "bytes/processor.hpp"
#include "formats/module_layout.hpp"

namespace zrvn {

// The module inside a file, read only as far as a probe asks.
class ModuleInFile {
public:
    ModuleInFile(FileSource& file, FileOffset start) : file_(file), start_(start) {}

    // The module's first `end` bytes, fewer where it ends. Valid until the
    // next call.
    ModuleBytes reach(std::size_t end) { return file_.read(start_, end); }

    // The module's size in bytes, -1 when unknown.
    [[nodiscard]] FileOffset size() const {
        const FileOffset file = file_.size();
        return file < 0 ? -1 : file > start_ ? file - start_ : 0;
    }

    // True when the module holds at least `bytes` bytes: by its size, or,
    // where that is unknown, by reading that far. Views reached before are
    // no longer valid.
    bool holds(std::size_t bytes) {
        const FileOffset known = size();
        if (known >= 0) {
            return static_cast<std::uint64_t>(known) >= bytes;
        }
        return reach(bytes).size >= bytes;
    }

    // The module's first `end` bytes, read only where it holds them all
    // (fewer than `end`, then, only where the read fails); no bytes where
    // it is shorter, so that a probe needing them all reads none of a
    // module too short.
    ModuleBytes reach_whole(std::size_t end) {
        return holds(end) ? reach(end) : ModuleBytes{nullptr, 0};
    }

private:
    FileSource& file_;
    FileOffset start_;
};

constexpr std::size_t kCellsPerFourChannelPattern =
    std::size_t{kRowsPerPattern} * kStandardChannels;
constexpr std::size_t kFourChannelPatternSize = kCellsPerFourChannelPattern * kCellSize;

constexpr unsigned kLoudestVolume = 64;
constexpr unsigned kHighestFinetuneByte = 15;  // a 31-sample module holds -8..7
// A 16-bit length or loop field no tracker writes from here up.
constexpr unsigned kWordLimit = 0x8000;

inline bool starts_with(const ModuleBytes& bytes, std::size_t offset, const char* text,
                        std::size_t size) {
    return offset + size <= bytes.size && std::memcmp(bytes.data + offset, text, size) == 0;
}

// Control characters and bytes above 0x7F in `count` bytes at `offset`:
// no title or sample name typed into a tracker holds them; 0 pads names
// and is not bad.
constexpr bool is_bad_byte(unsigned byte) {
    return (byte >= 0x01 && byte <= 0x1F) || byte >= 0x80;
}

constexpr int bad_bytes(const ModuleBytes& bytes, std::size_t offset, std::size_t count) {
    int bad = 0;
    for (std::size_t i = 0; i < count; ++i) {
        bad += is_bad_byte(byte_or_zero(bytes, offset + i)) ? 1 : 0;
    }
    return bad;
}

// A MOD sample header's fields, lengths in words.
struct SampleHeader {
    unsigned length;
    unsigned finetune;
    unsigned volume;
    unsigned loop_start;
    unsigned loop_length;
};

constexpr SampleHeader sample_header_at(const ModuleBytes& bytes, std::size_t offset) {
    return SampleHeader{big_endian_16(bytes, offset + kLengthInSampleHeader),
                        byte_or_zero(bytes, offset + kFinetuneInSampleHeader),
                        byte_or_zero(bytes, offset + kVolumeInSampleHeader),
                        big_endian_16(bytes, offset + kLoopStartInSampleHeader),
                        big_endian_16(bytes, offset + kLoopLengthInSampleHeader)};
}

constexpr std::size_t sample_header_offset(std::size_t sample) {
    return kSampleHeadersOffset + sample * kSampleHeaderSize;
}

// A header's broken values: 1 for a volume above 64, a finetune byte above
// 15 and a loop start beyond twice the length.
constexpr int header_score(const SampleHeader& header) {
    return (header.volume > kLoudestVolume ? 1 : 0) +
           (header.finetune > kHighestFinetuneByte ? 1 : 0) +
           (header.loop_start > 2 * header.length ? 1 : 0);
}

// The 31 sample headers' score.
int sample_header_score(const ModuleBytes& head);

// The samples' words, from all 31 headers.
std::size_t sample_words(const ModuleBytes& head);

// Cells among `count` at `offset` whose byte 0 has any of `bits` set: a
// sample number above 31, or above 15, which pattern data seldom holds.
int cells_with_high_bits(const ModuleBytes& bytes, std::size_t offset, std::size_t count,
                         unsigned bits);

// The longest song the trackers of MOD-like order tables write: 127
// positions.
constexpr unsigned kLongestTrackerSong = 127;

// The patterns a song of such a tracker names, 0 for a song length or an
// order table entry that its tracker does not write:
// `writes(entry, song_length, pattern)`.
template <typename Writes>
std::size_t patterns_named(const ModuleBytes& head, Writes writes) {
    const unsigned song_length = byte_or_zero(head, kSongLengthOffset);
    if (song_length < 1 || song_length > kLongestTrackerSong) {
        return 0;
    }
    unsigned largest = 0;
    for (std::size_t entry = 0; entry < kOrderTableSize; ++entry) {
        const unsigned pattern = byte_or_zero(head, kOrderTableOffset + entry);
        if (!writes(entry, song_length, pattern)) {
            return 0;
        }
        largest = pattern > largest ? pattern : largest;
    }
    return largest + 1;
}

// Three-byte cells tested sixteen at a time: which
// byte of three 16-byte loads of 16 cells goes to which lane, for each of a
// cell's three bytes. b0 of cell i is byte 3 i of the 48, b1 byte 3 i + 1,
// b2 byte 3 i + 2; -1 leaves a lane 0.
using Gather = std::array<std::int8_t, 16>;
struct alignas(16) AlignedGather : Gather {};
using ThreeByteGathers = std::array<std::array<AlignedGather, 3>, 3>;

constexpr ThreeByteGathers make_three_byte_gathers() {
    ThreeByteGathers gathers{};
    for (int which = 0; which < 3; ++which) {
        for (int part = 0; part < 3; ++part) {
            for (int lane = 0; lane < 16; ++lane) {
                const int at = 3 * lane + which - 16 * part;
                gathers[static_cast<std::size_t>(which)][static_cast<std::size_t>(part)]
                       [static_cast<std::size_t>(lane)] =
                           static_cast<std::int8_t>(at >= 0 && at < 16 ? at : -1);
            }
        }
    }
    return gathers;
}

inline constexpr ThreeByteGathers kThreeByteGathers = make_three_byte_gathers();

#if ZRVN_X86_VECTORS

// Sixteen three-byte cells, as three 16-byte loads from `at`.
struct SixteenCells {
    __m128i parts[3];
};

inline SixteenCells load_sixteen_cells(const std::uint8_t* at) {
    return SixteenCells{{_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32))}};
}

// The shuffles of kThreeByteGathers held in registers for a loop over
// cells, and each byte of sixteen cells gathered into a vector by them.
class ThreeByteGatherer {
public:
    ThreeByteGatherer() {
        for (std::size_t which = 0; which < 3; ++which) {
            for (std::size_t part = 0; part < 3; ++part) {
                shuffles_[which][part] = _mm_load_si128(
                    reinterpret_cast<const __m128i*>(kThreeByteGathers[which][part].data()));
            }
        }
    }

    // Byte `which` (0..2) of each of the sixteen cells.
    [[nodiscard]] ZRVN_SSSE3 __m128i byte(const SixteenCells& cells, int which) const {
        const auto& shuffles = shuffles_[static_cast<std::size_t>(which)];
        return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(cells.parts[0], shuffles[0]),
                                         _mm_shuffle_epi8(cells.parts[1], shuffles[1])),
                            _mm_shuffle_epi8(cells.parts[2], shuffles[2]));
    }

private:
    __m128i shuffles_[3][3]{};
};

#endif

}  // namespace zrvn
