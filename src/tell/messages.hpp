#pragma once
// A run's messages, on the command line and on the page alike: the
// messages on standard output, and the lines on standard error that tell
// what the player will not get and why a run failed.

#include <string>

#include "formats/identification.hpp"
#include "formats/module_conversion.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

// Where a run's messages go: the two standard streams, or the page's list.
class MessageSink {
public:
    MessageSink() = default;
    MessageSink(const MessageSink&) = delete;
    MessageSink& operator=(const MessageSink&) = delete;

    virtual void output(const std::string& text) = 0;
    virtual void error(const std::string& text) = 0;
    // What the player will not get of a converted module, and how it was
    // read: standard error's too, told apart from a failure where the
    // edge can show it.
    virtual void notice(const std::string& text) { error(text); }
    // A notice of what the player will not get, told apart from the
    // notices of how the module was named, unpacked and read where the edge
    // counts them.
    virtual void loss(const std::string& text) { notice(text); }

protected:
    ~MessageSink() = default;
};

// A line for a console as `ls` shows names on a terminal in a UTF-8
// locale: every control character but the line's own end as '?', C1's
// (U+0080..U+009F, which a terminal may take for ESC [ and the like) too,
// and every byte that is no part of valid UTF-8, so that a name holding
// escape sequences cannot drive the terminal. Lines almost never hold one,
// so the test comes apart from the copy.
bool holds_control_characters(const std::string& line);
std::string shown_on_console(const std::string& line);

// The module's name and the image's, and for a module named mod.NAME that
// its image is named as every such module's is.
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
