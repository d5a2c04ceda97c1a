/*
 * Runs a file held in memory through the page's conversion, sorting its lines by stream, and
 * separately reads sample names from a MOD's headers.
 */
#include "page_player_module.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "page_conversion.hpp"

namespace zrvn::test {

PagePlayerModule page_player_module(const Bytes& file) {
    ReadRanges ranges(static_cast<FileOffset>(file.size()));
    std::copy(file.begin(), file.end(), ranges.add(0, file.size()));
    PageConversion page;
    // Neither expectation ends the function: after a failure the result is still filled from
    // whatever `page` holds.
    EXPECT_TRUE(convert_for_page(page_names("song.mod"), ranges, page, true));
    EXPECT_TRUE(page.converted);
    PagePlayerModule made{Bytes(page.image.bytes.begin(), page.image.bytes.end()),
                          page.player_module, "", ""};
    for (const PageLine& line : page.lines) {
        (line.error ? made.err : made.out) += line.text;
    }
    return made;
}

std::vector<std::string> sample_names_in(const Bytes& module, int samples) {
    // Indexed unchecked below, so `samples` must be 0 to 31.
    std::vector<std::string> names(31);
    for (std::size_t sample = 0; sample < static_cast<std::size_t>(samples); ++sample) {
        // Headers follow the 20-byte title, 30 bytes each, name first: the second name takes bytes
        // 50 to 71.
        const std::size_t header = 20 + 30 * sample;
        for (std::size_t at = header; at < header + 22 && at < module.size() && module[at] != 0;
             ++at) {
            names[sample].push_back(static_cast<char>(module[at]));
        }
    }
    return names;
}

}  // namespace zrvn::test
