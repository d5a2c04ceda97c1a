#include "module_format.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

namespace zrvn {

namespace {

using namespace std::string_view_literals;

// Signatures at 1080. In the text, '#' stands for a digit 1..9 and '%' for
// a digit 0..9; a row whose channel count is 0 takes it from those digits.
struct SignatureRule {
    int channels;
    bool split;
    char text[5];
};

// clang-format off
constexpr SignatureRule kSignatures[] = {
    {4, false, "M.K."}, {4, false, "M!K!"}, {4, false, "M&K!"}, {4, false, "N.T."},
    {4, false, "FLT4"}, {4, false, "EXO4"}, {4, false, "PATT"}, {4, false, "NSMS"},
    {4, false, "LARD"}, {4, false, "FEST"},
    {0, false, "#CHN"}, {0, false, "#%CH"}, {0, false, "#%CN"},
    {4, false, "TDZ4"}, {5, false, "TDZ5"}, {6, false, "TDZ6"}, {7, false, "TDZ7"},
    {8, false, "TDZ8"}, {9, false, "TDZ9"},
    {6, false, "FLT6"}, {7, false, "FLT7"}, {9, false, "FLT9"},
    {6, false, "EXO6"}, {7, false, "EXO7"}, {9, false, "EXO9"},
    {6, false, "CD61"}, {8, false, "CD81"}, {8, false, "OKTA"}, {8, false, "OCTA"},
    {8, true, "FLT8"}, {8, true, "EXO8"},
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
};
// clang-format on

// Limits of the 15-sample rule, measured on real Soundtracker files.
constexpr int kMostSampleWords = 32768;
constexpr int kLoudestVolume = 64;
constexpr int kLongestSong = 128;
constexpr int kHighestRestartByte = 220;
constexpr int kHighestSoundtrackerPattern = 63;

std::size_t at(long offset) {
    return static_cast<std::size_t>(offset);
}

}  // namespace

std::optional<ModuleLayout> layout_of_signature(const std::uint8_t* signature) {
    for (const SignatureRule& rule : kSignatures) {
        const int channels = match_signature(rule, signature);
        if (channels != 0) {
            return ModuleLayout{channels, rule.split, kOrderTableOffset, kPatternDataOffset};
        }
    }
    return std::nullopt;
}

bool has_foreign_magic(const ModuleBytes& head) {
    return std::any_of(
        std::begin(kForeignMagics), std::end(kForeignMagics), [&](const Magic& magic) {
            return magic.offset + magic.bytes.size() <= head.size &&
                   std::memcmp(head.data + magic.offset, magic.bytes.data(), magic.bytes.size()) ==
                       0;
        });
}

bool is_plausible_soundtracker_module(const ModuleBytes& head) {
    if (head.size < at(kSoundtrackerPatternDataOffset)) {
        return false;
    }
    const std::uint8_t* bytes = head.data;
    bool any_length = false;
    bool any_volume = false;
    for (long sample = 0; sample < kSoundtrackerSampleCount; ++sample) {
        const std::uint8_t* header = bytes + at(kSampleHeadersOffset + sample * kSampleHeaderSize);
        const int words = (header[kLengthInSampleHeader] << 8) | header[kLengthInSampleHeader + 1];
        const int volume = header[kVolumeInSampleHeader];
        if (header[kFinetuneInSampleHeader] != 0 || volume > kLoudestVolume ||
            words > kMostSampleWords) {
            return false;
        }
        any_length = any_length || words != 0;
        any_volume = any_volume || volume != 0;
    }
    // A song length of at least 1 is what keeps most 31-sample modules out.
    const int song_length = bytes[kSoundtrackerSongLengthOffset];
    if (!any_length || !any_volume || song_length < 1 || song_length > kLongestSong ||
        bytes[kSoundtrackerRestartOffset] > kHighestRestartByte) {
        return false;
    }
    for (long entry = 0; entry < kOrderTableSize; ++entry) {
        if (bytes[at(kSoundtrackerOrderTableOffset + entry)] > kHighestSoundtrackerPattern) {
            return false;
        }
    }
    return true;
}

ModuleIdentity identify_module(const ModuleBytes& head) {
    const std::optional<ModuleLayout> signature =
        head.size >= at(kIdentificationSize) ? layout_of_signature(head.data + kSignatureOffset)
                                             : std::nullopt;
    if (signature) {
        return ModuleIdentity{ModuleKind::mod, *signature};
    }
    if (has_foreign_magic(head)) {
        return ModuleIdentity{ModuleKind::foreign, kStandardLayout};
    }
    if (is_plausible_soundtracker_module(head)) {
        return ModuleIdentity{ModuleKind::mod, kSoundtrackerLayout};
    }
    return ModuleIdentity{ModuleKind::mod, kStandardLayout};
}

}  // namespace zrvn
