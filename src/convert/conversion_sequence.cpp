/*
 * Carries a module from its identified file to a kept image, and lets the edge end the work
 * between steps. After the refusal check a MOD stays in convert_file, which has the edge place the
 * stream before its tables and patterns, while another tracker's module goes to
 * convert_tracker_file. Both paths ask for bytes twice: first enough to find the highest pattern,
 * then enough to hold the patterns up to it. An edge step that returns false ends the conversion
 * as stopped, with no further message from here.
 */
#include "convert/conversion_sequence.hpp"

#include <algorithm>

#include "formats/module_reader.hpp"
#include "formats/tracker_formats.hpp"

namespace zrvn {

namespace {

// Another tracker's module: read from its bytes in memory, as identification
// read them, with no placing, which is a MOD layout's.
ConversionEnd convert_tracker_file(MessageSink& sink, const std::string& name, ModuleFile& file,
                                   ConversionEdge& edge) {
    const Tracker tracker = file.identity().tracker;
    if (!edge.open_image()) {
        return ConversionEnd::stopped;
    }
    const ModuleBytes head = file.module_bytes(kTrackerHeadSize);
    const TrackerLayout layout = read_tracker_layout(head, tracker);
    // Patterns above the limit are left out of the byte count as well: with a limit of 12, a top
    // of 20 asks for patterns 0 to 12 and tells the clipping, while a top of 12 tells nothing.
    const int highest = std::min(layout.top, kHighestPatternLimit);
    if (layout.top > kHighestPatternLimit) {
        tell_clipping(sink);
    }
    const ModuleBytes bytes = file.module_bytes(tracker_bytes_needed(head, layout, highest));
    if (!edge.bytes_read()) {
        return ConversionEnd::stopped;
    }
    const Conversion conversion = convert_tracker_module(bytes, tracker);
    if (!edge.keep_image(conversion)) {
        return ConversionEnd::stopped;
    }
    tell_conversion(sink, name, conversion, file.identity().layout, file.packer());
    return ConversionEnd::converted;
}

}  // namespace

ConversionEnd convert_file(MessageSink& sink, const std::string& name, ModuleFile& file,
                           ConversionEdge& edge) {
    // Comes before the refusal, so that a failed read is not told as a file that is no module.
    if (!edge.bytes_read()) {
        return ConversionEnd::stopped;
    }
    const ModuleIdentity& identity = file.identity();
    if (identity.refused()) {
        tell_refusal(sink, name, identity);
        return ConversionEnd::refused;
    }
    if (identity.tracker != Tracker::mod) {
        return convert_tracker_file(sink, name, file, edge);
    }
    const ModuleLayout& layout = identity.layout;
    if (layout.channels > kImageChannels) {
        sink.output(format_message(kTooManyChannels, layout.channels));
    }
    // Layout offsets count from the module's start, which may lie further into the file: with
    // module_offset 128, layout offset 20 is placed at 148.
    const auto in_file = [&](std::size_t offset) {
        return identity.module_offset + static_cast<FileOffset>(offset);
    };
    if (!edge.open_image() || !edge.place(Placing::tuning_data, in_file(kFinetuneOffset)) ||
        !edge.place(Placing::position_data, in_file(layout.order_table_offset))) {
        return ConversionEnd::stopped;
    }
    const HighestPattern highest = find_highest_pattern(
        file.module_bytes(layout.order_table_offset + kOrderTableSize), layout);
    if (highest.clipped) {
        tell_clipping(sink);
    }
    if (!edge.place(Placing::pattern_data, in_file(layout.pattern_data_offset))) {
        return ConversionEnd::stopped;
    }
    const ModuleBytes bytes = file.module_bytes(module_bytes_needed(layout, highest.pattern));
    // Covers the order table's read too, which nothing has checked since it was asked for.
    if (!edge.bytes_read()) {
        return ConversionEnd::stopped;
    }
    const Conversion conversion = convert_module(bytes, layout);
    if (!edge.keep_image(conversion)) {
        return ConversionEnd::stopped;
    }
    tell_conversion(sink, name, conversion, layout, file.packer());
    return ConversionEnd::converted;
}

}  // namespace zrvn
