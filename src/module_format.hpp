#pragma once
// The MOD format's layouts, every offset and field named once, and which of
// them a module has, told from its first 1084 bytes: the signature at 1080,
// the magics of other formats at fixed places, and the old 15-sample
// Soundtracker layout, which has no signature at all.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zrvn {

// A sample header, from its start.
constexpr long kSampleHeaderSize = 30;
constexpr long kLengthInSampleHeader = 22;  // big-endian, in words; after the name
constexpr long kFinetuneInSampleHeader = 24;
constexpr long kVolumeInSampleHeader = 25;

// The 31-sample module, from its start.
constexpr long kSampleHeadersOffset = 20;  // after the title
constexpr long kSampleCount = 31;
constexpr long kFinetuneOffset = kSampleHeadersOffset + kFinetuneInSampleHeader;  // sample 1's
constexpr long kSongLengthOffset = kSampleHeadersOffset + kSampleCount * kSampleHeaderSize;
constexpr long kRestartOffset = kSongLengthOffset + 1;
constexpr long kOrderTableOffset = kRestartOffset + 1;
constexpr long kOrderTableSize = 128;
constexpr long kSignatureOffset = kOrderTableOffset + kOrderTableSize;
constexpr long kSignatureSize = 4;
constexpr long kPatternDataOffset = kSignatureOffset + kSignatureSize;

// Digital Tracker (FA0x) writes four bytes after the signature.
constexpr long kDigitalTrackerPatternDataOffset = kPatternDataOffset + 4;

static_assert(kFinetuneOffset == 44);
static_assert(kSongLengthOffset == 950);
static_assert(952 + 128 + 4 == 1084 && kPatternDataOffset == 1084);

// The 15-sample layout: the same sample headers, fewer of them, and the song
// length, restart byte, order table and patterns moved down to follow them.
constexpr long kSoundtrackerSampleCount = 15;
constexpr long kSoundtrackerSongLengthOffset =
    kSampleHeadersOffset + kSoundtrackerSampleCount * kSampleHeaderSize;
constexpr long kSoundtrackerRestartOffset = kSoundtrackerSongLengthOffset + 1;
constexpr long kSoundtrackerOrderTableOffset = kSoundtrackerRestartOffset + 1;
constexpr long kSoundtrackerPatternDataOffset = kSoundtrackerOrderTableOffset + kOrderTableSize;

static_assert(kSoundtrackerSongLengthOffset == 470);
static_assert(kSoundtrackerOrderTableOffset == 472);
static_assert(kSoundtrackerPatternDataOffset == 600);

// Pattern data: 64 rows a pattern, a row of one 4-byte cell per channel.
constexpr int kRowsPerPattern = 64;
constexpr long kCellSize = 4;
constexpr int kStandardChannels = 4;  // M.K. and every module without a signature

// Everything identification looks at lies in the module's first 1468
// bytes: the 31-sample header and a magic of another format at 1464.
constexpr long kIceTrackerMagicOffset = 1464;
constexpr long kIdentificationSize = kIceTrackerMagicOffset + 4;

// ProTracker 3.6 can wrap a module in an IFF file: "FORM", a size, "MODL",
// then chunks of a 4-byte name and a 4-byte big-endian size that counts the
// chunk's header too. The module is the data of the chunk "PTDT".
constexpr long kFirstChunkOffset = 12;
constexpr long kChunkHeaderSize = 8;

// Where a module keeps its order table and cells, and how its rows are laid.
// Offsets count from the module's start, which is the file's start unless
// the module is wrapped.
struct ModuleLayout {
    int channels;  // channels a pattern row holds, 1..99
    bool split;    // FLT8, EXO8: each 8-channel pattern is two 4-channel blocks
    long order_table_offset;
    long pattern_data_offset;
    long module_offset = 0;  // in the file
};

constexpr ModuleLayout kStandardLayout{kStandardChannels, false, kOrderTableOffset,
                                       kPatternDataOffset};
constexpr ModuleLayout kSoundtrackerLayout{kStandardChannels, false, kSoundtrackerOrderTableOffset,
                                           kSoundtrackerPatternDataOffset};

// Bytes from one row's first cell to the next row's. A split pattern's
// first block holds channels 1-4 alone, the second block the others.
constexpr long stored_row_size(const ModuleLayout& layout) {
    return kCellSize * (layout.split ? kStandardChannels : layout.channels);
}

// Bytes from one pattern's first cell to the next pattern's.
constexpr long stored_pattern_size(const ModuleLayout& layout) {
    return kRowsPerPattern * kCellSize * layout.channels;
}

static_assert(stored_pattern_size(kStandardLayout) == 1024);
static_assert(stored_pattern_size(ModuleLayout{8, true, 0, 0}) == 2048);

// The module's bytes as read, from its start: as far as the file goes or the
// layout needs, whichever ends first.
struct ModuleBytes {
    const std::uint8_t* data;
    std::size_t size;
};

// One byte of the module: 0..255, or -1 past the bytes read, that is at or
// past the end of the file. Everything downstream computes on these values,
// so -1 must survive: a missing finetune byte gives row 15 (-1 & 0x0F), a
// missing order entry never raises the highest pattern, and a cell cut off
// reads as period -1 (b1 missing) with the missing bytes' bits set in its
// sample number, so that a cell wholly past the end gives note 0 and sample
// 255.
constexpr int module_byte(const ModuleBytes& module, long offset) {
    return offset >= 0 && static_cast<std::size_t>(offset) < module.size
               ? module.data[static_cast<std::size_t>(offset)]
               : -1;
}

enum class ModuleKind {
    mod,      // read by its layout
    foreign,  // another format's file: refused
    wrapper,  // a ProTracker 3.6 wrapper: the module is inside it
};

struct ModuleIdentity {
    ModuleKind kind;
    ModuleLayout layout;
};

// The 31-sample layout that the four signature bytes at 1080 name; nothing
// when they are no known signature.
std::optional<ModuleLayout> layout_of_signature(const std::uint8_t* signature);

// True when the first bytes carry the magic of a format other than MOD.
bool has_foreign_magic(const ModuleBytes& head);

// True when the first 600 bytes read as a 15-sample module: values no
// 31-sample module has in the same places keep those out.
bool is_plausible_soundtracker_module(const ModuleBytes& head);

// True when an "M.K." module is in fact one of eight channels (Mod's Grave,
// files converted from 669): no finetune, every sample that has a length at
// volume 64, restart byte 0, and a size that only eight channels explain.
// `module_size` is -1 when unknown.
bool is_eight_channel_mk_module(const ModuleBytes& head, std::int64_t module_size);

// False when a sample header the file holds has a finetune byte above 15 or
// a volume above 64, which no 31-sample module has.
bool has_plausible_sample_headers(const ModuleBytes& head);

// "FORM" at 0 and "MODL" at 8: a ProTracker 3.6 wrapper.
bool is_protracker_wrapper(const ModuleBytes& head);

enum class ChunkVerdict {
    module,  // the module starts at the offset given
    next,    // the next chunk's header is at the offset given
    none,    // the walk ends: no module
};

struct ChunkStep {
    ChunkVerdict verdict;
    std::int64_t offset;
};

// What the wrapper's chunk header at `offset` says. Every step that goes on
// moves at least a header's size forward, so a walk always ends.
ChunkStep step_wrapper_chunk(const std::uint8_t* header, std::int64_t offset);

// A file as identification reads it: `read` copies up to `count` bytes from
// `offset` of the file into `into` and gives how many it copied, fewer at
// the file's end (none where the file cannot be placed there).
struct FileSource {
    std::size_t (*read)(void* file, std::int64_t offset, std::uint8_t* into, std::size_t count);
    void* file;
    std::int64_t size;  // -1 when unknown
};

// Walks a wrapper's chunks from offset 12: the offset of the module inside,
// nothing when there is none.
std::optional<std::int64_t> find_wrapped_module(const FileSource& file);

// What the module's first bytes (1468 are looked at) and its size in bytes
// (-1 when unknown) say it is, in this order: a wrapper (inside a wrapper, a
// foreign file); a known signature; another format's magic; the 15-sample
// layout; sample headers no 31-sample module has (foreign); a four-channel,
// 31-sample module.
ModuleIdentity identify_module(const ModuleBytes& head, std::int64_t module_size,
                               bool inside_wrapper = false);

// The module's first bytes, as identification read them.
struct ModuleHead {
    std::array<std::uint8_t, kIdentificationSize> bytes;
    std::size_t size = 0;

    [[nodiscard]] ModuleBytes view() const { return ModuleBytes{bytes.data(), size}; }
};

// What the module in `file` is, and where it starts: a wrapper's module is
// found by walking its chunks, and its own first bytes identify it. `head`
// receives the module's first bytes; the layout's module_offset says where
// the module starts.
ModuleIdentity identify_file(const FileSource& file, ModuleHead& head);

// The same for a whole file in memory.
ModuleIdentity identify_file(const ModuleBytes& file);

// The bytes of the module that starts at `module_offset` of the file.
ModuleBytes module_in_file(const ModuleBytes& file, std::int64_t module_offset);

}  // namespace zrvn
