#pragma once
// What Promizer 1.0c and 1.8a share: the replay code in front, then the
// samples' records, the song length, an address for each position, and the
// patterns as 16-bit numbers of cells in a table of the MOD's own 4-byte
// cells after them. A pattern's notes stand in its sample's finetune row,
// and it ends after a row that breaks or jumps.

#include <array>
#include <cstddef>
#include <cstdint>

#include "bytes/module_bytes.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"

namespace zrvn {

// Where each field stands in one of the two versions.
struct PromizerLayout {
    std::size_t sample_data_field;  // a 32-bit offset from sample_data_base
    std::size_t sample_data_base;
    std::size_t pattern_bytes_field;  // 32-bit
    std::size_t sample_records;
    std::size_t song_length_field;  // 16-bit, 4 bytes a position
    std::size_t pattern_addresses;  // 32-bit each, one per position
    std::size_t pattern_data;
};

constexpr std::size_t kPromizerPositions = 128;
constexpr std::size_t kPromizerAddressSize = 4;
constexpr std::size_t kPromizerBytesPerPosition = 4;

// Both versions' probe: the replay code's first 16 bytes, its version
// byte at 21, a song length of whole positions at 4712, and the code's
// two bytes at 36 (the depackers test the 16-bit word at 4712 in either).
bool is_promizer_module(ModuleInFile& module, std::uint8_t version,
                        const std::array<std::uint8_t, 2>& mark);

// The song length the file gives, or -1 for more positions than an order
// table holds.
int promizer_song_length(const ModuleBytes& file, const PromizerLayout& layout);

// The cells' table: the highest cell number the pattern data's `bytes`
// bytes name, plus one, cells from `cells`, right after those bytes: so
// every number before `cells` names a cell of the table. False where the
// data or the table run past the file.
struct PromizerCellTable {
    const std::uint8_t* cells;
    std::size_t count;
};
bool find_promizer_cell_table(const ModuleBytes& file, std::size_t pattern_data, std::size_t bytes,
                              PromizerCellTable& table);

// The patterns' reader: the cell table, each sample's finetune byte, and
// the sample each channel last named, which carries from pattern to
// pattern.
class PromizerPatterns {
public:
    PromizerPatterns(const ModuleBytes& file, const PromizerLayout& layout,
                     const PromizerCellTable& table);

    // One pattern from `in`, the rows after a break or a jump left 0. The
    // bytes read, 0 where the file ends first or the data is damaged: a
    // cell number past the table, or a finetune byte above 15 for a
    // channel's sample.
    std::size_t read(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out);

private:
    // The same where no sample has a finetune: no note moves, and no
    // channel's sample need be followed.
    std::size_t read_untuned(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out);
    // The same for a pattern whose longest form lies before the table: no
    // number or end to test.
    std::size_t read_untuned_before_table(const std::uint8_t* in, std::uint8_t* out) const;

    PromizerCellTable table_;
    bool untuned_ = true;
    std::array<std::uint8_t, 256> finetune_of_sample_{};
    std::array<unsigned, 4> last_sample_{};
};

// The rebuilt module's head: the samples, the song length, the restart
// byte (0x7F), the order table and the signature.
bool put_promizer_head(const ModuleBytes& file, const PromizerLayout& layout, unsigned song_length,
                       const std::uint8_t* order, RebuiltModule& module);

// The sample data, as much of it as the file holds.
bool put_promizer_samples(const ModuleBytes& file, const PromizerLayout& layout,
                          RebuiltModule& module);

}  // namespace zrvn
