#pragma once
// Between the image file's two halves: what the portable half
// (image_file.cpp) asks of the system's half (image_file_posix.cpp or
// image_file_windows.cpp), which gives only system calls.

#include <cstddef>
#include <string>

#if !defined(_WIN32)
#include <csignal>  // sigset_t
#endif

namespace zrvn::image_system {

// A path in the system's own form, and the longest the cleanup keeps.
#if defined(_WIN32)
using PathChar = wchar_t;
inline constexpr std::size_t kMostPath = 32768;
inline constexpr char kPathSeparators[] = "/\\:";
#else
using PathChar = char;
inline constexpr std::size_t kMostPath = 4096;
inline constexpr char kPathSeparators[] = "/";
#endif
using SystemPath = std::basic_string<PathChar>;

SystemPath system_path(const std::string& name);

// The name up to and including its last separator.
std::string directory_prefix(const std::string& name);

// Removes a file; safe in a signal handler.
void remove_file(const PathChar* path);

// The run's ending (an ending signal, the console's Ctrl-C or closing)
// held back while this lives: one that comes meanwhile is handled once a
// file is made and recorded, or the image committed.
class EndingHeld {
public:
    EndingHeld();
    EndingHeld(const EndingHeld&) = delete;
    EndingHeld& operator=(const EndingHeld&) = delete;
    ~EndingHeld();

private:
#if !defined(_WIN32)
    sigset_t previous_{};
#endif
};

// The files this run created and has not committed, which the run's ending
// removes: the new file beside the image, and an image created to be
// written in place. Fixed storage, so that a handler can read it.
enum CleanupSlot { kNewFileSlot, kCreatedImageSlot, kCleanupSlots };

// Called with the ending held.
void remove_at_ending(CleanupSlot slot, const std::string& name);
void keep_at_ending(CleanupSlot slot);
// For the handler: removes every file still recorded.
void remove_recorded_files();

#if defined(_WIN32)
// The console's handler, set by ImageFile::open(). It removes the recorded
// files on Ctrl-C, Ctrl-Break and the console's closing, then keeps the
// ending held, so that the run makes nothing more before the system ends
// it; FALSE, for the system's own handling. (Wine sends no Ctrl-C: the
// tests call it as the console does.)
int __stdcall end_on_console_event(unsigned long event);
#endif

}  // namespace zrvn::image_system
