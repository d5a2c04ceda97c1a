#pragma once
// Module patterns into the image's single-channel patterns, and the
// finishing of the image: trailer and order lists.

#include <cstdint>
#include <cstdio>

#include "module_reader.hpp"
#include "save_image.hpp"

namespace zrvn {

// One value per cell of module patterns 0..12, [pattern][row][channel], the
// channel varying fastest as in the module. Only a cell's low byte reaches
// the image.
struct PatternGrid {
    std::int32_t cell[kConvertedPatternsMax][kRowsPerPattern][kChannels];
};

static_assert(kConvertedPatternsMax * kChannels == kChannelPatternCount);
static_assert(2L * kRowsPerPattern == kChannelPatternSize);
static_assert(kChannels == kOrderListCount);

// The note a cell gets. Trackers store periods untuned, from finetune row 0,
// and tune them at playback, so row 0 is searched first and the first
// sample's row second. Row 8 (finetune -8) holds most of row 0's periods one
// note higher: searched first, it would raise every untuned note.
int note_for_cell(int finetune_row, int period);

// Reads the cells of module patterns 0..highest_pattern from the stream,
// which stands at pattern 0, into the note and sample grids: the first four
// channels of each row; a module of fewer channels leaves the others empty.
void fill_pattern_grids(std::FILE* module, const ModuleLayout& layout, int finetune_row,
                        int highest_pattern, PatternGrid& notes, PatternGrid& samples);

// Writes all 52 channel patterns, the patterns above the highest included,
// from the image's place at the start of the pattern region.
void emit_pattern_grids(SaveImage& image, const PatternGrid& notes, const PatternGrid& samples);

// The zero bytes that bring the image to its full length.
void write_trailer(SaveImage& image);

// Cuts the order lists, written for all 13 patterns, back to patterns
// 0..highest_pattern.
void trim_order_lists(SaveImage& image, int highest_pattern);

}  // namespace zrvn
