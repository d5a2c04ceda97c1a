/*
 * Words what a conversion has to report and passes it to a MessageSink: main lines as output,
 * remarks on the result as notices, reasons for a failure as errors. The tell functions keep no
 * state; they pick a format by the values they are given and send the lines in a fixed order.
 * Separately, two helpers find and replace control characters in a line, and both leave its final
 * newline alone.
 */
#include "messages.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "file_names.hpp"
#include "save_image.hpp"
#include "unpacking.hpp"

namespace zrvn {

namespace {

// 0x01..0x1F and DEL; a zero byte ends a name before it reaches a line.
bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Subtracting 1 folds the range into one comparison: 0x01 becomes 0 and 0x1F becomes 0x1E,
    // both below the limit, while 0x00 wraps to 0xFF and stays outside. holds_control_characters
    // repeats this test and must agree with it.
    return static_cast<unsigned char>(byte - 1) < 0x1F || byte == 0x7F;
}

// The line without its own end, the one newline it may hold.
std::size_t text_size(const std::string& line) {
    // Just one newline is exempt: of "a\n\n" two characters remain, and the inner newline counts
    // as a control character.
    return !line.empty() && line.back() == '\n' ? line.size() - 1 : line.size();
}

}  // namespace

bool holds_control_characters(const std::string& line) {
    // Byte arithmetic and no early exit, so that the compiler tests many
    // bytes at a time: a line has about a hundred.
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    unsigned char found = 0;
    for (std::size_t at = 0, size = text_size(line); at < size; ++at) {
        const unsigned char byte = bytes[at];
        // Each test yields 0 or 1, and the OR keeps any hit until the end of the line.
        found |= static_cast<unsigned char>(static_cast<unsigned char>(byte - 1) < 0x1F) |
                 static_cast<unsigned char>(byte == 0x7F);
    }
    return found != 0;
}

std::string shown_on_console(const std::string& line) {
    std::string shown = line;
    // Replacement is one for one, so the length stays the same: a tab between a and b turns into
    // "a?b". Bytes from 0x80 up, as in UTF-8 names, pass unchanged.
    std::replace_if(shown.begin(), shown.begin() + static_cast<long>(text_size(shown)), is_control,
                    '?');
    return shown;
}

void tell_file_names(MessageSink& sink, const std::string& input, const std::string& output) {
    // Both lines go out in a single call, input before output.
    sink.output(format_message(kInputFileLine, input.c_str()) +
                format_message(kOutputFileLine, output.c_str()));
    if (is_amiga_module_name(input)) {
        sink.notice(format_message(kAmigaModuleName, input.c_str(), output.c_str()));
    }
}

void tell_refusal(MessageSink& sink, const std::string& name, const ModuleIdentity& identity) {
    sink.output(format_message(kNotAModule, name.c_str()));
    sink.error(format_message(kReason, name.c_str(), identity.refusal.c_str()));
}

// The message must be a format that takes the name as its one argument; the reason goes separately
// to the error side.
void tell_failure(MessageSink& sink, const char* message, const std::string& name,
                  const std::string& reason) {
    sink.output(format_message(message, name.c_str()));
    sink.error(format_message(kReason, name.c_str(), reason.c_str()));
}

void tell_clipping(MessageSink& sink) {
    sink.output(format_message(kClippingWarning, kChannelPatternCount, kChannelPatternCount));
}

// Reports only what departs from a plain conversion, so a module without losses gets just the
// closing line. Origin comes first, then patterns left out, song order and cell losses.
void tell_conversion(MessageSink& sink, const std::string& name, const Conversion& conversion,
                     const ModuleLayout& layout, Packer packer) {
    const char* module = name.c_str();
    if (packer != Packer::none) {
        sink.notice(format_message(kUnpackedFrom, module, unpacked_from(packer)));
    }
    if (conversion.tracker != Tracker::mod) {
        sink.notice(format_message(kReadAs, module, tracker_name(conversion.tracker)));
    }
    const HighestPattern& highest = conversion.highest;
    if (highest.clipped) {
        // Song positions, where the image's patterns are the song's.
        const bool positions = plays_positions(conversion.tracker);
        // The image holds numbers 0..12, so a highest named number of 13 means a single one is
        // left out and takes the singular text; 20 would be worded as the range 13 to 20.
        sink.notice(highest.named == kImagePatterns
                        ? format_message(positions ? kOnePositionLeftOut : kOnePatternLeftOut,
                                         module, kImagePatterns, kImagePatterns)
                        : format_message(positions ? kPositionsLeftOut : kPatternsLeftOut, module,
                                         kImagePatterns, highest.named, kImagePatterns));
    }
    // A song of length 0 has no order that could be lost.
    if (conversion.song.length != 0 && !conversion.song.plays_patterns_in_turn) {
        sink.notice(
            format_message(kSongOrderNotKept, module, conversion.song.length, highest.pattern));
    }
    const CellLosses& losses = conversion.losses;
    if (losses.notes_outside_octaves != 0) {
        sink.notice(format_message(kNotesLeftOut, module, losses.notes_outside_octaves));
    }
    if (losses.notes_moved != 0) {
        sink.notice(format_message(kNotesMoved, module, losses.notes_moved));
    }
    if (losses.cells_with_effects != 0) {
        sink.notice(format_message(kEffectsLeftOut, module, losses.cells_with_effects));
    }
    if (losses.notes_in_other_channels != 0) {
        sink.notice(format_message(kOtherChannelsLeftOut, module, layout.channels,
                                   losses.notes_in_other_channels));
    }
    // A cut module is shorter than the 13 patterns' end, so its size fits.
    if (conversion.cut_short) {
        sink.notice(format_message(kCutShort, module, static_cast<int>(conversion.module_size)));
    }
    // Patterns count from 0 and each gives four channel patterns: highest pattern 0 reports 4, and
    // 12 reports 4 * 12 + 4 = 52, the most the image holds.
    sink.output(format_message(kPatternsCreated,
                               kImageChannels * conversion.highest.pattern + kImageChannels));
}

}  // namespace zrvn
