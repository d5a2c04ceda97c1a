#pragma once
// Every text a run shows, on the command line and on the page alike: the
// messages on standard output, and the lines on standard error that tell
// what the player will not get and why a run failed.

#include <string>

#include "module_format.hpp"
#include "pattern_conversion.hpp"

namespace zrvn {

// Standard output.
inline constexpr char kUsageTitle[] = "\n\nZorvane %s\n";
inline constexpr char kUsage[] =
    "---------------\n\n"
    "Usage: zrvn.exe <filename>\n";
inline constexpr char kInputFileLine[] = "\n\nInput file: %s\n";
inline constexpr char kOutputFileLine[] = "Output file: %s\n";
inline constexpr char kTooManyChannels[] = "Too many channels, converting 4 of %d.\n";
inline constexpr char kNotAModule[] = "%s is not a MOD module.\n";
inline constexpr char kCantOpenModule[] = "Can't open file %s\n";
inline constexpr char kCantOpenImage[] = "Unable to open %s for writing.\n";
inline constexpr char kImageIsModule[] = "Unable to open %s for writing: it is the input file.\n";
inline constexpr char kNoTuningData[] = "Couldn't find tuning data in %s";
inline constexpr char kNoPositionData[] = "Couldn't find Position data in %s";
inline constexpr char kNoPatternData[] = "Couldn't find Pattern data in %s";
inline constexpr char kCantReadModule[] = "Couldn't read %s\n";
inline constexpr char kCantWriteImage[] = "Unable to write %s.\n";
// The image's channel patterns, in hex and in decimal.
inline constexpr char kClippingWarning[] = "Too many patterns, clipping at $%X (%d).\n";
inline constexpr char kPatternsCreated[] = "\nPatterns created: %d\n";

// Standard error.
// The module's patterns from the image's count up, which the image holds.
inline constexpr char kPatternsLeftOut[] =
    "zrvn: %s: left out, patterns %d to %d: the image holds %d\n";
inline constexpr char kOnePatternLeftOut[] = "zrvn: %s: left out, pattern %d: the image holds %d\n";
inline constexpr char kSongOrderNotKept[] =
    "zrvn: %s: not kept, the song order (%d positions): the image plays patterns 0 to %d in turn\n";
inline constexpr char kNotesLeftOut[] =
    "zrvn: %s: left out, notes outside the image's three octaves: %d\n";
inline constexpr char kEffectsLeftOut[] = "zrvn: %s: left out, cells with effects: %d\n";
inline constexpr char kOtherChannelsLeftOut[] =
    "zrvn: %s: left out, notes in channels 5 to %d: %d\n";
inline constexpr char kCutShort[] = "zrvn: %s: cut short at byte %d: no notes after it\n";
inline constexpr char kReason[] = "zrvn: %s: %s\n";
// A missing module, and the file beside it that the argument may have meant.
inline constexpr char kMissingBesideAnother[] = "zrvn: %s: %s (there is %s)\n";
inline constexpr char kUnpackedFrom[] = "zrvn: %s: unpacked from %s\n";
inline constexpr char kDotInDirectory[] =
    "zrvn: %s: the last dot is in a directory's name, so the image is %s\n";

// Where a run's messages go: the two standard streams, or the page's list.
class MessageSink {
public:
    MessageSink() = default;
    MessageSink(const MessageSink&) = delete;
    MessageSink& operator=(const MessageSink&) = delete;

    virtual void output(const std::string& text) = 0;
    virtual void error(const std::string& text) = 0;

protected:
    ~MessageSink() = default;
};

// A text with its values, as printf writes it: names (%s) and counts (%d,
// or %X in hex);
// "%%" is a percent sign.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
format_message(const char* text, ...);

// A line for a console as `ls` shows names on a terminal: every control
// character but the line's own end as '?', so that a name holding escape
// sequences cannot drive the terminal. Lines almost never hold one, so the
// test comes apart from the copy.
bool holds_control_characters(const std::string& line);
std::string shown_on_console(const std::string& line);

// The module's name and the image's.
void tell_file_names(MessageSink& sink, const std::string& input, const std::string& output);

// A file that is no module: what it is instead.
void tell_refusal(MessageSink& sink, const std::string& name, const ModuleIdentity& identity);

// The order table names patterns the image cannot hold.
void tell_clipping(MessageSink& sink);

// A failure, and the reason the system or the file gave for it.
void tell_failure(MessageSink& sink, const char* message, const std::string& name,
                  const std::string& reason);

// What the conversion made and what the player will not get of it, once the
// image is complete: the packer it was unpacked from, each kind of loss,
// and the count of channel patterns.
void tell_conversion(MessageSink& sink, const std::string& name, const Conversion& conversion,
                     const ModuleLayout& layout, Packer packer);

}  // namespace zrvn
