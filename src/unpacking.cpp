/*
 * Recognises a packed file by its leading magic and turns it into the unpacked module or a
 * one-line refusal. One table drives both the recognition and the names in the messages, while a
 * switch picks the unpacker. A caller tells three results apart: no packer, a packer with an empty
 * refusal (bytes hold the module), and a packer with a refusal (bytes are empty).
 */
#include "unpacking.hpp"

#include <array>
#include <cstring>

#include "mmcmp.hpp"
#include "powerpacker.hpp"
#include "xpk.hpp"

namespace zrvn {

namespace {

struct PackerMagic {
    Packer packer;
    const char* magic;
    // Length of the magic without its terminating zero, as the comparison takes it.
    std::size_t size;
    const char* name;           // packed with ...
    const char* unpacked_from;  // the method too where the packer has several
};

constexpr PackerMagic kPackers[] = {
    {Packer::powerpacker, "PP20", 4, "PowerPacker", "PowerPacker"},
    {Packer::xpk, "XPKF", 4, "XPK", "XPK SQSH"},
    {Packer::mmcmp, "ziRCONia", 8, "MMCMP", "MMCMP"},
};

const PackerMagic& packer_magic(Packer packer) {
    for (const PackerMagic& known : kPackers) {
        if (known.packer == packer) {
            return known;
        }
    }
    // Packer::none has no row and would get the first one's names, so rule it out before asking
    // for a name.
    return kPackers[0];
}

// A method's four bytes as the refusal shows them: what is not printable
// shows as '?', so that a file's bytes never reach the terminal as control
// codes.
std::string method_text(const std::array<char, kXpkMethodSize>& method) {
    std::string text;
    for (const char c : method) {
        text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return text;
}

}  // namespace

Packer packer_of(const ModuleBytes& head) {
    for (const PackerMagic& known : kPackers) {
        // The size test comes first so that a short head is not read past its end: six bytes
        // "ziRCON" match nothing.
        if (head.size >= known.size && std::memcmp(head.data, known.magic, known.size) == 0) {
            return known.packer;
        }
    }
    return Packer::none;
}

const char* packer_name(Packer packer) {
    return packer_magic(packer).name;
}

std::string damaged_refusal(Packer packer) {
    return std::string("packed with ") + packer_name(packer) + ", and the packed data is damaged";
}

const char* unpacked_from(Packer packer) {
    return packer_magic(packer).unpacked_from;
}

UnpackedFile unpack_file(const ModuleBytes& file) {
    UnpackedFile unpacked;
    unpacked.packer = packer_of(file);
    // Checked before any unpacker runs, so an oversized file costs no output memory; one of
    // exactly the limit still goes on.
    if (unpacked.packer != Packer::none && file.size > kMostPackedSize) {
        unpacked.refusal = damaged_refusal(unpacked.packer);
        return unpacked;
    }
    bool read = false;
    switch (unpacked.packer) {
        case Packer::none:
            return unpacked;
        case Packer::powerpacker:
            read = unpack_powerpacker(file, unpacked.bytes);
            break;
        case Packer::mmcmp:
            read = unpack_mmcmp(file, unpacked.bytes);
            break;
        case Packer::xpk: {
            std::array<char, kXpkMethodSize> method{};
            // XPK answers in three ways, not two: another method gets a refusal naming it and
            // returns here, and the rest folds into `read`.
            const XpkVerdict verdict = unpack_xpk(file, unpacked.bytes, method);
            if (verdict == XpkVerdict::other_method) {
                unpacked.refusal =
                    "packed with XPK (method " + method_text(method) + "), which is not read";
                unpacked.bytes.clear();
                return unpacked;
            }
            read = verdict == XpkVerdict::unpacked;
            break;
        }
    }
    if (!read) {
        unpacked.refusal = damaged_refusal(unpacked.packer);
        // A failed unpacker may leave partial output; clear() alone would keep its memory
        // allocated.
        unpacked.bytes.clear();
        unpacked.bytes.shrink_to_fit();
    }
    return unpacked;
}

}  // namespace zrvn
