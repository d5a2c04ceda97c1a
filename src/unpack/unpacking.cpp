#include "unpack/unpacking.hpp"

#include <cstring>

#include "texts/message_texts.hpp"
#include "unpack/mmcmp.hpp"
#include "unpack/powerpacker.hpp"
#include "unpack/xpk.hpp"

namespace zrvn {

namespace {

// A packer: the magic its files start with, what the lines call it, and
// its unpacker.
struct PackerMagic {
    Packer packer;
    const char* magic;
    std::size_t size;
    const char* name;           // packed with ...
    const char* unpacked_from;  // the method too where the packer has several
    Unpacker unpack;
};

constexpr PackerMagic kPackers[] = {
    {Packer::powerpacker, "PP20", 4, kPowerPacker, kPowerPacker, unpack_powerpacker},
    {Packer::xpk, "XPKF", 4, kXpk, kXpkSqsh, unpack_xpk},
    {Packer::mmcmp, "ziRCONia", 8, kMmcmp, kMmcmp, unpack_mmcmp},
};

const PackerMagic& packer_magic(Packer packer) {
    for (const PackerMagic& known : kPackers) {
        if (known.packer == packer) {
            return known;
        }
    }
    return kPackers[0];
}

// A method's four bytes as the refusal shows them: what is not printable
// shows as '?', so that a file's bytes never reach the terminal as control
// codes.
std::string method_text(const std::uint8_t* method) {
    std::string text;
    for (std::size_t i = 0; i < kXpkMethodSize; ++i) {
        const char c = static_cast<char>(method[i]);
        text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return text;
}

}  // namespace

Packer packer_of(const ModuleBytes& head) {
    for (const PackerMagic& known : kPackers) {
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
    return format_message(kIsDamaged, packer_name(packer));
}

const char* unpacked_from(Packer packer) {
    return packer_magic(packer).unpacked_from;
}

UnpackedFile unpack_file(const ModuleBytes& file) {
    UnpackedFile unpacked;
    unpacked.packer = packer_of(file);
    if (unpacked.packer == Packer::none) {
        return unpacked;
    }
    const Unpacking verdict = file.size > kMostPackedSize
                                  ? Unpacking::framing
                                  : packer_magic(unpacked.packer).unpack(file, unpacked.bytes);
    unpacked.verdict = verdict;
    if (verdict == Unpacking::unpacked) {
        return unpacked;
    }
    // Only XPK has methods that are not read; every kind of damage is told
    // alike.
    unpacked.refusal =
        verdict == Unpacking::other_method
            ? format_message(kIsUnreadXpkMethod, method_text(file.data + kXpkMethodOffset).c_str())
            : damaged_refusal(unpacked.packer);
    unpacked.bytes.clear();
    unpacked.bytes.shrink_to_fit();
    return unpacked;
}

}  // namespace zrvn
