#pragma once
// The fuzz oracle's byte readers: big-endian numbers and magics, read as
// the identification rules count them, 0 past the file's end.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace zrvn::test {

// A byte as the identification rules count it: 0 where the file has none.
inline unsigned id_byte(const std::uint8_t* d, std::size_t n, std::size_t at) {
    return at < n ? d[at] : 0U;
}

inline unsigned be16(const std::uint8_t* d, std::size_t n, std::size_t at) {
    return id_byte(d, n, at) * 256 + id_byte(d, n, at + 1);
}

inline std::uint32_t be32(const std::uint8_t* d, std::size_t n, std::size_t at) {
    return be16(d, n, at) * 65536U + be16(d, n, at + 2);
}

inline bool starts_with(const std::uint8_t* data, std::size_t size, std::size_t offset,
                        const std::string& magic) {
    return offset + magic.size() <= size &&
           std::memcmp(data + offset, magic.data(), magic.size()) == 0;
}

}  // namespace zrvn::test
