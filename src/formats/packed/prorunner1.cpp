#include "formats/packed/prorunner1.hpp"

#include <algorithm>

#include "bytes/module_bytes.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// The MOD's own header to the song length, its restart byte (always 0x7F)
// and order table, the signature, then the patterns and the sample data.

bool is_prorunner1_module(ModuleInFile& module) {
    return has_in_place_mark(module, "SNT.", kSignatureSize);
}

// A cell: b0 the sample number, b1 the note index, b2 the command (OR'd
// into the sample's low bits as the depacker does), b3 the parameter.
bool rebuild_prorunner1(const ModuleBytes& file, UnpackedBytes& bytes) {
    RebuiltModule module(bytes);
    InPlaceLayout layout{};
    std::uint8_t* out = start_in_place_rebuild(file, module, layout);
    if (out == nullptr) {
        return false;
    }
    const std::size_t cells_end = layout.cells_end;
    const std::size_t held = layout.sample_data_size;
    // Any note index past the row is damage: gathered, tested once. The
    // bounds are kept in locals: a byte written could alias `file` itself.
    unsigned past_the_table = 0;
    const std::uint8_t* const end = file.data + cells_end;
    for (const std::uint8_t* cell = file.data + kPatternDataOffset; cell < end;
         cell += kCellSize, out += kCellSize) {
        // b0's high half and b2, b3 stay; b0's low half joins b2's high
        // one, and the note index becomes the period.
        const std::uint32_t word = cell_word(cell);
        const unsigned index = cell[1];
        past_the_table |= index >= kNoteIndices ? 1U : 0U;
        put_cell_word(out, (word & 0xFFFF00F0U) | ((word & 0x0FU) << 20) | kNoteIndexWords[index]);
    }
    if (past_the_table != 0) {
        return false;
    }
    return module.put(file.data + cells_end, held);
}

}  // namespace

const FormatEntry kProRunner1 =
    packed_mod_entry(is_prorunner1_module, kIsProRunner1, rebuild_prorunner1);

}  // namespace zrvn
