#include "module_format.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>

namespace zrvn {

namespace {

using namespace std::string_view_literals;

// Signatures at 1080. In the text, '#' stands for a digit 1..9 and '%' for
// a digit 0..9; a row whose channel count is 0 takes it from those digits.
struct SignatureRule {
    int channels;
    bool split;
    long pattern_data_offset;
    char text[5];
};

constexpr long kStd = kPatternDataOffset;
constexpr long kDt = kDigitalTrackerPatternDataOffset;

// clang-format off
constexpr SignatureRule kSignatures[] = {
    {4, false, kStd, "M.K."}, {4, false, kStd, "M!K!"}, {4, false, kStd, "M&K!"},
    {4, false, kStd, "N.T."}, {4, false, kStd, "FLT4"}, {4, false, kStd, "EXO4"},
    {4, false, kStd, "PATT"}, {4, false, kStd, "NSMS"}, {4, false, kStd, "LARD"},
    {4, false, kStd, "FEST"},
    {0, false, kStd, "#CHN"}, {0, false, kStd, "#%CH"}, {0, false, kStd, "#%CN"},
    {0, false, kStd, "TDZ#"},
    {5, false, kStd, "FLT5"}, {6, false, kStd, "FLT6"}, {7, false, kStd, "FLT7"},
    {9, false, kStd, "FLT9"},
    {5, false, kStd, "EXO5"}, {6, false, kStd, "EXO6"}, {7, false, kStd, "EXO7"},
    {9, false, kStd, "EXO9"},
    // Digital Tracker writes four more bytes after its signature.
    {4, false, kDt, "FA04"}, {5, false, kDt, "FA05"}, {6, false, kDt, "FA06"},
    {7, false, kDt, "FA07"}, {8, false, kDt, "FA08"},
    {6, false, kStd, "CD61"}, {8, false, kStd, "CD81"}, {8, false, kStd, "OKTA"},
    {8, false, kStd, "OCTA"},
    {8, true, kStd, "FLT8"}, {8, true, kStd, "EXO8"},
};
// clang-format on

bool is_digit(std::uint8_t c, char lowest) {
    return c >= static_cast<std::uint8_t>(lowest) && c <= '9';
}

// The channel count the rule gives for the signature, 0 when it does not match.
int match_signature(const SignatureRule& rule, const std::uint8_t* signature) {
    int digits = 0;
    for (std::size_t i = 0; i < kSignatureSize; ++i) {
        const char want = rule.text[i];
        const std::uint8_t got = signature[i];
        if (want == '#' || want == '%') {
            if (!is_digit(got, want == '#' ? '1' : '0')) {
                return 0;
            }
            digits = 10 * digits + (got - '0');
        } else if (got != static_cast<std::uint8_t>(want)) {
            return 0;
        }
    }
    return rule.channels != 0 ? rule.channels : digits;
}

struct Magic {
    std::size_t offset;
    std::string_view bytes;
};

// Long magics at fixed places only: a MOD title is free text.
// clang-format off
constexpr Magic kForeignMagics[] = {
    {0, "Extended Module: "sv},   // XM
    {44, "SCRM"sv},               // S3M
    {0, "IMPM"sv},                // IT
    {0, "MTM\x10"sv},             // MTM
    {0, "MMD0"sv},                // MED, OctaMED
    {0, "MMD1"sv},
    {0, "MMD2"sv},
    {0, "MMD3"sv},
    {0, "OKTASONG"sv},            // Oktalyzer
    {0, "MAS_UTrack_V00"sv},      // ULT
    {0, "FAR\xFE"sv},             // FAR
    {44, "PTMF"sv},               // PTM
    {0, "DBM0"sv},                // DigiBooster Pro
    {0, "DIGI Booster module"sv}, // DigiBooster
    {0, "ziRCONia"sv},            // MMCMP-packed
    {0, "PP20"sv},                // PowerPacker-packed
    {0, "PK\x03\x04"sv},          // zip
    {0, "\x1F\x8B"sv},            // gzip
    {0, "RIFF"sv},                // WAV and other RIFF files
    {0, "Rar!"sv},                // RAR
    {0, "7z\xBC\xAF"sv},          // 7-Zip
    {0, "\xFD" "7zXZ"sv},         // xz
    {0, "MO3"sv},                 // MO3, a compressed module
    {0, "FORM"sv},                // IFF, other than a ProTracker 3.6 wrapper
    {0, "OggS"sv},                // Ogg
    {0, "ID3"sv},                 // MP3 with a tag
    {0, "fLaC"sv},                // FLAC
    {0, "MThd"sv},                // MIDI
    {1464, "MTN\0"sv},            // Soundtracker 2.6: patterns of its own
    {1464, "IT10"sv},             // Ice Tracker
};
// clang-format on

// Limits of the 15-sample rule, measured on real Soundtracker files.
constexpr int kMostSampleWords = 32768;
constexpr int kLoudestVolume = 64;
constexpr int kLongestSong = 128;
constexpr int kHighestRestartByte = 220;
constexpr int kHighestSoundtrackerPattern = 63;
// No 31-sample module has a higher finetune byte: it holds -8..7.
constexpr int kHighestFinetuneByte = 15;

// An order-table entry above this ends the song for the 8-channel M.K. rule.
constexpr int kHighestOrderEntry = 127;
constexpr long kEightChannelPatternSize = 8L * kRowsPerPattern * kCellSize;

std::size_t at(long offset) {
    return static_cast<std::size_t>(offset);
}

long sample_header(long sample) {
    return kSampleHeadersOffset + sample * kSampleHeaderSize;
}

// Header bytes 22-23, big-endian, in words.
int sample_words(const ModuleBytes& head, long sample) {
    const long length = sample_header(sample) + kLengthInSampleHeader;
    return (module_byte(head, length) << 8) | module_byte(head, length + 1);
}

std::uint32_t big_endian_32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

bool starts_with(const ModuleBytes& head, std::size_t offset, std::string_view bytes) {
    return offset + bytes.size() <= head.size &&
           std::memcmp(head.data + offset, bytes.data(), bytes.size()) == 0;
}

constexpr std::string_view kWrapperForm = "FORM"sv;
constexpr std::string_view kWrapperType = "MODL"sv;
constexpr std::string_view kModuleChunk = "PTDT"sv;
constexpr long kWrapperTypeOffset = 8;
// The first chunk's size also counts the 4 bytes of the wrapper's type.
constexpr long kFirstChunkSizeExtra = 4;

}  // namespace

std::optional<ModuleLayout> layout_of_signature(const std::uint8_t* signature) {
    for (const SignatureRule& rule : kSignatures) {
        const int channels = match_signature(rule, signature);
        if (channels != 0) {
            return ModuleLayout{channels, rule.split, kOrderTableOffset, rule.pattern_data_offset};
        }
    }
    return std::nullopt;
}

bool has_foreign_magic(const ModuleBytes& head) {
    return std::any_of(
        std::begin(kForeignMagics), std::end(kForeignMagics),
        [&](const Magic& magic) { return starts_with(head, magic.offset, magic.bytes); });
}

bool is_plausible_soundtracker_module(const ModuleBytes& head) {
    if (head.size < at(kSoundtrackerPatternDataOffset)) {
        return false;
    }
    bool any_length = false;
    bool any_volume = false;
    for (long sample = 0; sample < kSoundtrackerSampleCount; ++sample) {
        const int words = sample_words(head, sample);
        const int volume = module_byte(head, sample_header(sample) + kVolumeInSampleHeader);
        if (module_byte(head, sample_header(sample) + kFinetuneInSampleHeader) != 0 ||
            volume > kLoudestVolume || words > kMostSampleWords) {
            return false;
        }
        any_length = any_length || words != 0;
        any_volume = any_volume || volume != 0;
    }
    // A song length of at least 1 is what keeps most 31-sample modules out.
    const int song_length = module_byte(head, kSoundtrackerSongLengthOffset);
    if (!any_length || !any_volume || song_length < 1 || song_length > kLongestSong ||
        module_byte(head, kSoundtrackerRestartOffset) > kHighestRestartByte) {
        return false;
    }
    for (long entry = 0; entry < kOrderTableSize; ++entry) {
        if (module_byte(head, kSoundtrackerOrderTableOffset + entry) >
            kHighestSoundtrackerPattern) {
            return false;
        }
    }
    return true;
}

bool is_eight_channel_mk_module(const ModuleBytes& head, std::int64_t module_size) {
    if (module_size < 0 || head.size < at(kIdentificationSize)) {
        return false;
    }
    std::int64_t sample_bytes = 0;
    for (long sample = 0; sample < kSampleCount; ++sample) {
        const int words = sample_words(head, sample);
        if (module_byte(head, sample_header(sample) + kFinetuneInSampleHeader) != 0 ||
            (words != 0 &&
             module_byte(head, sample_header(sample) + kVolumeInSampleHeader) != kLoudestVolume)) {
            return false;
        }
        sample_bytes += 2 * std::int64_t{words};
    }
    if (module_byte(head, kRestartOffset) != 0) {
        return false;
    }
    int highest = 0;
    for (long entry = 0; entry < kOrderTableSize; ++entry) {
        const int pattern = module_byte(head, kOrderTableOffset + entry);
        if (pattern > kHighestOrderEntry) {
            break;
        }
        highest = std::max(highest, pattern);
    }
    // Players tell this layout by its size alone, its lowest bit cleared.
    return (module_size & ~std::int64_t{1}) ==
           kPatternDataOffset + kEightChannelPatternSize * (highest + 1) + sample_bytes;
}

bool has_plausible_sample_headers(const ModuleBytes& head) {
    for (long sample = 0; sample < kSampleCount; ++sample) {
        const long volume = sample_header(sample) + kVolumeInSampleHeader;
        if (at(volume) >= head.size) {
            break;  // headers the file does not hold say nothing
        }
        if (module_byte(head, sample_header(sample) + kFinetuneInSampleHeader) >
                kHighestFinetuneByte ||
            module_byte(head, volume) > kLoudestVolume) {
            return false;
        }
    }
    return true;
}

bool is_protracker_wrapper(const ModuleBytes& head) {
    return starts_with(head, 0, kWrapperForm) &&
           starts_with(head, at(kWrapperTypeOffset), kWrapperType);
}

ChunkStep step_wrapper_chunk(const std::uint8_t* header, std::int64_t offset) {
    const ModuleBytes chunk{header, kChunkHeaderSize};
    if (starts_with(chunk, 0, kModuleChunk)) {
        // Its size is wrong in files with long samples: the module runs to
        // the end of the file.
        return ChunkStep{ChunkVerdict::module, offset + kChunkHeaderSize};
    }
    std::int64_t size = big_endian_32(header + 4);
    if (offset == kFirstChunkOffset) {
        size -= kFirstChunkSizeExtra;
    }
    if (size < kChunkHeaderSize) {
        return ChunkStep{ChunkVerdict::none, 0};
    }
    return ChunkStep{ChunkVerdict::next, offset + size};
}

std::optional<std::int64_t> find_wrapped_module(const FileSource& file) {
    std::uint8_t header[kChunkHeaderSize];
    // Every chunk but the module's moves on by at least a header's size.
    for (std::int64_t offset = kFirstChunkOffset;
         file.read(file.file, offset, header, kChunkHeaderSize) == kChunkHeaderSize;) {
        const ChunkStep step = step_wrapper_chunk(header, offset);
        if (step.verdict == ChunkVerdict::module) {
            return step.offset;
        }
        if (step.verdict == ChunkVerdict::none) {
            return std::nullopt;
        }
        offset = step.offset;
    }
    return std::nullopt;
}

ModuleIdentity identify_module(const ModuleBytes& head, std::int64_t module_size,
                               bool inside_wrapper) {
    const ModuleIdentity refused{ModuleKind::foreign, kStandardLayout};
    if (is_protracker_wrapper(head)) {
        // A wrapper inside a wrapper holds no module.
        return inside_wrapper ? refused : ModuleIdentity{ModuleKind::wrapper, kStandardLayout};
    }
    const std::optional<ModuleLayout> signature =
        head.size >= at(kPatternDataOffset) ? layout_of_signature(head.data + kSignatureOffset)
                                            : std::nullopt;
    if (signature) {
        if (starts_with(head, at(kSignatureOffset), "M.K."sv) &&
            is_eight_channel_mk_module(head, module_size)) {
            return ModuleIdentity{ModuleKind::mod,
                                  ModuleLayout{8, false, kOrderTableOffset, kPatternDataOffset}};
        }
        return ModuleIdentity{ModuleKind::mod, *signature};
    }
    if (has_foreign_magic(head)) {
        return refused;
    }
    if (is_plausible_soundtracker_module(head)) {
        return ModuleIdentity{ModuleKind::mod, kSoundtrackerLayout};
    }
    if (!has_plausible_sample_headers(head)) {
        return refused;
    }
    return ModuleIdentity{ModuleKind::mod, kStandardLayout};
}

namespace {

void read_head(const FileSource& file, std::int64_t offset, ModuleHead& head) {
    head.size = file.read(file.file, offset, head.bytes.data(), head.bytes.size());
}

std::size_t read_memory(void* file, std::int64_t offset, std::uint8_t* into, std::size_t count) {
    const auto* bytes = static_cast<const ModuleBytes*>(file);
    const auto start = static_cast<std::uint64_t>(offset);
    if (offset < 0 || start >= bytes->size) {
        return 0;
    }
    const std::size_t copied = std::min<std::size_t>(count, bytes->size - start);
    std::copy_n(bytes->data + start, copied, into);
    return copied;
}

}  // namespace

ModuleIdentity identify_file(const FileSource& file, ModuleHead& head) {
    read_head(file, 0, head);
    const ModuleIdentity identity = identify_module(head.view(), file.size);
    if (identity.kind != ModuleKind::wrapper) {
        return identity;
    }
    // A module no stream can be placed at (past a 32-bit long) is not read.
    const std::optional<std::int64_t> start = find_wrapped_module(file);
    if (!start || *start > std::numeric_limits<long>::max()) {
        return ModuleIdentity{ModuleKind::foreign, kStandardLayout};
    }
    read_head(file, *start, head);
    ModuleIdentity inner = identify_module(head.view(), file.size < 0 ? -1 : file.size - *start,
                                           /*inside_wrapper=*/true);
    inner.layout.module_offset = static_cast<long>(*start);
    return inner;
}

ModuleIdentity identify_file(const ModuleBytes& file) {
    ModuleBytes bytes = file;
    ModuleHead head;
    return identify_file(FileSource{read_memory, &bytes, static_cast<std::int64_t>(file.size)},
                         head);
}

ModuleBytes module_in_file(const ModuleBytes& file, std::int64_t module_offset) {
    const auto offset = static_cast<std::size_t>(module_offset);
    return offset >= file.size ? ModuleBytes{file.data, 0}
                               : ModuleBytes{file.data + offset, file.size - offset};
}

}  // namespace zrvn
