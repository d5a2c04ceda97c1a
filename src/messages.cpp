#include "messages.hpp"

#include <cstdarg>
#include <cstring>

#include "save_image.hpp"
#include "unpacking.hpp"

namespace zrvn {

namespace {

void append_count(std::string& text, int count) {
    char digits[12];
    char* first = digits + sizeof digits;
    // Negative counts are built digit by digit from the negative side, which
    // holds every int.
    const bool negative = count < 0;
    do {
        const int digit = count % 10;
        *--first = static_cast<char>('0' + (negative ? -digit : digit));
        count /= 10;
    } while (count != 0);
    if (negative) {
        *--first = '-';
    }
    text.append(first, digits + sizeof digits);
}

}  // namespace

// The texts take names (%s) and counts (%d) alone: formatting those two
// needs none of printf's machinery, which would be a third of the page's
// code.
std::string format_message(const char* text, ...) {
    std::va_list values;
    va_start(values, text);
    std::string formatted;
    for (const char* at = text; *at != '\0'; ++at) {
        const char* percent = std::strchr(at, '%');
        if (percent == nullptr || percent[1] == '\0') {
            formatted += at;
            break;
        }
        formatted.append(at, percent);
        at = percent + 1;
        if (*at == 's') {
            formatted += va_arg(values, const char*);
        } else if (*at == 'd') {
            append_count(formatted, va_arg(values, int));
        } else {
            formatted += *at;
        }
    }
    va_end(values);
    return formatted;
}

std::string shown_on_console(const std::string& line) {
    std::string shown = line;
    const std::size_t own_end =
        !shown.empty() && shown.back() == '\n' ? shown.size() - 1 : shown.size();
    for (std::size_t at = 0; at < own_end; ++at) {
        const auto c = static_cast<unsigned char>(shown[at]);
        if ((c >= 0x01 && c <= 0x1F) || c == 0x7F) {
            shown[at] = '?';
        }
    }
    return shown;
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
        sink.error(highest.named == kImagePatterns
                       ? format_message(kOnePatternLeftOut, module)
                       : format_message(kPatternsLeftOut, module, highest.named));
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
