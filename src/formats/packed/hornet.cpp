#include "formats/packed/hornet.hpp"

#include <algorithm>

#include "bytes/module_bytes.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// The packer keeps each sample's address in the last four bytes of its
// name; the rebuilt name ends in zeros there.
constexpr std::size_t kAddressInSampleHeader = 18;
constexpr std::size_t kAddressSize = 4;

bool is_hornet_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kPatternDataOffset);
    if (head.size < kPatternDataOffset || !starts_with(head, kSignatureOffset, "HRT!", 4)) {
        return false;
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const SampleHeader header = sample_header_at(head, sample_header_offset(sample));
        if (header.finetune > kHighestFinetuneByte || header.volume > kLoudestVolume) {
            return false;
        }
    }
    return true;
}

// A cell: b0 twice the sample number, b1 twice the note index, b2 the
// command, b3 the parameter. A note index past the row is no note, as the
// depacker reads it, and no damage.
bool rebuild_hornet(const ModuleBytes& file, UnpackedBytes& bytes) {
    RebuiltModule module(bytes);
    InPlaceLayout layout{};
    std::uint8_t* out = start_in_place_rebuild(file, module, layout);
    if (out == nullptr) {
        return false;
    }
    const std::size_t cells_end = layout.cells_end;
    const std::size_t held = layout.sample_data_size;
    // The sample addresses in the names' last bytes are no name.
    std::uint8_t* const head = out - kPatternDataOffset;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        std::fill_n(head + sample_header_offset(sample) + kAddressInSampleHeader, kAddressSize, 0);
    }
    const std::uint8_t* const end = file.data + cells_end;
    for (const std::uint8_t* cell = file.data + kPatternDataOffset; cell < end;
         cell += kCellSize, out += kCellSize) {
        // Halved, b0's high half stays the sample's and its low half joins
        // the command in b2; halved, b1 is the note index.
        const std::uint32_t word = cell_word(cell);
        const std::uint32_t sample = cell[0] >> 1U;
        put_cell_word(out, (word & 0xFFFF0000U) | (sample & 0xF0U) | ((sample & 0x0FU) << 20) |
                               kNoteIndexWords[cell[1] >> 1U]);
    }
    return module.put(file.data + cells_end, held);
}

}  // namespace

const FormatEntry kHornetPacker =
    packed_mod_entry(is_hornet_module, kIsHornetPacker, rebuild_hornet);

}  // namespace zrvn
