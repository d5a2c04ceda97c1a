/*
 * Shared steps for rebuilding a packed module as a plain MOD in a growing byte buffer. Each append
 * first asks for room under a fixed size limit, and one refusal makes the later requests for room
 * fail too, so a rebuild may test several appends together. For formats that keep the MOD's own
 * header, the layout is measured first, then the header and signature are written, and the caller
 * fills the returned cell area and appends the sample data last.
 */
#include "formats/packed_mod.hpp"

#include <algorithm>
#include <cstring>

#include "formats/probe_helpers.hpp"
#include "image/period_table.hpp"

namespace zrvn {

// The limit less the current size is compared with count, instead of adding the two, so a huge
// count cannot wrap round and pass.
bool RebuiltModule::room_for(std::size_t count) {
    ok_ = ok_ && count <= kMostUnpackedSize - bytes_.size();
    return ok_;
}

bool RebuiltModule::put(std::uint8_t byte) {
    if (!room_for(1)) {
        return false;
    }
    bytes_.push_back(byte);
    return true;
}

// The source must lie outside the module's own buffer, since extend may move that buffer before
// the copy.
bool RebuiltModule::put(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t* out = extend(count);
    if (out != nullptr && count != 0) {
        std::memcpy(out, bytes, count);
    }
    return out != nullptr;
}

// The pointer holds only until the next append, which may move the buffer. A caller that needs
// zeros writes them itself.
std::uint8_t* RebuiltModule::extend(std::size_t count) {
    if (!room_for(count)) {
        return nullptr;
    }
    const std::size_t at = bytes_.size();
    bytes_.resize(at + count);
    return bytes_.data() + at;
}

// A count of zero succeeds whatever the offset, so a module without sample data is not refused for
// a meaningless one.
bool RebuiltModule::put_sample_data(const ModuleBytes& file, std::size_t offset,
                                    std::size_t count) {
    if (count == 0) {
        return true;
    }
    return offset <= file.size && count <= file.size - offset && put(file.data + offset, count);
}

bool RebuiltModule::put_zeros(std::size_t count) {
    if (!room_for(count)) {
        return false;
    }
    bytes_.resize(bytes_.size() + count, 0);
    return true;
}

bool RebuiltModule::put_big_endian_16(unsigned value) {
    return put(static_cast<std::uint8_t>(value >> 8)) && put(static_cast<std::uint8_t>(value));
}

bool read_in_place_layout(const ModuleBytes& file, InPlaceLayout& layout) {
    unsigned highest = 0;
    // Entries past the song length count too. A highest entry of 5 means six patterns lie before
    // the sample data.
    for (std::size_t entry = 0; entry < kOrderTableSize; ++entry) {
        highest = std::max(highest, byte_or_zero(file, kOrderTableOffset + entry));
    }
    std::size_t sample_bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        sample_bytes +=
            2 * std::size_t{big_endian_16(file, kSampleHeadersOffset + kSampleHeaderSize * sample +
                                                    kLengthInSampleHeader)};
    }
    layout.cells_end =
        kPatternDataOffset + stored_pattern_size(kStandardLayout) * (std::size_t{highest} + 1);
    // The sample data all in the file: a file that ends first is damaged.
    if (layout.cells_end > file.size || sample_bytes > file.size - layout.cells_end) {
        return false;
    }
    layout.sample_data_size = sample_bytes;
    return true;
}

// A two-byte mark needs 1082 bytes in reach; the size is tested before the header bytes are read.
bool has_in_place_mark(ModuleInFile& module, const char* mark, std::size_t mark_size) {
    constexpr std::uint8_t kRestart = 0x7F;
    constexpr unsigned kLongestSong = 0x7F;
    const std::size_t probed = kSignatureOffset + mark_size;
    const ModuleBytes head = module.reach(probed);
    return head.size >= probed && starts_with(head, kSignatureOffset, mark, mark_size) &&
           head.data[kRestartOffset] == kRestart && head.data[kSongLengthOffset] <= kLongestSong;
}

// The copy stops at the signature's offset, so the packer's mark is replaced, not carried over.
// The layout has already proved the file long enough for it.
std::uint8_t* start_in_place_rebuild(const ModuleBytes& file, RebuiltModule& module,
                                     InPlaceLayout& layout) {
    if (!read_in_place_layout(file, layout)) {
        return nullptr;
    }
    module.reserve(layout.cells_end + layout.sample_data_size);
    if (!module.put(file.data, kSignatureOffset) || !module.put_signature()) {
        return nullptr;
    }
    return module.extend(layout.cells_end - kPatternDataOffset);
}

// Zero is an empty note, so an index past the row needs the distinct result -1, which put_cell
// refuses.
int note_index_period(unsigned note_index) {
    if (note_index == 0) {
        return 0;
    }
    return note_index <= static_cast<unsigned>(kNotesPerRow) ? kPeriodTable[0][note_index - 1] : -1;
}

// Sample 0x12, period 428 (0x1AC), command 0xC and parameter 0x40 give the bytes 11 AC 2C 40.
bool RebuiltModule::put_cell(unsigned sample, unsigned note_index, unsigned command,
                             unsigned parameter) {
    const int period = note_index_period(note_index);
    if (period < 0) {
        return false;
    }
    const auto p = static_cast<unsigned>(period);
    const std::uint8_t cell[4] = {
        static_cast<std::uint8_t>((sample & 0xF0) | (p >> 8)), static_cast<std::uint8_t>(p & 0xFF),
        static_cast<std::uint8_t>(((sample & 0x0F) << 4) | (command & 0x0F)),
        static_cast<std::uint8_t>(parameter)};
    return put(cell, sizeof cell);
}

bool RebuiltModule::put_signature() {
    static constexpr std::uint8_t kMk[kSignatureSize] = {'M', '.', 'K', '.'};
    return put(kMk, sizeof kMk);
}

// This must come first in an empty module, as it writes from the title up to the song length,
// which the caller appends next. Title and names stay zero.
bool RebuiltModule::put_samples_from_records(const ModuleBytes& file, std::size_t records) {
    // Written in place, zeros first: a record cut by the file's end keeps
    // zeros for the bytes it lacks.
    std::uint8_t* const head = extend(kSongLengthOffset);
    if (head == nullptr) {
        return false;
    }
    std::memset(head, 0, kSongLengthOffset);
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t at = records + sample * kSampleRecordSize;
        const std::size_t held = at < file.size ? std::min(kSampleRecordSize, file.size - at) : 0;
        if (held != 0) {
            std::memcpy(head + kSampleHeadersOffset + sample * kSampleHeaderSize + kSampleNameSize,
                        file.data + at, held);
        }
    }
    return true;
}

// A record opens with the sample's length in words, hence the doubling.
std::size_t sample_bytes_of_records(const ModuleBytes& file, std::size_t records) {
    std::size_t bytes = 0;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        bytes += 2 * std::size_t{big_endian_16(file, records + sample * kSampleRecordSize)};
    }
    return bytes;
}

}  // namespace zrvn
