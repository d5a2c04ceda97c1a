/*
 * Totals over a module's sample headers and cells, which the formats' probes use to judge whether
 * bytes look like a MOD.
 */
#include "formats/probe_helpers.hpp"

namespace zrvn {

int sample_header_score(const ModuleBytes& head) {
    int score = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        score += header_score(sample_header_at(head, sample_header_offset(sample)));
    }
    return score;
}

std::size_t sample_words(const ModuleBytes& head) {
    std::size_t words = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        words += big_endian_16(head, sample_header_offset(sample) + kLengthInSampleHeader);
    }
    // Still in words: the sample data's size in bytes is twice this.
    return words;
}

int cells_with_high_bits(const ModuleBytes& bytes, std::size_t offset, std::size_t count,
                         unsigned bits) {
    int cells = 0;
    for (std::size_t cell = 0; cell < count; ++cell) {
        // With bits 0xE0, a byte 0 of 0x10 (sample 16 to 31) adds nothing, while 0x20 (32 and up)
        // adds one.
        cells += (byte_or_zero(bytes, offset + kCellSize * cell) & bits) != 0 ? 1 : 0;
    }
    return cells;
}

}  // namespace zrvn
