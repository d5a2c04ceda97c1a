#pragma once
// The bytes a module is read as: a view of them, a file that gives them from
// any offset, and the buffer a packed module is unpacked into, with the
// limits of unpacking. Everything that reads modules stands on these; they
// stand on nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zrvn {

// An offset or a size in a file, which may be larger than memory; -1 where
// a size is unknown.
using FileOffset = std::int64_t;

// The module's bytes as read, from its start: as far as the file goes or the
// layout needs, whichever ends first.
struct ModuleBytes {
    const std::uint8_t* data;
    std::size_t size;
};

// One byte of the module: 0..255, or -1 past the bytes read, that is at or
// past the end of the file. Everything downstream computes on these values,
// so -1 must survive: a missing finetune byte gives row 15 (-1 & 0x0F), a
// missing order entry never raises the highest pattern, and a cell cut off
// reads as period -1 (b1 missing) with the missing bytes' bits set in its
// sample number, so that a cell wholly past the end gives note 0 and sample
// 255.
constexpr int module_byte(const ModuleBytes& module, std::size_t offset) {
    return offset < module.size ? module.data[offset] : -1;
}

// A header's or a table's fields read as the trackers read them: a byte, or
// a big-endian number from `offset`, whose bytes past those read count as 0.
constexpr unsigned byte_or_zero(const ModuleBytes& module, std::size_t offset) {
    return offset < module.size ? module.data[offset] : 0U;
}

constexpr unsigned big_endian_16(const ModuleBytes& module, std::size_t offset) {
    return (byte_or_zero(module, offset) << 8) | byte_or_zero(module, offset + 1);
}

constexpr std::uint32_t big_endian_32(const ModuleBytes& module, std::size_t offset) {
    return (std::uint32_t{big_endian_16(module, offset)} << 16) | big_endian_16(module, offset + 2);
}

// Allocates bytes without clearing them, for a buffer whose maker writes
// every byte of it: an unpacked module.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
    using std::allocator<T>::allocator;
    template <typename U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Values>
    void construct(U* place, Values&&... values) {
        ::new (static_cast<void*>(place)) U(std::forward<Values>(values)...);
    }
};

using UnpackedBytes = std::vector<std::uint8_t, UnclearedAllocator<std::uint8_t>>;

// A file as identification reads it, from any offset, as far as it goes.
class FileSource {
public:
    FileSource() = default;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // The file's bytes from `offset`, up to `count` of them: fewer where the
    // file ends, none where it cannot be read there. Valid until the next
    // call.
    virtual ModuleBytes read(FileOffset offset, std::size_t count) = 0;
    // The file's size in bytes, -1 when unknown (a pipe).
    [[nodiscard]] virtual FileOffset size() const = 0;

    // A walk from header to header (a wrapper's chunks), each found from the
    // one before: where a walk that starts at `first` goes on from, and each
    // header it reaches. A source that is read again from the start with
    // each slice of the file it gets (the page's) goes on from the furthest
    // header a run before reached, as every run of the same file reaches the
    // same headers; a file read once starts at `first`.
    virtual FileOffset walk_from(FileOffset first) { return first; }
    virtual void walked_to(FileOffset /*header*/) {}

protected:
    ~FileSource() = default;
};

// A file that is in memory whole.
class MemorySource final : public FileSource {
public:
    explicit MemorySource(const ModuleBytes& file) : file_(file) {}
    ModuleBytes read(FileOffset offset, std::size_t count) override;
    [[nodiscard]] FileOffset size() const override { return static_cast<FileOffset>(file_.size); }

private:
    ModuleBytes file_;
};

// A packed module is unpacked whole, in memory: no stream of the packers
// read here holds more than 16 MiB, and none for a module of that size is
// larger than 24 MiB, so that a larger file is not read.
constexpr std::size_t kMostUnpackedSize = std::size_t{16} << 20;
constexpr std::size_t kMostPackedSize = std::size_t{24} << 20;

// What an unpacker made of a file.
// What an unpacker made of a file. A stream its packer does not write is
// told by what gave it away, though every kind is "damaged" to the user.
enum class Unpacking {
    unpacked,      // the module's bytes are the output
    framing,       // headers, tables or sizes no stream of the packer has
    checksum,      // a checksum or check byte that the bytes do not give
    data,          // coded data that runs out, or that names what is not there
    other_method,  // a method of the packer's that is not read (XPK's other than SQSH)
};

// Every unpacker: the whole packed file in, its module's bytes out.
using Unpacker = Unpacking (*)(const ModuleBytes& file, UnpackedBytes& module);

}  // namespace zrvn
