#include "formats/probe_helpers.hpp"

#include <cstring>

namespace zrvn {

bool starts_with(const ModuleBytes& bytes, std::size_t offset, const char* text, std::size_t size) {
    return offset + size <= bytes.size && std::memcmp(bytes.data + offset, text, size) == 0;
}

bool is_bad_byte(unsigned byte) {
    return (byte >= 0x01 && byte <= 0x1F) || byte >= 0x80;
}

int bad_bytes(const ModuleBytes& bytes, std::size_t offset, std::size_t count) {
    int bad = 0;
    for (std::size_t i = 0; i < count; ++i) {
        bad += is_bad_byte(byte_or_zero(bytes, offset + i)) ? 1 : 0;
    }
    return bad;
}

SampleHeader sample_header_at(const ModuleBytes& bytes, std::size_t offset) {
    return SampleHeader{big_endian_16(bytes, offset + kLengthInSampleHeader),
                        byte_or_zero(bytes, offset + kFinetuneInSampleHeader),
                        byte_or_zero(bytes, offset + kVolumeInSampleHeader),
                        big_endian_16(bytes, offset + kLoopStartInSampleHeader),
                        big_endian_16(bytes, offset + kLoopLengthInSampleHeader)};
}

int header_score(const SampleHeader& header) {
    return (header.volume > kLoudestVolume ? 1 : 0) +
           (header.finetune > kHighestFinetuneByte ? 1 : 0) +
           (header.loop_start > 2 * header.length ? 1 : 0);
}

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
    return words;
}

int cells_with_high_bits(const ModuleBytes& bytes, std::size_t offset, std::size_t count,
                         unsigned bits) {
    int cells = 0;
    for (std::size_t cell = 0; cell < count; ++cell) {
        cells += (byte_or_zero(bytes, offset + kCellSize * cell) & bits) != 0 ? 1 : 0;
    }
    return cells;
}

}  // namespace zrvn
