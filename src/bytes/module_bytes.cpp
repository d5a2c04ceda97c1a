/*
 * Answers reads of a file in memory with views into its bytes, copying none.
 */
#include "bytes/module_bytes.hpp"

#include <algorithm>

namespace zrvn {

ModuleBytes MemorySource::read(FileOffset offset, std::size_t count) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= file_.size) {
        return ModuleBytes{file_.data, 0};
    }
    const auto start = static_cast<std::size_t>(offset);
    // `start` is below the size here, so the difference cannot wrap: of 10 bytes, 4 asked at 8
    // give 2.
    return ModuleBytes{file_.data + start, std::min(count, file_.size - start)};
}

}  // namespace zrvn
