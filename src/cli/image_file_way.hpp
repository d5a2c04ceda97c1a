#pragma once
// How the image reaches its output name, decided from what the system said
// about that name: one rule for both systems' halves of the image file,
// which ask the system and act on the answer. The rule asks nothing itself,
// so that each of its cases is tested without the files that show it.

namespace zrvn {

// What the output name held when the run looked.
enum class NameHolds {
    nothing,          // no file by that name
    plain_file,       // a regular file
    link_to_file,     // a symbolic link (a reparse point on Windows) that leads somewhere
    link_to_nothing,  // a symbolic link whose target is missing
    other,            // a device, a pipe, a directory
    unreachable,      // a name the system refuses to look up (a file used as a directory)
};

// What the system said, gathered as the run goes. A step not yet taken
// counts as one that succeeded, so that each answer is asked of the rule
// as it comes.
struct NameFacts {
    NameHolds holds = NameHolds::nothing;
    unsigned long links = 1;        // names of the plain file (hard links)
    bool opens_for_writing = true;  // a plain open for writing opened what the name holds
    bool new_file_made = true;      // a file of a unique name was created beside it
    bool owner_given = true;        // the new file took the replaced file's owner and group
    bool move_refused = false;      // the new file could not be moved over the name
};

enum class ImageWay {
    replace,         // the new file beside the name, moved over it
    write_in_place,  // the file the name designates, overwritten from its start and cut
    create,          // the file the name designates (itself, or a link's target), created
    refuse,          // nothing written; the system's reason is the run's
};

[[nodiscard]] ImageWay image_way(const NameFacts& facts);

}  // namespace zrvn
