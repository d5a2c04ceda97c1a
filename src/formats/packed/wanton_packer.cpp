#include "formats/packed/wanton_packer.hpp"

#include <algorithm>

#include "bytes/module_bytes.hpp"
#include "formats/packed/cell_words.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// The MOD's own header to the order table, "WN" where the signature stands,
// then the patterns and the sample data. The restart byte is always 0x7F.
constexpr std::size_t kMarkSize = 2;
// b0 is twice the note index, its low bit unread.
inline constexpr CellFlips kNoteFlips = make_note_flips(1);

bool is_wanton_packer_module(ModuleInFile& module) {
    return has_in_place_mark(module, "WN", kMarkSize);
}

// The cells as cell_words.hpp reads them.
bool rebuild_wanton_packer(const ModuleBytes& file, UnpackedBytes& bytes) {
    RebuiltModule module(bytes);
    InPlaceLayout layout{};
    std::uint8_t* out = start_in_place_rebuild(file, module, layout);
    if (out == nullptr) {
        return false;
    }
    const std::size_t cells_end = layout.cells_end;
    const std::size_t held = layout.sample_data_size;
    // A note index past the row is damage: gathered, tested once. The
    // bounds are kept in locals: a byte written could alias `file` itself.
    std::uint32_t gathered = 0;
    const std::uint8_t* const end = file.data + cells_end;
    for (const std::uint8_t* cell = file.data + kPatternDataOffset; cell < end;
         cell += kCellSize, out += kCellSize) {
        const std::uint32_t word = mod_cell_word(cell_word(cell), kNoteFlips);
        gathered |= word;
        store_cell_word(out, word);
    }
    if ((gathered & kPastTheRow) != 0) {
        return false;
    }
    return module.put(file.data + cells_end, held);
}

}  // namespace

const FormatEntry kWantonPacker =
    packed_mod_entry(is_wanton_packer_module, kIsWantonPacker, rebuild_wanton_packer);

}  // namespace zrvn
