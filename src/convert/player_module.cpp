#include "convert/player_module.hpp"

#include <algorithm>
#include <array>

#include "bytes/byte_order.hpp"
#include "formats/format_entry.hpp"
#include "formats/mod.hpp"
#include "image/period_table.hpp"

namespace zrvn {

namespace {

// ProTracker's "no restart position"; players then loop to the start.
constexpr std::uint8_t kNoRestart = 127;
constexpr std::array<std::uint8_t, kSignatureSize> kFourChannels{'M', '.', 'K', '.'};
constexpr std::size_t kPlayerPatternSize = stored_pattern_size(kStandardLayout);
constexpr std::size_t kSampleLengthUnit = 2;  // header lengths count words

constexpr int kLoudestVolume = 64;
constexpr std::uint8_t kFinetuneBits = 0x0F;  // -8..7; the byte's high bits are no finetune
constexpr unsigned kNoLoop = 1;               // ProTracker's loop length of a sample without one

// The module's samples as its entry reads them.
ModSamples samples_of(const ModuleBytes& module, const ModuleIdentity& identity) {
    const FormatEntry& entry = *identity.entry;
    return entry.samples(module, entry.read(module, identity.layout));
}

// A header's sample data, in bytes.
std::size_t sample_bytes(const ModSampleHeader& header) {
    return kSampleLengthUnit * std::size_t{big_endian_16(&header[kLengthInSampleHeader])};
}

// The sample data the headers state, in bytes.
std::size_t stated_sample_data(const ModSamples& samples) {
    std::size_t total = 0;
    for (const ModSampleHeader& header : samples.headers) {
        total += sample_bytes(header);
    }
    return total;
}

// A header as every player of an "M.K." module reads it alike. libxmp
// refuses the module for a finetune byte above 15 (but 0x20) or a volume
// above 64, and OpenMPT for more than 20 such headers; both read the
// finetune's low four bits and at most 64 of the volume. A loop length of
// 0 is no loop to both, but libxmp reads the module as a ProTracker
// clone's: it is written as ProTracker writes no loop. A sample of at most
// one word is none (OpenMPT does not step over one word, libxmp does): it
// is written as ProTracker writes an empty sample, its fields 0 and its
// loop length one word. Its name stays, as both read it.
ModSampleHeader as_players_read(const ModSampleHeader& read) {
    ModSampleHeader header = read;
    if (big_endian_16(&header[kLengthInSampleHeader]) <= 1) {
        std::fill(header.begin() + kLengthInSampleHeader, header.end(), 0);
        put_big_endian_16(&header[kLoopLengthInSampleHeader], kNoLoop);
        return header;
    }
    header[kFinetuneInSampleHeader] &= kFinetuneBits;
    header[kVolumeInSampleHeader] =
        static_cast<std::uint8_t>(std::min<int>(header[kVolumeInSampleHeader], kLoudestVolume));
    if (big_endian_16(&header[kLoopLengthInSampleHeader]) == 0) {
        put_big_endian_16(&header[kLoopLengthInSampleHeader], kNoLoop);
    }
    return header;
}

// The image's patterns 0..h: list 1's entries before its end marker.
int image_pattern_count(const SaveImage& image) {
    int count = 0;
    while (count < kImagePatterns &&
           image.bytes[order_list_entry_offset(1, count)] != kOrderListEndMarker) {
        ++count;
    }
    return count;
}

// A cell's four bytes, as decode_cell reads them.
constexpr std::array<std::uint8_t, kCellSize> encode_cell(int period, int sample) {
    return {static_cast<std::uint8_t>((sample & 0xF0) | (period >> 8)),
            static_cast<std::uint8_t>(period & 0xFF),
            static_cast<std::uint8_t>((sample & 0x0F) << 4), 0};
}

constexpr bool encodes_back(int period, int sample) {
    const auto bytes = encode_cell(period, sample);
    const ModuleCell cell = decode_cell(bytes[0], bytes[1], bytes[2], bytes[3]);
    return cell.period == period && cell.sample_number == sample && cell.command == 0 &&
           cell.parameter == 0;
}
static_assert(encodes_back(856, 0x1F) && encodes_back(113, 0x10) && encodes_back(0, 0));

// The sample number a player reads: a MOD's five bits name samples 1..31.
// A higher byte (255 in a cell the module's end cut) names no sample, and
// a player reading five of its bits would play one: it becomes none.
constexpr int cell_sample(int sample_byte) {
    return sample_byte <= static_cast<int>(kSampleCount) ? sample_byte : 0;
}

// The untuned period of the image's note 1..36; none for 0.
int note_period(int note) {
    return note >= 1 && note <= kNotesPerRow ? kPeriodTable[0][static_cast<std::size_t>(note - 1)]
                                             : 0;
}

// Pattern `pattern` of the player module, its channels the channel patterns
// the image's order lists name at that position.
void write_pattern(const SaveImage& image, int pattern, std::uint8_t* out) {
    for (int channel = 0; channel < kImageChannels; ++channel) {
        const int number = image.bytes[order_list_entry_offset(channel + 1, pattern)];
        if (number < 1 || number > kChannelPatternCount) {
            continue;  // the image plays nothing there: the cells stay empty
        }
        const std::size_t first =
            kPatternRegionOffset + kChannelPatternSize * static_cast<std::size_t>(number - 1);
        for (int row = 0; row < kRowsPerPattern; ++row) {
            const std::size_t at = first + 2 * static_cast<std::size_t>(row);
            const auto cell =
                encode_cell(note_period(image.bytes[at]), cell_sample(image.bytes[at + 1]));
            std::copy(cell.begin(), cell.end(),
                      out + cell_offset(kStandardLayout, 0, row, channel) - kPatternDataOffset);
        }
    }
}

}  // namespace

std::size_t player_module_source_size(const ModuleBytes& module, const ModuleIdentity& identity) {
    const ModSamples samples = samples_of(module, identity);
    return samples.data_offset + stated_sample_data(samples);
}

std::vector<std::uint8_t> write_player_module(const SaveImage& image, const ModuleBytes& module,
                                              const ModuleIdentity& identity) {
    const int patterns = image_pattern_count(image);
    const ModSamples samples = samples_of(module, identity);
    ModSamples played = samples;
    for (ModSampleHeader& header : played.headers) {
        header = as_players_read(header);
    }
    const std::size_t samples_to =
        kPatternDataOffset + kPlayerPatternSize * static_cast<std::size_t>(patterns);
    std::vector<std::uint8_t> out(samples_to + stated_sample_data(played), 0);
    // The title, where the module starts with one, and the sample headers
    // as the player reads them.
    for (std::size_t at = 0; at < kTitleSize && identity.entry->has_title; ++at) {
        out[at] = static_cast<std::uint8_t>(byte_or_zero(module, at));
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        std::copy(
            played.headers[sample].begin(), played.headers[sample].end(),
            out.begin() + static_cast<long>(kSampleHeadersOffset + kSampleHeaderSize * sample));
    }
    out[kSongLengthOffset] = static_cast<std::uint8_t>(patterns);
    out[kRestartOffset] = kNoRestart;
    for (int position = 0; position < patterns; ++position) {
        out[kOrderTableOffset + static_cast<std::size_t>(position)] =
            static_cast<std::uint8_t>(position);
    }
    std::copy(kFourChannels.begin(), kFourChannels.end(), out.begin() + kSignatureOffset);
    for (int pattern = 0; pattern < patterns; ++pattern) {
        write_pattern(image, pattern,
                      out.data() + kPatternDataOffset +
                          kPlayerPatternSize * static_cast<std::size_t>(pattern));
    }
    // Each sample's data as far as the module holds it; a sample that is
    // none to the players leaves out the bytes its module's player steps over.
    std::size_t from = samples.data_offset;
    std::size_t to = samples_to;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const std::size_t bytes = sample_bytes(played.headers[sample]);
        if (from < module.size) {
            std::copy_n(module.data + from, std::min(bytes, module.size - from),
                        out.begin() + static_cast<long>(to));
        }
        from += sample_bytes(samples.headers[sample]);
        to += bytes;
    }
    return out;
}

}  // namespace zrvn
