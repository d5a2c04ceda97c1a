#pragma once
// What the rebuilds of UNIC Tracker 2, Heatseeker, The Dark Demon,
// Startrekker Packer, Game Music Creator and Titanics Player share: the
// MOD's head written in place, its fields set one by one, as these
// depackers gather them from tables of their own.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes/byte_order.hpp"
#include "formats/module_layout.hpp"
#include "formats/packed_mod.hpp"

namespace zrvn {

// The MOD's first kPatternDataOffset bytes, zeros but for the signature:
// null where the module would pass the unpacking limit. Valid until the
// module is written further.
inline std::uint8_t* put_module_head(RebuiltModule& module) {
    std::uint8_t* const head = module.extend(kPatternDataOffset);
    if (head != nullptr) {
        std::memset(head, 0, kSignatureOffset);
        std::memcpy(head + kSignatureOffset, "M.K.", kSignatureSize);
    }
    return head;
}

struct HeaderFields {
    unsigned length;  // each 16-bit field in words
    unsigned finetune;
    unsigned volume;
    unsigned loop_start;
    unsigned loop_length;
};

inline void put_header_fields(std::uint8_t* head, std::size_t sample, const HeaderFields& fields) {
    std::uint8_t* const header = head + kSampleHeadersOffset + sample * kSampleHeaderSize;
    put_big_endian_16(header + kLengthInSampleHeader, fields.length & 0xFFFFU);
    header[kFinetuneInSampleHeader] = static_cast<std::uint8_t>(fields.finetune);
    header[kVolumeInSampleHeader] = static_cast<std::uint8_t>(fields.volume);
    put_big_endian_16(header + kLoopStartInSampleHeader, fields.loop_start & 0xFFFFU);
    put_big_endian_16(header + kLoopLengthInSampleHeader, fields.loop_length & 0xFFFFU);
}

// The highest of the 128 order entries at `order`.
inline unsigned highest_order_entry(const std::uint8_t* order) {
    unsigned highest = 0;
    for (std::size_t entry = 0; entry < kOrderTableSize; ++entry) {
        highest = order[entry] > highest ? order[entry] : highest;
    }
    return highest;
}

}  // namespace zrvn
