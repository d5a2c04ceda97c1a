#include "unpack/mmcmp.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bytes/bit_readers.hpp"
#include "bytes/byte_order.hpp"
#include "unpack/mmcmp_codes.hpp"

namespace zrvn {

namespace {

// The file's header, little-endian.
constexpr std::size_t kHeaderSize = 24;
constexpr unsigned kHeaderSizeField = 14;  // what the header says of its own size, less the magic
constexpr std::size_t kVersionOffset = 10;
constexpr std::size_t kBlockCountOffset = 12;
constexpr std::size_t kUnpackedSizeOffset = 14;
constexpr std::size_t kBlockTableOffset = 18;

// A block's header, then its sub-blocks, each an output offset and a size.
constexpr std::size_t kBlockHeaderSize = 20;
constexpr std::size_t kSubBlockSize = 8;

struct Block {
    std::uint32_t unpacked;
    std::uint32_t packed;  // the table and the bit stream
    std::uint32_t checksum;
    unsigned sub_blocks;
    unsigned flags;
    unsigned entries;  // of the table
    unsigned width;    // the first width index
    const std::uint8_t* sub_block_list;
    const std::uint8_t* data;
};

// The output bytes some sub-block has claimed, a bit each. Sub-blocks may
// come in any order, of one block or of several; each byte is written
// exactly once, so no block is unpacked twice and the work stays within
// the output's size whatever the tables say. The bits reach as far as the
// claims do: a file that states 16 MiB and is refused at its first block
// costs what that block names.
class Coverage {
public:
    explicit Coverage(std::size_t size) : left_(size) {}

    // Claims `count` bytes from `offset`: false when some byte is claimed
    // already.
    bool claim(std::size_t offset, std::size_t count) {
        const std::size_t end = offset + count;
        if ((end + 63) / 64 > words_.size()) {
            words_.resize((end + 63) / 64, 0);
        }
        for (std::size_t at = offset; at < end;) {
            const std::size_t bit = at % 64;
            const std::size_t span = std::min<std::size_t>(64 - bit, end - at);
            const std::uint64_t mask =
                (span == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << span) - 1) << bit;
            std::uint64_t& word = words_[at / 64];
            if ((word & mask) != 0) {
                return false;
            }
            word |= mask;
            at += span;
        }
        left_ -= count;
        return true;
    }

    // Bytes no sub-block has claimed yet.
    [[nodiscard]] std::size_t left() const { return left_; }

private:
    std::vector<std::uint64_t> words_;
    std::size_t left_;
};

// A block's output: its sub-blocks, filled one after another in the order
// of its list, and the checksum of the bytes in the order written.
class BlockOutput {
public:
    BlockOutput(UnpackedBytes& module, const Block& block, unsigned version)
        : module_(module), block_(block), rotating_(version >= kMmcmpRotatingChecksumVersion) {}

    // The next sub-block; false for one that is empty, leaves the output or
    // overlaps bytes written before.
    bool open_sub_block(std::size_t index, Coverage& coverage) {
        const std::uint8_t* entry = block_.sub_block_list + kSubBlockSize * index;
        const std::uint32_t offset = little_endian_32(entry);
        const std::uint32_t size = little_endian_32(entry + 4);
        if (size == 0 || offset > module_.size() || size > module_.size() - offset ||
            !coverage.claim(offset, size)) {
            return false;
        }
        position_ = offset;
        end_ = offset + std::size_t{size};
        return true;
    }

    [[nodiscard]] bool sub_block_full() const { return position_ == end_; }

    void put(std::uint8_t byte) {
        module_[position_++] = byte;
        if (rotating_) {
            checksum_ ^= byte;
            checksum_ = (checksum_ << 1) | (checksum_ >> 31);
        } else {
            word_ |= std::uint32_t{byte} << (8 * word_bytes_);
            if (++word_bytes_ == 4) {
                checksum_ ^= word_;
                word_ = 0;
                word_bytes_ = 0;
            }
        }
    }

    [[nodiscard]] bool checksum_matches() const { return checksum_ == block_.checksum; }

private:
    UnpackedBytes& module_;
    const Block& block_;
    bool rotating_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    std::uint32_t checksum_ = 0;
    std::uint32_t word_ = 0;  // the older checksum's word being gathered
    unsigned word_bytes_ = 0;
};

enum class Code { value, end };

// The next value, changing widths on the way. Every width change reads
// bits, and a stream that has run out reads 0, a value: the loop ends, and
// the caller asks whether the bits were there.
Code read_value(LowFirstBits& bits, const MmcmpCoding& coding, unsigned& width, unsigned& value) {
    for (;;) {
        const unsigned field = bits.read(width + 1);
        const unsigned threshold = coding.thresholds[width];
        if (field < threshold) {
            value = field;
            return Code::value;
        }
        const unsigned low = bits.read(coding.switch_bits[width]);
        const unsigned named = low + ((field - threshold) << coding.switch_bits[width]);
        if (named != width) {
            width = named;
            continue;
        }
        const unsigned escape = bits.read(coding.escape_bits);
        const unsigned last = (1U << coding.escape_bits) - 1;
        value = coding.escape_base + escape;
        if (escape < last) {
            return Code::value;
        }
        return bits.read(1) != 0 ? Code::end : Code::value;
    }
}

// A value of 8 bits is an index into the block's table, of 16 bits a
// signed difference, odd values negative.
class ValueWriter {
public:
    explicit ValueWriter(const Block& block) : block_(block) {}

    bool write(unsigned value, BlockOutput& out) {
        if ((block_.flags & kMmcmpSixteenBits) == 0) {
            if (value >= block_.entries) {
                return false;
            }
            unsigned byte = block_.data[value];
            if ((block_.flags & kMmcmpDelta) != 0) {
                byte = (byte + previous_) & 0xFF;
                previous_ = byte;
            }
            out.put(static_cast<std::uint8_t>(byte));
            return true;
        }
        const unsigned half = value >> 1;
        const unsigned difference = (value & 1) != 0 ? 0U - (half + 1) : half;
        unsigned sample = difference;
        if ((block_.flags & kMmcmpDelta) != 0) {
            previous_ = (previous_ + difference) & 0xFFFF;
            sample = previous_;
        } else if ((block_.flags & kMmcmpAbsolute) == 0) {
            sample ^= 0x8000;
        }
        const bool big_endian = (block_.flags & kMmcmpBigEndian) != 0;
        out.put(static_cast<std::uint8_t>(big_endian ? sample >> 8 : sample));
        out.put(static_cast<std::uint8_t>(big_endian ? sample : sample >> 8));
        return true;
    }

private:
    const Block& block_;
    unsigned previous_ = 0;
};

bool read_block(const ModuleBytes& file, std::size_t offset, Block& block) {
    if (offset > file.size || file.size - offset < kBlockHeaderSize) {
        return false;
    }
    const std::uint8_t* header = file.data + offset;
    block = Block{
        little_endian_32(header),      little_endian_32(header + 4),  little_endian_32(header + 8),
        little_endian_16(header + 12), little_endian_16(header + 14), little_endian_16(header + 16),
        little_endian_16(header + 18), header + kBlockHeaderSize,     nullptr};
    const std::size_t list = kSubBlockSize * block.sub_blocks;
    const std::size_t after = offset + kBlockHeaderSize;
    if (block.sub_blocks == 0 || list > file.size - after ||
        block.packed > file.size - after - list) {
        return false;
    }
    block.data = header + kBlockHeaderSize + list;
    return true;
}

// The sub-blocks' total size, checked against the block's own and against
// the output not yet written: a list that names more bytes than are left
// is damaged before any is looked at twice.
bool sub_blocks_fit(const Block& block, std::size_t left, std::size_t& total) {
    total = 0;
    for (std::size_t index = 0; index < block.sub_blocks; ++index) {
        const std::uint32_t sub_block =
            little_endian_32(block.sub_block_list + kSubBlockSize * index + 4);
        if (sub_block == 0 || sub_block > left - total ||
            ((block.flags & kMmcmpSixteenBits) != 0 && sub_block % 2 != 0)) {
            return false;
        }
        total += sub_block;
    }
    return true;
}

Unpacking unpack_stored(const Block& block, BlockOutput& out, std::size_t total,
                        Coverage& coverage) {
    if (block.entries != 0 || block.sub_blocks != 1 || block.packed != total ||
        !out.open_sub_block(0, coverage)) {
        return Unpacking::framing;
    }
    for (std::size_t i = 0; i < total; ++i) {
        out.put(block.data[i]);
    }
    return Unpacking::unpacked;
}

Unpacking unpack_coded(const Block& block, BlockOutput& out, std::size_t total,
                       Coverage& coverage) {
    const bool sixteen = (block.flags & kMmcmpSixteenBits) != 0;
    const MmcmpCoding& coding = sixteen ? kMmcmpSixteenBit : kMmcmpEightBit;
    const std::size_t least = sixteen && total != 0 ? total - 1 : total;
    if (block.width >= coding.widths || block.entries > block.packed || block.unpacked < least ||
        ((block.flags & kMmcmpStereo) != 0 && (block.flags & kMmcmpDelta) != 0)) {
        return Unpacking::framing;
    }
    // Every value takes a bit at least: a stream too short for the values
    // its sub-blocks need runs out, and is refused before they are claimed.
    const std::size_t values = sixteen ? total / 2 : total;
    if ((values + 7) / 8 > block.packed - block.entries) {
        return Unpacking::data;
    }
    LowFirstBits bits(block.data + block.entries, block.data + block.packed);
    ValueWriter writer(block);
    unsigned width = block.width;
    unsigned value = 0;
    for (std::size_t index = 0; index < block.sub_blocks; ++index) {
        if (!out.open_sub_block(index, coverage)) {
            return Unpacking::framing;
        }
        while (!out.sub_block_full()) {
            if (read_value(bits, coding, width, value) != Code::value || bits.ran_out() ||
                !writer.write(value, out)) {
                return Unpacking::data;
            }
        }
    }
    // A block that says it is longer than its sub-blocks ends with the end
    // code; every field read must have been in the block.
    const bool ends =
        block.unpacked <= total || read_value(bits, coding, width, value) == Code::end;
    return ends && !bits.ran_out() ? Unpacking::unpacked : Unpacking::data;
}

Unpacking read_stream(const ModuleBytes& file, UnpackedBytes& module) {
    if (file.size < kHeaderSize || little_endian_16(file.data + 8) != kHeaderSizeField) {
        return Unpacking::framing;
    }
    const unsigned version = little_endian_16(file.data + kVersionOffset);
    const unsigned blocks = little_endian_16(file.data + kBlockCountOffset);
    const std::uint32_t size = little_endian_32(file.data + kUnpackedSizeOffset);
    const std::uint32_t table = little_endian_32(file.data + kBlockTableOffset);
    if (blocks == 0 || size > kMostUnpackedSize || table < kHeaderSize || table > file.size ||
        (file.size - table) / 4 < blocks) {
        return Unpacking::framing;
    }
    module.resize(size);  // every byte is written, or the module dropped
    Coverage coverage(size);
    for (std::size_t index = 0; index < blocks; ++index) {
        Block block{};
        std::size_t total = 0;
        if (!read_block(file, little_endian_32(file.data + table + 4 * index), block) ||
            !sub_blocks_fit(block, coverage.left(), total)) {
            return Unpacking::framing;
        }
        BlockOutput out(module, block, version);
        const Unpacking unpacked = (block.flags & kMmcmpCompressed) != 0
                                       ? unpack_coded(block, out, total, coverage)
                                       : unpack_stored(block, out, total, coverage);
        if (unpacked != Unpacking::unpacked) {
            return unpacked;
        }
        if (!out.checksum_matches()) {
            return Unpacking::checksum;
        }
    }
    // Every byte of the output is some block's.
    return coverage.left() == 0 ? Unpacking::unpacked : Unpacking::framing;
}

}  // namespace

Unpacking unpack_mmcmp(const ModuleBytes& file, UnpackedBytes& module) {
    return read_stream(file, module);
}

}  // namespace zrvn
