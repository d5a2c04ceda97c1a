#include "formats/packed/promizer10c.hpp"

#include <algorithm>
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
constexpr std::uint8_t kVersion = 0xCE;
constexpr std::array<std::uint8_t, 2> kCodeMark = {0x10, 0xFC};

// Each field four bytes before 1.8a's, the pattern data's size among them.
constexpr PromizerLayout kLayout = {4452, 4456, 4456, 4460, 4708, 4710, 5222};

// The depacker's placeholder for an address no position gave: a position
// whose address is that number takes the last position's pattern number
// where fewer patterns than positions are named.
constexpr std::int32_t kNoAddress = 9999;

bool is_promizer10c_module(ModuleInFile& module) {
    return is_promizer_module(module, kVersion, kCodeMark);
}

// Each position's pattern is the rank of its address among the song's
// distinct addresses, signed: the patterns stand in the order of their
// addresses. At least one pattern, for a song of none.
unsigned read_order(const ModuleBytes& file, unsigned song_length,
                    std::array<std::uint8_t, kOrderTableSize>& order) {
    std::array<std::int32_t, kPromizerPositions> addresses{};
    for (std::size_t position = 0; position < song_length; ++position) {
        addresses[position] = static_cast<std::int32_t>(
            big_endian_32(file, kLayout.pattern_addresses + position * kPromizerAddressSize));
    }
    std::array<std::int32_t, kPromizerPositions> distinct = addresses;
    std::sort(distinct.begin(), distinct.begin() + song_length);
    const auto patterns = static_cast<unsigned>(
        std::unique(distinct.begin(), distinct.begin() + song_length) - distinct.begin());
    for (std::size_t position = 0; position < song_length; ++position) {
        const std::int32_t address = addresses[position];
        const auto rank = std::lower_bound(distinct.begin(), distinct.begin() + patterns, address) -
                          distinct.begin();
        order[position] = static_cast<std::uint8_t>(address == kNoAddress && patterns < song_length
                                                        ? song_length - 1
                                                        : static_cast<unsigned>(rank));
    }
    return std::max(patterns, 1U);
}

bool rebuild_promizer10c(const ModuleBytes& file, UnpackedBytes& bytes) {
    RebuiltModule module(bytes);
    if (file.size < kLayout.pattern_data) {
        return false;
    }
    const int song_length = promizer_song_length(file, kLayout);
    if (song_length < 0) {
        return false;
    }
    std::array<std::uint8_t, kOrderTableSize> order{};
    const unsigned patterns = read_order(file, static_cast<unsigned>(song_length), order);
    // A signed size: below 0, no data before the table.
    const auto pattern_bytes =
        static_cast<std::int32_t>(big_endian_32(file, kLayout.pattern_bytes_field));
    PromizerCellTable table{};
    if (!find_promizer_cell_table(file, kLayout.pattern_data,
                                  static_cast<std::size_t>(std::max(pattern_bytes, 0)), table)) {
        return false;
    }
    module.reserve(kPatternDataOffset + patterns * kFourChannelPatternSize +
                   sample_bytes_of_records(file, kLayout.sample_records));
    if (!put_promizer_head(file, kLayout, static_cast<unsigned>(song_length), order.data(),
                           module)) {
        return false;
    }
    std::uint8_t* out = module.extend(patterns * kFourChannelPatternSize);
    if (out == nullptr) {
        return false;
    }
    // One pattern after another from the data's start, each as long as its
    // rows up to a break.
    PromizerPatterns reader(file, kLayout, table);
    const std::uint8_t* in = file.data + kLayout.pattern_data;
    const std::uint8_t* const end = file.data + file.size;
    for (unsigned pattern = 0; pattern < patterns; ++pattern) {
        const std::size_t read = reader.read(in, end, out);
        if (read == 0) {
            return false;
        }
        in += read;
        out += kFourChannelPatternSize;
    }
    return put_promizer_samples(file, kLayout, module);
}

}  // namespace

const FormatEntry kPromizer10c =
    packed_mod_entry(is_promizer10c_module, kIsPromizer10c, rebuild_promizer10c);

}  // namespace zrvn
