#include "formats/packed/propacker10.hpp"

#include "bytes/module_bytes.hpp"
#include "formats/packed/propacker21.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

constexpr std::size_t kRecordSize = 8;
constexpr std::size_t kFinetuneInRecord = 2;
constexpr std::size_t kVolumeInRecord = 3;
constexpr std::size_t kLoopStartInRecord = 4;
constexpr std::size_t kLoopLengthInRecord = 6;
constexpr std::size_t kRestart = kProPackerSongLength + 1;
constexpr std::size_t kTrackSize = std::size_t{kRowsPerPattern} * kCellSize;
// The probe asks for the first 1024 bytes whatever the tracks.
constexpr std::size_t kProbed = 1024;
constexpr unsigned kHighestRestart = 0x7F;
constexpr unsigned kLongestSampleBytes = 0xFFFF;
// No cell's b0 is above 0x13: sample numbers to 31 and periods to 0x3FF.
constexpr unsigned kHighestCellByte0 = 0x13;

static_assert(kTrackSize == 256);

// A record no tracker writes: no loop length, a loop start with a loop of
// one word or none, a loop past the sample's end (a word's slack), a
// finetune, volume or length out of range.
bool is_odd_record(const std::uint8_t* record) {
    const unsigned length = 2 * big_endian_16(record);
    const unsigned start = 2 * big_endian_16(record + kLoopStartInRecord);
    const unsigned loop = 2 * big_endian_16(record + kLoopLengthInRecord);
    return loop == 0 || (start != 0 && loop <= 2) || start + loop > length + 2 ||
           record[kFinetuneInRecord] > kHighestFinetuneByte ||
           record[kVolumeInRecord] > kLoudestVolume || start > length ||
           length > kLongestSampleBytes;
}

bool is_propacker10_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kProbed);
    if (head.size < kProbed || head.data[kRestart] > kHighestRestart) {
        return false;
    }
    const unsigned length = head.data[kProPackerSongLength];
    if (length == 0 || length > kProPackerLongestSong) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t record = 0; record < kProPackerSongLength; record += kRecordSize) {
        if (is_odd_record(head.data + record)) {
            return false;
        }
        sample_bytes += 2 * std::size_t{big_endian_16(head.data + record)};
    }
    if (sample_bytes <= 2) {
        return false;
    }
    const std::size_t end = kProPackerTracks + kTrackSize * propacker_track_count(head.data);
    const ModuleBytes tracks = module.reach_whole(end);
    if (tracks.size < end) {
        return false;
    }
    unsigned odd = 0;
    for (std::size_t cell = kProPackerTracks; cell < end; cell += kCellSize) {
        odd |= tracks.data[cell] > kHighestCellByte0 ? 1U : 0U;
    }
    return odd == 0;
}

// The records are kept as they are: libxmp's depacker sets a zero loop
// start to one word, testing the loop start where its comment names the
// loop length, which moves the start of every loop from a sample's start.
bool rebuild_propacker10(const ModuleBytes& file, UnpackedBytes& bytes) {
    RebuiltModule module(bytes);
    if (file.size < kProPackerTracks) {
        return false;
    }
    const std::size_t samples = kProPackerTracks + kTrackSize * propacker_track_count(file.data);
    if (samples > file.size) {
        return false;
    }
    const std::size_t sample_bytes = sample_bytes_of_records(file, 0);
    std::uint8_t* const patterns = start_propacker_rebuild(file, module, sample_bytes);
    if (patterns == nullptr) {
        return false;
    }
    const unsigned length = file.data[kProPackerSongLength];
    const std::uint8_t* const numbers = file.data + kProPackerTrackNumbers;
    for (std::size_t position = 0; position < length; ++position) {
        std::uint8_t* const pattern = patterns + kFourChannelPatternSize * position;
        for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
            const std::uint8_t* cell = file.data + kProPackerTracks +
                                       kTrackSize * numbers[kOrderTableSize * channel + position];
            std::uint8_t* out = pattern + kCellSize * channel;
            for (int row = 0; row < kRowsPerPattern;
                 ++row, cell += kCellSize, out += kStandardChannels * kCellSize) {
                put_cell_word(out, cell_word(cell));
            }
        }
    }
    return module.put_sample_data(file, samples, sample_bytes);
}

}  // namespace

const FormatEntry kProPacker10 =
    packed_mod_entry(is_propacker10_module, kIsProPacker10, rebuild_propacker10);

}  // namespace zrvn
