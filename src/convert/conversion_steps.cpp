/*
 * Runs the conversion through the format's table entry, so that one path serves every format and
 * only entry.placed changes its steps. The entry reads the head into a FormatReading, which then
 * gives the highest pattern, the bytes to ask for and the conversion itself.
 */
#include "convert/conversion_steps.hpp"

#include "formats/format_entry.hpp"

namespace zrvn {

ConversionEnd convert_file(MessageSink& sink, const std::string& name, ModuleFile& file,
                           ConversionEdge& edge) {
    if (!edge.bytes_read()) {
        return ConversionEnd::stopped;
    }
    const ModuleIdentity& identity = file.identity();
    if (identity.refused()) {
        tell_refusal(sink, name, identity);
        return ConversionEnd::refused;
    }
    // The entry is dereferenced without a test, so it must be set for every identity that is not
    // refused.
    const FormatEntry& entry = *identity.entry;
    const ModuleLayout& layout = identity.layout;
    if (layout.channels > kImageChannels) {
        sink.output(format_message(kTooManyChannels, layout.channels));
    }
    const auto in_file = [&](std::size_t offset) {
        return identity.module_offset + static_cast<FileOffset>(offset);
    };
    // The order matters: the image is opened first, and a false result skips the placings after
    // it.
    if (!edge.open_image() ||
        (entry.placed &&
         (!edge.place(Placing::tuning_data, in_file(kFinetuneOffset)) ||
          !edge.place(Placing::position_data, in_file(layout.order_table_offset))))) {
        return ConversionEnd::stopped;
    }
    const ModuleBytes head = file.module_bytes(entry.head_size(layout));
    const FormatReading reading = entry.read(head, layout);
    const HighestPattern highest = highest_converted(reading);
    if (highest.clipped) {
        tell_clipping(sink);
    }
    if (entry.placed && !edge.place(Placing::pattern_data, in_file(layout.pattern_data_offset))) {
        return ConversionEnd::stopped;
    }
    // The larger of the head's size and the cells' end: a song without positions, whose cells may
    // end at 0, still asks for its whole head.
    const std::size_t needed = module_bytes_needed(entry, head, reading, highest.pattern);
    const ModuleBytes bytes = file.module_bytes(needed);
    // Checks the head's read as well, so clipping may already have been told when this stops.
    if (!edge.bytes_read()) {
        return ConversionEnd::stopped;
    }
    const Conversion conversion = convert_module(bytes, entry, reading);
    if (!edge.keep_image(conversion)) {
        return ConversionEnd::stopped;
    }
    tell_conversion(sink, name, conversion, layout, file.packer());
    return ConversionEnd::converted;
}

}  // namespace zrvn
