/*
 * Supplies the plain functions that the format readers share: looking up periods, converting a
 * channel cell by cell, and answering for songs without an order table. A format's own account
 * function supplies each cell, so the slow path follows the same rule as the whole-pattern one.
 */
#include "formats/tracker_reading.hpp"

#include "formats/mod.hpp"

namespace zrvn {

std::size_t tracker_head_size(const ModuleLayout& /*layout*/) {
    return kTrackerHeadSize;
}

int note_number_period(int note) {
    // The table starts an octave below the image, so note -11 gives index 0 and note 1 gives index
    // 12.
    const int index = note - 1 + kNotesPerOctave;
    return index >= 0 && index < static_cast<int>(kOctavePeriods.size())
               ? kOctavePeriods[static_cast<std::size_t>(index)]
               : 0;
}

void convert_cells_one_by_one(CellAccountOf account, const ModuleBytes& module,
                              const FormatReading& reading, int pattern, int channel,
                              std::uint8_t* out, CellLosses& losses) {
    // `account` may belong to a format that moves notes, so the tally takes the moving form for
    // every caller.
    LossTally<true> tally(losses);
    for (int row = 0; row < kRowsPerPattern; ++row, out += 2) {
        const CellAccount cell = account(module, reading, pattern, row, channel);
        tally.put(out, ImageCell{cell.note, cell.sample, cell.fate});
    }
}

FormatReading read_pattern_format(const ModuleBytes& head, const ModuleLayout& layout) {
    // unic_samples() finds the sample data after pattern `top`, so a different highest pattern
    // here would shift every sample.
    return FormatReading{layout, find_highest_pattern(head, layout).named, kPatternDataOffset, 0,
                         0};
}

SongOrder positions_in_turn(const ModuleBytes& /*module*/, const FormatReading& /*reading*/,
                            int /*highest*/) {
    return SongOrder{0, false};
}

int position_itself(const ModuleBytes& /*module*/, const FormatReading& /*reading*/, int position) {
    return position;
}

ModSampleHeader mod_sample_header(const ModuleBytes& module, std::size_t sample) {
    // `sample` counts from 0: sample 1 is read at 20 + 30 = 50.
    return read_mod_sample_header(module, kSampleHeadersOffset + kSampleHeaderSize * sample);
}

}  // namespace zrvn
