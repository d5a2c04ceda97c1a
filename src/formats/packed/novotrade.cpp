#include "formats/packed/novotrade.hpp"

#include <algorithm>
#include <array>

#include "bytes/module_bytes.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// "MODU", a 16-byte title, then big-endian words: the "BODY" tag's offset
// less 4, the count of sample records, the song length, the count of
// patterns, and the "SAMP" tag's offset from BODY's data. The sample
// records (8 bytes each), the song's pattern words and the patterns'
// addresses in BODY's data follow from 30.
constexpr std::size_t kNovotradeTitleOffset = 4;
constexpr std::size_t kNovotradeTitleSize = 16;
constexpr std::size_t kBodyOffsetField = 20;
constexpr std::size_t kRecordCountField = 22;
constexpr std::size_t kSongLengthField = 24;
constexpr std::size_t kPatternCountField = 26;
constexpr std::size_t kSampOffsetField = 28;
constexpr std::size_t kRecordsOffset = 30;
constexpr std::size_t kTagSize = 4;
constexpr std::size_t kProbedHead = 64;
constexpr unsigned kMostPatterns = 128;

// A sample record: the sample's number from 0, its volume, then its
// length, loop start and loop length in words as a MOD header holds them.
// A number above 30 names no sample.
constexpr std::size_t kRecordSize = 8;
constexpr std::size_t kVolumeInRecord = 1;
constexpr std::size_t kLengthInRecord = 2;
constexpr unsigned kHighestSampleNumber = 30;

constexpr std::size_t body_tag_offset(unsigned field) {
    return std::size_t{field} + kTagSize;
}

bool is_novotrade_module(ModuleInFile& module) {
    ModuleBytes head = module.reach(kProbedHead);
    if (head.size < kProbedHead || !starts_with(head, 0, "MODU", 4)) {
        return false;
    }
    const std::size_t body = body_tag_offset(big_endian_16(head, kBodyOffsetField));
    const std::size_t samp = big_endian_16(head, kSampOffsetField) + body + kTagSize;
    head = module.reach(body + kTagSize);
    if (!starts_with(head, body, "BODY", 4)) {
        return false;
    }
    head = module.reach(samp + kTagSize);
    return starts_with(head, samp, "SAMP", 4);
}

struct Layout {
    std::size_t body_data;  // where the patterns' addresses count from
    std::size_t samples;    // where the sample data is read from
    std::size_t records;
    std::size_t song_length;
    std::size_t patterns;
};

Layout read_layout(const ModuleBytes& file) {
    const std::size_t body = body_tag_offset(big_endian_16(file, kBodyOffsetField));
    // The depacker reads the sample data from the "SAMP" tag itself, not
    // past it: the tag's four bytes start the first sample.
    return Layout{body + kTagSize, big_endian_16(file, kSampOffsetField) + body + kTagSize,
                  big_endian_16(file, kRecordCountField), big_endian_16(file, kSongLengthField),
                  big_endian_16(file, kPatternCountField)};
}

// The MOD's 31 sample headers from the records, a later record of a sample
// over an earlier one; every record's length counts towards the sample
// data.
bool put_sample_headers(const ModuleBytes& file, const Layout& layout, RebuiltModule& module,
                        std::size_t& sample_bytes) {
    std::uint8_t* headers = module.extend(kSampleCount * kSampleHeaderSize);
    if (headers == nullptr) {
        return false;
    }
    std::fill_n(headers, kSampleCount * kSampleHeaderSize, 0);
    for (std::size_t record = 0; record < layout.records; ++record) {
        const std::uint8_t* in = file.data + kRecordsOffset + kRecordSize * record;
        if (in[0] > kHighestSampleNumber) {
            continue;
        }
        std::uint8_t* header = headers + kSampleHeaderSize * in[0];
        header[kVolumeInSampleHeader] = in[kVolumeInRecord];
        std::copy_n(in + kLengthInRecord, 2, header + kLengthInSampleHeader);
        std::copy_n(in + kLengthInRecord + 2, 4, header + kLoopStartInSampleHeader);
        sample_bytes += 2 * std::size_t{big_endian_16(in + kLengthInRecord)};
    }
    return true;
}

// A pattern: each row a mask word, bit 0 for channel 1 up to bit 3 for
// channel 4, then the cells it names as a MOD holds them. False where the
// file ends first.
bool put_pattern(const ModuleBytes& file, std::size_t at, std::uint8_t* out) {
    std::fill_n(out, kFourChannelPatternSize, 0);
    const std::size_t end = file.size;
    for (int row = 0; row < kRowsPerPattern; ++row, out += kStandardChannels * kCellSize) {
        if (at > end || end - at < 2) {
            return false;
        }
        const unsigned mask = file.data[at + 1];
        at += 2;
        for (unsigned channel = 0; channel < kStandardChannels; ++channel) {
            if ((mask & (1U << channel)) == 0) {
                continue;
            }
            if (end - at < kCellSize) {
                return false;
            }
            std::copy_n(file.data + at, kCellSize, out + kCellSize * channel);
            at += kCellSize;
        }
    }
    return true;
}

bool rebuild_novotrade(const ModuleBytes& file, UnpackedBytes& bytes) {
    RebuiltModule module(bytes);
    if (file.size < kRecordsOffset) {
        return false;
    }
    const Layout layout = read_layout(file);
    const std::size_t song = kRecordsOffset + kRecordSize * layout.records;
    const std::size_t addresses = song + 2 * layout.song_length;
    // A module of no patterns is no module either.
    if (layout.patterns == 0 || layout.patterns > kMostPatterns ||
        layout.song_length > kMostPatterns || addresses + 2 * layout.patterns > file.size) {
        return false;
    }
    std::array<std::uint8_t, kOrderTableSize> order{};
    for (std::size_t position = 0; position < layout.song_length; ++position) {
        const unsigned pattern = big_endian_16(file.data + song + 2 * position);
        if (pattern >= layout.patterns) {
            return false;
        }
        order[position] = static_cast<std::uint8_t>(pattern);
    }
    std::size_t sample_bytes = 0;
    module.reserve(kPatternDataOffset + kFourChannelPatternSize * layout.patterns +
                   (file.size > layout.samples ? file.size - layout.samples : 0));
    if (!module.put(file.data + kNovotradeTitleOffset, kNovotradeTitleSize) ||
        !module.put_zeros(kTitleSize - kNovotradeTitleSize) ||
        !put_sample_headers(file, layout, module, sample_bytes) ||
        !module.put(static_cast<std::uint8_t>(layout.song_length)) || !module.put(0x7F) ||
        !module.put(order.data(), order.size()) || !module.put_signature()) {
        return false;
    }
    std::uint8_t* out = module.extend(kFourChannelPatternSize * layout.patterns);
    if (out == nullptr) {
        return false;
    }
    for (std::size_t pattern = 0; pattern < layout.patterns; ++pattern) {
        const std::size_t at =
            layout.body_data + big_endian_16(file.data + addresses + 2 * pattern);
        if (!put_pattern(file, at, out + kFourChannelPatternSize * pattern)) {
            return false;
        }
    }
    if (layout.samples >= file.size) {
        return true;
    }
    return module.put_sample_data(file, layout.samples, sample_bytes);
}

}  // namespace

const FormatEntry kNovotradePacker =
    packed_mod_entry(is_novotrade_module, kIsNovotradePacker, rebuild_novotrade);

}  // namespace zrvn
