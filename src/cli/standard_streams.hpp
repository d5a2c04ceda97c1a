#pragma once
// The process's standard streams, made fit for the run before it starts and
// put back as they were when it ends.

namespace zrvn {

class StandardStreams {
public:
    // POSIX: opens /dev/null on each of descriptors 0, 1 and 2 that is
    // closed, so that neither file of the run can take a standard stream's
    // number and receive the console's text; a closed pipe as console no
    // longer ends the process (SIGPIPE is ignored). Windows: a console shows the
    // names, which are UTF-8, as they are, and stderr is unbuffered, as it is
    // on POSIX.
    StandardStreams();
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;
#if defined(_WIN32)
    // Gives the console back its own output code page.
    ~StandardStreams();

private:
    unsigned previous_code_page_ = 0;  // 0 when it was not changed
#endif
};

// Standard output and standard error are one open file: the same terminal,
// console, file or pipe ("2>&1"), where the lines of both stand in one
// sequence. Asked only when a line could run on, so a run pays nothing.
bool standard_streams_share_a_file();

}  // namespace zrvn
