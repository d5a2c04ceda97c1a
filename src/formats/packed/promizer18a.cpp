#include "formats/packed/promizer18a.hpp"

#include <array>
#include <cstdint>

#include "bytes/module_bytes.hpp"
#include "formats/packed/promizer.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// The replay code's version byte and its mark.
constexpr std::uint8_t kVersion = 0xD2;
constexpr std::array<std::uint8_t, 2> kCodeMark = {0x11, 0x00};

// The song length (of 4 bytes a position) follows the records; the
// addresses count from the pattern data's start.
constexpr PromizerLayout kLayout = {4456, 4460, 4460, 4464, 4712, 4714, 5226};

bool is_promizer18a_module(ModuleInFile& module) {
    return is_promizer_module(module, kVersion, kCodeMark);
}

// The patterns numbered as their positions' addresses first appear. Each
// pattern is read from the address of the position of its own number,
// as the depacker reads it: the same pattern where no address repeats
// before a new one.
struct PromizerOrder {
    std::array<std::uint8_t, kOrderTableSize> order{};
    std::array<std::uint32_t, kPromizerPositions> addresses{};
    unsigned patterns = 1;
};

bool read_order(const ModuleBytes& file, unsigned song_length, std::uint32_t pattern_bytes,
                PromizerOrder& order) {
    for (std::size_t position = 0; position < kPromizerPositions; ++position) {
        const std::uint32_t address =
            big_endian_32(file, kLayout.pattern_addresses + position * kPromizerAddressSize);
        // A signed number, no further past the pattern data's start than
        // the pattern data's size.
        if (address > 0x7FFFFFFFU ||
            std::int64_t{address} - std::int64_t(kLayout.pattern_data) > pattern_bytes) {
            return false;
        }
        order.addresses[position] = address;
    }
    for (std::size_t position = 1; position < song_length; ++position) {
        std::size_t first = 0;
        while (order.addresses[first] != order.addresses[position]) {
            ++first;
        }
        order.order[position] =
            first < position ? order.order[first] : static_cast<std::uint8_t>(order.patterns++);
    }
    return true;
}

bool rebuild_promizer18a(const ModuleBytes& file, UnpackedBytes& bytes) {
    RebuiltModule module(bytes);
    if (file.size < kLayout.pattern_data) {
        return false;
    }
    const std::uint32_t pattern_bytes = big_endian_32(file, kLayout.pattern_bytes_field);
    const int song_length = promizer_song_length(file, kLayout);
    PromizerOrder order;
    PromizerCellTable table{};
    if (pattern_bytes > 0x7FFFFFFFU || song_length < 0 ||
        !read_order(file, static_cast<unsigned>(song_length), pattern_bytes, order) ||
        !find_promizer_cell_table(file, kLayout.pattern_data, pattern_bytes, table)) {
        return false;
    }
    module.reserve(kPatternDataOffset + order.patterns * kFourChannelPatternSize +
                   sample_bytes_of_records(file, kLayout.sample_records));
    if (!put_promizer_head(file, kLayout, static_cast<unsigned>(song_length), order.order.data(),
                           module)) {
        return false;
    }
    std::uint8_t* out = module.extend(order.patterns * kFourChannelPatternSize);
    if (out == nullptr) {
        return false;
    }
    PromizerPatterns patterns(file, kLayout, table);
    const std::uint8_t* const end = file.data + file.size;
    for (unsigned pattern = 0; pattern < order.patterns; ++pattern) {
        const std::size_t at = kLayout.pattern_data + order.addresses[pattern];
        if (at >= file.size || patterns.read(file.data + at, end, out) == 0) {
            return false;
        }
        out += kFourChannelPatternSize;
    }
    return put_promizer_samples(file, kLayout, module);
}

}  // namespace

const FormatEntry kPromizer18a =
    packed_mod_entry(is_promizer18a_module, kIsPromizer18a, rebuild_promizer18a);

}  // namespace zrvn
