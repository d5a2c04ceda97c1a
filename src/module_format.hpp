#pragma once
// Which layout a module file has, told from its first 1084 bytes: the
// signature at 1080, the magics of other formats at fixed places, and the
// old 15-sample Soundtracker layout, which has no signature at all.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "module_reader.hpp"

namespace zrvn {

// The 15-sample layout: the same sample headers, fewer of them, and the song
// length, restart byte, order table and patterns moved down to follow them.
constexpr long kSoundtrackerSampleCount = 15;
constexpr long kSoundtrackerSongLengthOffset =
    kSampleHeadersOffset + kSoundtrackerSampleCount * kSampleHeaderSize;
constexpr long kSoundtrackerRestartOffset = kSoundtrackerSongLengthOffset + 1;
constexpr long kSoundtrackerOrderTableOffset = kSoundtrackerSongLengthOffset + 2;
constexpr long kSoundtrackerPatternDataOffset = kSoundtrackerOrderTableOffset + kOrderTableSize;

static_assert(kSoundtrackerSongLengthOffset == 470);
static_assert(kSoundtrackerOrderTableOffset == 472);
static_assert(kSoundtrackerPatternDataOffset == 600);

// Everything identification looks at lies in the 31-sample header.
constexpr std::size_t kIdentificationSize = kPatternDataOffset;

constexpr ModuleLayout kSoundtrackerLayout{kChannels, false, kSoundtrackerOrderTableOffset,
                                           kSoundtrackerPatternDataOffset};

enum class ModuleKind {
    mod,      // read by its layout
    foreign,  // another format's file: refused
};

struct ModuleIdentity {
    ModuleKind kind;
    ModuleLayout layout;
};

// The 31-sample layout that the four signature bytes at 1080 name; nothing
// when they are no known signature.
std::optional<ModuleLayout> layout_of_signature(const std::uint8_t* signature);

// True when the first bytes carry the magic of a format other than MOD.
bool has_foreign_magic(const std::uint8_t* head, std::size_t size);

// True when the first 600 bytes read as a 15-sample module: values no
// 31-sample module has in the same places keep those out.
bool is_plausible_soundtracker_module(const std::uint8_t* head, std::size_t size);

// What the first `size` bytes of a module (at most 1084 count) say it is.
ModuleIdentity identify_module(const std::uint8_t* head, std::size_t size);

// Reads the module's first 1084 bytes from its start and identifies them. A
// stream that cannot be placed at its start (a pipe) is read as a standard
// module, without consuming any of it.
ModuleIdentity identify_module_stream(std::FILE* module);

}  // namespace zrvn
