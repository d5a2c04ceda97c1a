#include "messages.hpp"

#include <cstdarg>
#include <cstdio>

#include "save_image.hpp"
#include "unpacking.hpp"

namespace zrvn {

std::string format_message(const char* text, ...) {
    std::va_list values;
    va_start(values, text);
    std::va_list again;
    va_copy(again, values);
    // A line fits here but for long names, which are measured first.
    char line[256];
    const int size = std::vsnprintf(line, sizeof line, text, values);
    va_end(values);
    std::string formatted;
    if (size < 0) {
        va_end(again);
        return formatted;
    }
    if (static_cast<std::size_t>(size) < sizeof line) {
        formatted.assign(line, static_cast<std::size_t>(size));
    } else {
        formatted.resize(static_cast<std::size_t>(size));
        std::vsnprintf(formatted.data(), formatted.size() + 1, text, again);
    }
    va_end(again);
    return formatted;
}

void tell_file_names(MessageSink& sink, const std::string& input, const std::string& output) {
    sink.output(format_message(kInputFileLine, input.c_str()) +
                format_message(kOutputFileLine, output.c_str()));
}

void tell_refusal(MessageSink& sink, const std::string& name, const ModuleIdentity& identity) {
    sink.output(format_message(kNotAModule, name.c_str()));
    sink.error(format_message(kReason, name.c_str(), identity.refusal.c_str()));
}

void tell_failure(MessageSink& sink, const char* message, const std::string& name,
                  const std::string& reason) {
    sink.output(format_message(message, name.c_str()));
    sink.error(format_message(kReason, name.c_str(), reason.c_str()));
}

void tell_conversion(MessageSink& sink, const std::string& name, const Conversion& conversion,
                     const ModuleLayout& layout, Packer packer) {
    const char* module = name.c_str();
    if (packer != Packer::none) {
        sink.error(format_message(kUnpackedFrom, module, unpacked_from(packer)));
    }
    const HighestPattern& highest = conversion.highest;
    if (highest.clipped) {
        sink.error(format_message(kPatternsLeftOut, module, highest.named));
    }
    if (conversion.song.length != 0 && !conversion.song.plays_patterns_in_turn) {
        sink.error(
            format_message(kSongOrderNotKept, module, conversion.song.length, highest.pattern));
    }
    const CellLosses& losses = conversion.losses;
    if (losses.notes_outside_octaves != 0) {
        sink.error(format_message(kNotesLeftOut, module, losses.notes_outside_octaves));
    }
    if (losses.cells_with_effects != 0) {
        sink.error(format_message(kEffectsLeftOut, module, losses.cells_with_effects));
    }
    if (losses.notes_in_other_channels != 0) {
        sink.error(format_message(kOtherChannelsLeftOut, module, layout.channels,
                                  losses.notes_in_other_channels));
    }
    // A cut module is shorter than the 13 patterns' end, so its size fits.
    if (conversion.cut_short) {
        sink.error(format_message(kCutShort, module, static_cast<int>(conversion.module_size)));
    }
    sink.output(format_message(kPatternsCreated,
                               kImageChannels * conversion.highest.pattern + kImageChannels));
}

}  // namespace zrvn
