#include "tell/messages.hpp"

#include <cstdarg>
#include <cstring>

#include "image/file_names.hpp"
#include "image/save_image.hpp"
#include "unpack/unpacking.hpp"

namespace zrvn {

namespace {

// 0x01..0x1F and DEL; a zero byte ends a name before it reaches a line.
bool is_control(unsigned char byte) {
    return static_cast<unsigned char>(byte - 1) < 0x1F || byte == 0x7F;
}

// The line without its own end, the one newline it may hold.
std::size_t text_size(const std::string& line) {
    return !line.empty() && line.back() == '\n' ? line.size() - 1 : line.size();
}

// The size of the well-formed UTF-8 sequence that starts at `bytes`, or 0:
// no overlong form, no surrogate, nothing above U+10FFFF.
std::size_t utf8_sequence_size(const unsigned char* bytes, std::size_t left) {
    const unsigned char lead = bytes[0];
    std::size_t size = 0;
    unsigned char lowest = 0x80;  // of the second byte
    unsigned char highest = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        lowest = lead == 0xE0 ? 0xA0 : lowest;
        highest = lead == 0xED ? 0x9F : highest;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        lowest = lead == 0xF0 ? 0x90 : lowest;
        highest = lead == 0xF4 ? 0x8F : highest;
    } else {
        return 0;
    }
    if (size > left || bytes[1] < lowest || bytes[1] > highest) {
        return 0;
    }
    for (std::size_t at = 2; at < size; ++at) {
        if ((bytes[at] & 0xC0) != 0x80) {
            return 0;
        }
    }
    return size;
}

// One character of a line, as a console shows it: its bytes, or '?'.
struct ConsoleCharacter {
    std::size_t size;
    bool shown;
};

// A byte that is no part of valid UTF-8 is a character of its own, shown
// as '?'; so is a C1 control, U+0080..U+009F (C2 80..C2 9F).
ConsoleCharacter console_character(const unsigned char* bytes, std::size_t left) {
    if (bytes[0] < 0x80) {
        return {1, !is_control(bytes[0])};
    }
    const std::size_t size = utf8_sequence_size(bytes, left);
    if (size == 0) {
        return {1, false};
    }
    return {size, bytes[0] != 0xC2 || bytes[1] >= 0xA0};
}

}  // namespace

bool holds_control_characters(const std::string& line) {
    // Byte arithmetic and no early exit, so that the compiler tests many
    // bytes at a time: a line has about a hundred. A line of printable ASCII
    // ends there; only another is walked character by character.
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t end = text_size(line);
    // Less 0x20, printable ASCII (0x20..0x7E) is 0..0x5E and every other
    // byte above; a zero byte, which ends a name before it reaches a line,
    // is walked like any other.
    unsigned char beyond_printable = 0;
    for (std::size_t at = 0; at < end; ++at) {
        beyond_printable |=
            static_cast<unsigned char>(static_cast<unsigned char>(bytes[at] - 0x20) >= 0x5F);
    }
    if (beyond_printable == 0) {
        return false;
    }
    for (std::size_t at = 0; at < end;) {
        const ConsoleCharacter character = console_character(bytes + at, end - at);
        if (!character.shown) {
            return true;
        }
        at += character.size;
    }
    return false;
}

std::string shown_on_console(const std::string& line) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t end = text_size(line);
    std::string shown;
    shown.reserve(line.size());
    for (std::size_t at = 0; at < end;) {
        const ConsoleCharacter character = console_character(bytes + at, end - at);
        if (character.shown) {
            shown.append(line, at, character.size);
        } else {
            shown.push_back('?');
        }
        at += character.size;
    }
    shown.append(line, end, line.size() - end);  // the line's own end
    return shown;
}

void tell_file_names(MessageSink& sink, const std::string& input, const std::string& output) {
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

void tell_failure(MessageSink& sink, const char* message, const std::string& name,
                  const std::string& reason) {
    sink.output(format_message(message, name.c_str()));
    sink.error(format_message(kReason, name.c_str(), reason.c_str()));
}

void tell_clipping(MessageSink& sink) {
    sink.output(format_message(kClippingWarning, kChannelPatternCount, kChannelPatternCount));
}

void tell_conversion(MessageSink& sink, const std::string& name, const Conversion& conversion,
                     const ModuleLayout& layout, Packer packer) {
    const char* module = name.c_str();
    if (packer != Packer::none) {
        sink.notice(format_message(kUnpackedFrom, module, unpacked_from(packer)));
    }
    if (conversion.entry->read_as != nullptr) {
        sink.notice(format_message(kReadAs, module, conversion.entry->read_as));
    }
    const HighestPattern& highest = conversion.highest;
    if (highest.clipped) {
        // Song positions, where the image's patterns are the song's.
        const bool positions = conversion.entry->plays_positions;
        sink.loss(highest.named == kImagePatterns
                      ? format_message(positions ? kOnePositionLeftOut : kOnePatternLeftOut, module,
                                       kImagePatterns, kImagePatterns)
                      : format_message(positions ? kPositionsLeftOut : kPatternsLeftOut, module,
                                       kImagePatterns, highest.named, kImagePatterns));
    }
    if (conversion.song.length != 0 && !conversion.song.plays_patterns_in_turn) {
        sink.loss(
            format_message(kSongOrderNotKept, module, conversion.song.length, highest.pattern));
    }
    const CellLosses& losses = conversion.losses;
    if (losses.notes_outside_octaves != 0) {
        sink.loss(format_message(kNotesLeftOut, module, losses.notes_outside_octaves));
    }
    if (losses.notes_moved != 0) {
        sink.loss(format_message(kNotesMoved, module, losses.notes_moved));
    }
    if (losses.cells_with_effects != 0) {
        sink.loss(format_message(kEffectsLeftOut, module, losses.cells_with_effects));
    }
    if (losses.notes_in_other_channels != 0) {
        sink.loss(format_message(kOtherChannelsLeftOut, module, layout.channels,
                                 losses.notes_in_other_channels));
    }
    // A cut module is shorter than the 13 patterns' end, so its size fits.
    if (conversion.cut_short) {
        sink.loss(format_message(kCutShort, module, static_cast<int>(conversion.module_size)));
    }
    sink.output(format_message(kPatternsCreated,
                               kImageChannels * conversion.highest.pattern + kImageChannels));
}

}  // namespace zrvn
