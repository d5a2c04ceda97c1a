/*
 * Recognizes and unpacks modules whose tracks are 64 big-endian words, each word naming a
 * four-byte cell in one shared table. The probe reaches the head, works out from the track numbers
 * where the tracks end, and accepts when the table's size agrees with the highest word. The
 * rebuild writes a MOD's head, expands four tracks into each position's pattern and appends the
 * sample data, repeating the bounds tests it depends on. The track count, word summary, head and
 * table rebuild also serve the sibling formats, so a change here reaches them too.
 */
#include "formats/packed/propacker21.hpp"

#include <algorithm>
#include <cstring>

#include "bytes/module_bytes.hpp"
#include "formats/packed/cell_words.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

constexpr std::size_t kRecordSize = 8;
constexpr std::size_t kLengthInRecord = 0;
constexpr std::size_t kFinetuneInRecord = 2;
constexpr std::size_t kVolumeInRecord = 3;
constexpr std::size_t kLoopStartInRecord = 4;
constexpr std::size_t kTrackWords = kRowsPerPattern;
constexpr std::size_t kTrackSize = 2 * kTrackWords;
constexpr std::size_t kTableSizeField = 4;
// 2.1's cell numbers go no higher.
constexpr unsigned kHighestReference = 0x4000;

static_assert(kRecordSize == kSampleRecordSize &&
              kProPackerSongLength == kSampleCount * kRecordSize);

// A track's big-endian word, loaded as one 16-bit word and its bytes
// swapped where the machine is little-endian: two instructions, not four.
inline unsigned track_word(const std::uint8_t* at) {
    std::uint16_t value = 0;
    // Copied, not read through a cast pointer, since `at` need not be aligned. On a little-endian
    // machine bytes 01 02 load as 0x0201, and the swap gives 0x0102.
    std::memcpy(&value, at, sizeof value);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    value = static_cast<std::uint16_t>((value << 8) | (value >> 8));
#endif
    return value;
}

// The song's patterns, a row's four cells at a time, each copied from the
// table by its track's word shifted right by `kShift`: a constant, so
// that the loop shifts by no variable (3.0's offsets only lose their low
// bits). Out of line, so that the table's address is one register.
template <unsigned kShift>
ZRVN_OUT_OF_LINE void put_patterns_from_table(const std::uint8_t* data, const std::uint8_t* cells,
                                              unsigned length, std::uint8_t* out) {
    const std::uint8_t* const numbers = data + kProPackerTrackNumbers;
    const std::uint8_t* const tracks = data + kProPackerTracks;
    for (std::size_t position = 0; position < length; ++position) {
        const std::uint8_t* track[kStandardChannels];
        for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
            // The numbers lie channel by channel, 128 to each: channel 2 at position 5 reads
            // number 2 * 128 + 5 = 261.
            track[channel] = tracks + kTrackSize * numbers[kOrderTableSize * channel + position];
        }
        // `word` is a byte offset into the 128-byte tracks, while `out` moves on a row of 16
        // bytes; after 64 rows it stands at the next position's pattern.
        for (std::size_t word = 0; word < 2 * kTrackWords;
             word += 2, out += kStandardChannels * kCellSize) {
            for (std::size_t channel = 0; channel < kStandardChannels; ++channel) {
                // No bound is tested here: the caller has already checked the highest reference of
                // all tracks against the table. Word 12 shifted by 2, or word 3 by 0, is cell 3,
                // at byte 12 of the table.
                const unsigned reference = track_word(track[channel] + word) >> kShift;
                store_cell_word(out + kCellSize * channel,
                                load_cell_word(cells + kCellSize * reference));
            }
        }
    }
}

// The table must end exactly at the highest cell named: a highest word of 99 needs a size of 400.
// Where words are byte offsets, the same 100 cells have 396 as their highest word, which would
// need 1588 here. The table's own bytes are not reached; the rebuild tests that they are present.
bool is_propacker21_module(ModuleInFile& module) {
    ModuleBytes head{};
    std::size_t table_size_at = 0;
    if (!reach_propacker_table_size(module, head, table_size_at)) {
        return false;
    }
    const std::size_t words = (table_size_at - kProPackerTracks) / 2;
    const unsigned highest = summarize_track_words(head.data + kProPackerTracks, words).highest;
    return highest <= kHighestReference &&
           big_endian_32(head.data + table_size_at) == 4 * (std::uint32_t{highest} + 1);
}

bool rebuild_propacker21(const ModuleBytes& file, UnpackedBytes& bytes) {
    return rebuild_propacker_from_table(file, bytes, 0);
}

}  // namespace

TrackWords summarize_track_words(const std::uint8_t* words, std::size_t count) {
    // Each word loaded into a 16-bit lane, its bytes swapped where the
    // machine is little-endian: a loop the compiler runs eight words a step.
    std::uint16_t highest = 0;
    // The OR lets a caller test low bits of all words at once: 0x0008 and 0x0006 give 0x000E, so
    // bit 1 is set somewhere.
    std::uint16_t bits = 0;
    for (std::size_t word = 0; word < count; ++word) {
        std::uint16_t value = 0;
        std::memcpy(&value, words + 2 * word, sizeof value);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        value = static_cast<std::uint16_t>((value << 8) | (value >> 8));
#endif
        highest = std::max(highest, value);
        bits = static_cast<std::uint16_t>(bits | value);
    }
    return TrackWords{highest, bits};
}

std::size_t propacker_track_count(const std::uint8_t* head) {
    // A byte's maximum kept in a byte: sixteen numbers a step.
    std::uint8_t highest = 0;
    // The caller must hold the first 762 bytes. Entries past the song's length count too, as they
    // can raise the highest number and so move the table.
    for (std::size_t number = 0; number < kProPackerTrackNumberCount; ++number) {
        highest = std::max(highest, head[kProPackerTrackNumbers + number]);
    }
    return std::size_t{highest} + 1;
}

bool reach_propacker_table_size(ModuleInFile& module, ModuleBytes& head,
                                std::size_t& table_size_at) {
    // Reached in two steps, because the second length depends on track numbers read in the first.
    head = module.reach(kProPackerTracks);
    if (head.size < kProPackerTracks) {
        return false;
    }
    const unsigned length = head.data[kProPackerSongLength];
    if (length == 0 || length > kProPackerLongestSong) {
        return false;
    }
    std::size_t sample_bytes = 0;
    for (std::size_t record = 0; record < kProPackerSongLength; record += kRecordSize) {
        const std::uint8_t* const fields = head.data + record;
        // Lengths and loop starts are stored in words, so both are doubled before use; a loop
        // start equal to the length still passes.
        const unsigned length_bytes = 2 * big_endian_16(fields + kLengthInRecord);
        if (fields[kFinetuneInRecord] > kHighestFinetuneByte ||
            fields[kVolumeInRecord] > kLoudestVolume ||
            2 * big_endian_16(fields + kLoopStartInRecord) > length_bytes) {
            return false;
        }
        sample_bytes += length_bytes;
    }
    if (sample_bytes <= 2) {
        return false;
    }
    // With 9 as the highest track number there are ten tracks, so the size field is at 762 + 128 *
    // 10 = 2042 and the reach ends at 2046.
    table_size_at = kProPackerTracks + kTrackSize * propacker_track_count(head.data);
    const std::size_t end = table_size_at + kTableSizeField;
    head = module.reach_whole(end);
    return head.size >= end;
}

namespace {

bool put_head(const ModuleBytes& file, RebuiltModule& module) {
    const unsigned length = file.data[kProPackerSongLength];
    if (length > kOrderTableSize || !module.put_samples_from_records(file, 0) ||
        !module.put(file.data + kProPackerSongLength, 2)) {
        return false;
    }
    std::uint8_t* const order = module.extend(kOrderTableSize);
    if (order == nullptr) {
        return false;
    }
    for (unsigned position = 0; position < kOrderTableSize; ++position) {
        // Each position has its own pattern, even where music repeats: a song of 3 gives 0, 1, 2,
        // then zeros. The zeros keep the highest entry at the last pattern written.
        order[position] = static_cast<std::uint8_t>(position < length ? position : 0);
    }
    return module.put_signature();
}

}  // namespace

std::uint8_t* start_propacker_rebuild(const ModuleBytes& file, RebuiltModule& module,
                                      std::size_t sample_bytes) {
    const std::size_t patterns_size =
        kFourChannelPatternSize * std::size_t{file.data[kProPackerSongLength]};
    // Reserved before the head is written; the patterns' room must be extended right after the
    // signature, where a MOD's patterns begin.
    module.reserve(kPatternDataOffset + patterns_size + sample_bytes);
    return put_head(file, module) ? module.extend(patterns_size) : nullptr;
}

bool rebuild_propacker_from_table(const ModuleBytes& file, UnpackedBytes& bytes,
                                  unsigned reference_shift) {
    RebuiltModule module(bytes);
    if (file.size < kProPackerTracks) {
        return false;
    }
    const std::size_t tracks = propacker_track_count(file.data);
    const std::size_t table_size_at = kProPackerTracks + kTrackSize * tracks;
    if (table_size_at + kTableSizeField > file.size) {
        return false;
    }
    const std::uint32_t table_size = big_endian_32(file.data + table_size_at);
    const std::size_t table = table_size_at + kTableSizeField;
    // The subtraction cannot wrap, as the test above has shown that `table` is within the file,
    // and it avoids adding an unchecked 32-bit size.
    if (table_size == 0 || table_size > file.size - table) {
        return false;
    }
    // Every cell a track names lies in the table: one test of the highest.
    const unsigned highest =
        summarize_track_words(file.data + kProPackerTracks, tracks * kTrackWords).highest >>
        reference_shift;
    // The division counts whole cells only: a 10-byte table holds two, so the highest reference
    // may be 1. Shifting the maximum once is enough, since a right shift keeps the words' order.
    if (highest >= table_size / kCellSize) {
        return false;
    }
    const std::size_t sample_bytes = sample_bytes_of_records(file, 0);
    std::uint8_t* const patterns = start_propacker_rebuild(file, module, sample_bytes);
    if (patterns == nullptr) {
        return false;
    }
    const unsigned length = file.data[kProPackerSongLength];
    // The shift becomes a template constant here. Only 0 and 2 have a loop, so a caller with
    // another shift would need its own branch.
    if (reference_shift == 0) {
        put_patterns_from_table<0>(file.data, file.data + table, length, patterns);
    } else {
        put_patterns_from_table<2>(file.data, file.data + table, length, patterns);
    }
    return module.put_sample_data(file, table + table_size, sample_bytes);
}

const FormatEntry kProPacker21 =
    packed_mod_entry(is_propacker21_module, kIsProPacker21, rebuild_propacker21);

}  // namespace zrvn
