#include "formats/identification.hpp"

#include <cstring>
#include <optional>
#include <utility>

#include "bytes/byte_order.hpp"
#include "formats/format_table.hpp"
#include "formats/mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"
#include "unpack/unpacking.hpp"

namespace zrvn {

namespace {

// A magic at a fixed place, and what a file that has it is. Long magics
// only: a MOD title is free text.
struct Magic {
    std::size_t offset;
    const char* bytes;
    std::size_t size;
    const char* what;
};

template <std::size_t kSize>
constexpr Magic magic(std::size_t offset, const char (&bytes)[kSize], const char* what) {
    return Magic{offset, bytes, kSize - 1, what};
}

// Looked for in files without a known signature, and in a wrapper's
// module. The row without bytes stands for the packers' magics, which are
// unpacking's: a packed file is unpacked before it is identified, so only a
// wrapper's module meets them here, and nothing inside a wrapper is
// unpacked. They come in this place of the table, so that "SCRM" at 44 names
// an S3M module before "PP20" at 0 names a packed one.
// clang-format off
constexpr Magic kForeignMagics[] = {
    magic(0, "Extended Module: ", kIsXm),
    magic(44, "SCRM", kIsS3m),
    magic(0, "IMPM", kIsIt),
    magic(0, "MTM\x10", kIsMtm),
    magic(0, "MMD0", kIsMed),
    magic(0, "MMD1", kIsMed),
    magic(0, "MMD2", kIsMed),
    magic(0, "MMD3", kIsMed),
    magic(0, "OKTASONG", kIsOktalyzer),
    magic(0, "MAS_UTrack_V00", kIsUlt),
    magic(0, "FAR\xFE", kIsFar),
    magic(44, "PTMF", kIsPtm),
    magic(0, "DBM0", kIsDigiBoosterPro),
    magic(0, "DIGI Booster module", kIsDigiBooster),
    Magic{0, nullptr, 0, nullptr},  // "ziRCONia", "PP20", "XPKF"
    magic(0, "PK\x03\x04", kIsZip),
    magic(0, "\x1F\x8B", kIsGzip),
    magic(0, "RIFF", kIsRiff),
    magic(0, "MO3", kIsMo3),
    magic(0, "Rar!", kIsRar),
    magic(0, "7z\xBC\xAF", kIs7Zip),
    magic(0, "\xFD" "7zXZ", kIsXz),
    magic(0, "FORM", kIsIff),  // other than a ProTracker 3.6 wrapper
    magic(0, "OggS", kIsOgg),
    magic(0, "ID3", kIsMp3),
    magic(0, "fLaC", kIsFlac),
    magic(0, "MThd", kIsMidi),
    magic(0, "\x89PNG\r\n\x1A\n", kIsPng),
    magic(0, "%PDF-", kIsPdf),
};
// clang-format on

bool has_magic(const ModuleBytes& head, const Magic& magic) {
    return magic.offset + magic.size <= head.size &&
           std::memcmp(head.data + magic.offset, magic.bytes, magic.size) == 0;
}

std::string packed_with(Packer packer) {
    return format_message(kIsPacked, packer_name(packer));
}

// What the first magic of the table that `head` has says it is; empty for
// none.
std::string foreign_refusal(const ModuleBytes& head) {
    for (const Magic& magic : kForeignMagics) {
        if (magic.bytes == nullptr) {
            if (const Packer packer = packer_of(head); packer != Packer::none) {
                return packed_with(packer);
            }
        } else if (has_magic(head, magic)) {
            return magic.what;
        }
    }
    return {};
}

// A header the file holds with a finetune byte above 15 or a volume above
// 64, which no 31-sample module has.
bool lacks_module_sample_headers(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kPatternDataOffset);
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t offset = sample_header_offset(sample);
        if (offset + kVolumeInSampleHeader >= head.size) {
            break;  // headers the file does not hold say nothing
        }
        const SampleHeader header = sample_header_at(head, offset);
        if (header.finetune > kHighestFinetuneByte || header.volume > kLoudestVolume) {
            return true;
        }
    }
    return false;
}

// The first read: the 31-sample header, the signature, and on to 1468, as
// far as the latest magic a probe looks for, so that most files are told
// from one read.
constexpr std::size_t kHeadSize = 1468;
static_assert(kHeadSize > kPatternDataOffset);

ModuleIdentity module_of(const FormatEntry& entry, const ModuleLayout& layout) {
    return ModuleIdentity{layout, 0, {}, &entry};
}

ModuleIdentity refused(std::string what) {
    return ModuleIdentity{kStandardLayout, 0, std::move(what), nullptr};
}

// A module from the signature step on, at the start of a file or of a
// wrapper's module chunk: its signature (where "M.K." may be another
// format's), other formats' magics, the format table, and the sample
// headers. Anything else is a four-channel, 31-sample module.
ModuleIdentity identify_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kHeadSize);
    Signature signature{};
    if (read_signature(head, signature)) {
        if (signature.is_mk) {
            if (const FormatEntry* entry = first_format_that_matches(module, kTriedAfterMk)) {
                return module_of(*entry, entry->layout);
            }
        }
        return module_of(kModLayouts, signature.layout);
    }
    if (std::string what = foreign_refusal(head); !what.empty()) {
        return refused(std::move(what));
    }
    if (const FormatEntry* entry = first_format_that_matches(module, kTriedWithoutSignature)) {
        return module_of(*entry, entry->layout);
    }
    if (lacks_module_sample_headers(module)) {
        return refused(kHasNoModSampleHeaders);
    }
    return module_of(kModLayouts, kStandardLayout);
}

constexpr const char kWrapperForm[] = "FORM";
constexpr const char kWrapperType[] = "MODL";
constexpr const char kModuleChunk[] = "PTDT";
constexpr std::size_t kWrapperTypeOffset = 8;
// The first chunk's size also counts the 4 bytes of the wrapper's type.
constexpr FileOffset kFirstChunkSizeExtra = 4;

bool is_protracker_wrapper(const ModuleBytes& head) {
    return head.size >= kWrapperTypeOffset + 4 && std::memcmp(head.data, kWrapperForm, 4) == 0 &&
           std::memcmp(head.data + kWrapperTypeOffset, kWrapperType, 4) == 0;
}

// ProTracker 3.6's wrapper: "FORM", a size, "MODL", then chunks of a 4-byte
// name and a 4-byte big-endian size that counts the chunk's header too. The
// module is the data of the chunk "PTDT".
constexpr FileOffset kFirstChunkOffset = 12;
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr auto kChunkHeaderSize = static_cast<FileOffset>(kChunkHeaderBytes);

enum class ChunkVerdict {
    module,  // the module starts at the offset given
    next,    // the next chunk's header is at the offset given
    none,    // the walk ends: no module
};

struct ChunkStep {
    ChunkVerdict verdict;
    FileOffset offset;
};

// What the wrapper's chunk header at `offset` says. Every step that goes on
// moves at least a header's size forward, so a walk always ends.
ChunkStep step_wrapper_chunk(const std::uint8_t* header, FileOffset offset) {
    if (std::memcmp(header, kModuleChunk, 4) == 0) {
        // Its size is wrong in files with long samples: the module runs to
        // the end of the file.
        return ChunkStep{ChunkVerdict::module, offset + kChunkHeaderSize};
    }
    FileOffset size = big_endian_32(header + 4);
    if (offset == kFirstChunkOffset) {
        size -= kFirstChunkSizeExtra;
    }
    if (size < kChunkHeaderSize) {
        return ChunkStep{ChunkVerdict::none, 0};
    }
    return ChunkStep{ChunkVerdict::next, offset + size};
}

// Walks a wrapper's chunks from offset 12: the offset of the module inside,
// nothing when there is none.
std::optional<FileOffset> find_wrapped_module(FileSource& file) {
    // Every chunk but the module's moves on by at least a header's size.
    for (FileOffset offset = file.walk_from(kFirstChunkOffset);;) {
        file.walked_to(offset);
        const ModuleBytes header = file.read(offset, kChunkHeaderBytes);
        if (header.size < kChunkHeaderBytes) {
            return std::nullopt;
        }
        const ChunkStep step = step_wrapper_chunk(header.data, offset);
        if (step.verdict == ChunkVerdict::module) {
            return step.offset;
        }
        if (step.verdict == ChunkVerdict::none) {
            return std::nullopt;
        }
        offset = step.offset;
    }
}

}  // namespace

namespace {

// What `file` is from the wrapper step on: the file itself, or what a
// packed file unpacked to.
ModuleIdentity identify(FileSource& file) {
    ModuleInFile whole(file, 0);
    if (!is_protracker_wrapper(whole.reach(kHeadSize))) {
        return identify_module(whole);
    }
    const std::optional<FileOffset> start = find_wrapped_module(file);
    if (!start) {
        return refused(kIsWrapperWithoutModule);
    }
    ModuleInFile module(file, *start);
    // Wrappers do not nest.
    if (is_protracker_wrapper(module.reach(kHeadSize))) {
        return refused(kIsWrapperWithoutModule);
    }
    ModuleIdentity identity = identify_module(module);
    identity.module_offset = *start;
    return identity;
}

// The whole of a packed file: its size where it is known, else as far as
// it goes. A file larger than a packed module can be is not read.
ModuleBytes whole_file(FileSource& file) {
    const FileOffset size = file.size();
    if (size > static_cast<FileOffset>(kMostPackedSize)) {
        return ModuleBytes{nullptr, 0};
    }
    return file.read(0, size >= 0 ? static_cast<std::size_t>(size) : kMostPackedSize + 1);
}

}  // namespace

ModuleFile::ModuleFile(FileSource& file)
    : file_(file), packer_(packer_of(file.read(0, kHeadSize))) {
    if (packer_ == Packer::none) {
        identity_ = identify(file);
        rebuild_packed_module();
        return;
    }
    const ModuleBytes packed = whole_file(file);
    UnpackedFile unpacked =
        packed.size != 0 ? unpack_file(packed)
                         : UnpackedFile{packer_, Unpacking::framing, {}, damaged_refusal(packer_)};
    if (!unpacked.refusal.empty()) {
        identity_ = refused(std::move(unpacked.refusal));
        return;
    }
    unpacked_ = std::move(unpacked.bytes);
    unpacked_file_ =
        std::make_unique<MemorySource>(ModuleBytes{unpacked_.data(), unpacked_.size()});
    // A packed file inside a packed file is not read.
    if (packer_of(unpacked_file_->read(0, kHeadSize)) != Packer::none) {
        identity_ = refused(kIsPackedTwice);
        return;
    }
    identity_ = identify(*unpacked_file_);
    rebuild_packed_module();
}

// A MOD packed into a format of its own is rebuilt whole, in memory, from
// the whole file, and the rebuilt bytes are the module from then on.
void ModuleFile::rebuild_packed_module() {
    if (identity_.refused() || identity_.entry->rebuild == nullptr) {
        return;
    }
    FileSource& source = unpacked_file_ ? *unpacked_file_ : file_;
    const ModuleBytes file = whole_file(source);
    const auto start = static_cast<std::size_t>(identity_.module_offset);
    const ModuleBytes packed =
        start < file.size ? ModuleBytes{file.data + start, file.size - start} : ModuleBytes{};
    UnpackedBytes rebuilt;
    if (!identity_.entry->rebuild(packed, rebuilt)) {
        identity_ = refused(format_message(kIsDamagedPackedModule, identity_.entry->read_as));
        return;
    }
    unpacked_ = std::move(rebuilt);
    unpacked_file_ =
        std::make_unique<MemorySource>(ModuleBytes{unpacked_.data(), unpacked_.size()});
    identity_.module_offset = 0;
}

ModuleFile::~ModuleFile() = default;

ModuleBytes ModuleFile::module_bytes(std::size_t count) {
    FileSource& source = unpacked_file_ ? *unpacked_file_ : file_;
    return source.read(identity_.module_offset, count);
}

ModuleIdentity identify_file(const ModuleBytes& file) {
    MemorySource source(file);
    return ModuleFile(source).identity();
}

}  // namespace zrvn
