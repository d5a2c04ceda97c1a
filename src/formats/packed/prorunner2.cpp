#include "formats/packed/prorunner2.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "bytes/module_bytes.hpp"
#include "formats/packed/cell_words.hpp"
#include "formats/packed_mod.hpp"
#include "formats/probe_helpers.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// "SNT!", the sample data's address, the samples' records, the song length,
// the restart byte and the order table; the cells from 770.
constexpr std::size_t kSampleRecords = 8;
constexpr std::size_t kFinetuneInRecord = 2;
constexpr std::size_t kVolumeInRecord = 3;
constexpr std::size_t kProbeEnd = kSampleRecords + kSampleCount * kSampleRecordSize + 4;
constexpr std::size_t kSongLength = kSampleRecords + kSampleCount * kSampleRecordSize;
constexpr std::size_t kOrderTable = kSongLength + 2;
constexpr std::size_t kCells = 770;

// A cell's first byte: these two, or the note index times two and the
// sample number's lowest bit.
constexpr std::uint8_t kEmptyCell = 0x80;
constexpr std::uint8_t kCellFourBefore = 0xC0;
constexpr std::size_t kNoteCellSize = 3;
static_assert(kEmptyCell >= 2 * kNoteIndices && kCellFourBefore >= 2 * kNoteIndices);

bool is_prorunner2_module(ModuleInFile& module) {
    const ModuleBytes head = module.reach(kProbeEnd);
    if (head.size < kProbeEnd || !starts_with(head, 0, "SNT!", 4)) {
        return false;
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        if (head.data[kSampleRecords + sample * kSampleRecordSize + kVolumeInRecord] >
            kLoudestVolume) {
            return false;
        }
    }
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        if (head.data[kSampleRecords + sample * kSampleRecordSize + kFinetuneInRecord] >
            kHighestFinetuneByte) {
            return false;
        }
    }
    return true;
}

// A note cell's three bytes: b0 the note index (times two) and the
// sample's bit 0; b1 the sample's bit 4, its bits 1-3, and the command;
// b2 the parameter. Each of b0 and b1 gives its part of the MOD cell word
// by a table, for one lookup a byte.
constexpr unsigned kFirstOther = 2 * kNoteIndices;

// One table, for one register to address it: by b0, then from kBySecond
// on by b1.
constexpr std::size_t kBySecond = 256;

constexpr std::array<std::uint32_t, 2 * kBySecond> make_byte_words() {
    std::array<std::uint32_t, 2 * kBySecond> words{};
    for (unsigned b0 = 0; b0 < kFirstOther; ++b0) {
        words[b0] = kNoteIndexWords[b0 >> 1] | ((b0 & 0x01U) << 20);
    }
    for (unsigned b1 = 0; b1 < kBySecond; ++b1) {
        words[kBySecond + b1] = ((b1 & 0x80U) >> 3) | ((((b1 & 0x70U) << 1) | (b1 & 0x0FU)) << 16);
    }
    return words;
}

constexpr std::array<std::uint32_t, 2 * kBySecond> kByteWords = make_byte_words();

// The most bytes a row's four cells take.
constexpr std::size_t kLongestRow = kStandardChannels * kNoteCellSize;

// One cell from `in`, which holds at least three bytes where `Whole`, else
// at least one: its word, the cell four before, updated and written to
// `out`. False where the cell is cut by the file's end or its note index is
// past the row.
template <bool Whole>
bool unpack_cell(const std::uint8_t*& in, const std::uint8_t* end, std::uint32_t& before,
                 std::uint8_t* out) {
    const unsigned first = in[0];
    if (first < kFirstOther) {
        if (!Whole && static_cast<std::size_t>(end - in) < kNoteCellSize) {
            return false;
        }
        before = kByteWords[first] | kByteWords[kBySecond + in[1]] | (std::uint32_t{in[2]} << 24);
        in += kNoteCellSize;
    } else {
        ++in;
        if (first == kEmptyCell) {
            before = 0;
        } else if (first != kCellFourBefore) {
            return false;
        }
    }
    store_cell_word(out, before);
    return true;
}

bool rebuild_prorunner2(const ModuleBytes& file, UnpackedBytes& bytes) {
    RebuiltModule module(bytes);
    if (file.size < kCells) {
        return false;
    }
    unsigned highest = 0;
    for (std::size_t entry = 0; entry < kOrderTableSize; ++entry) {
        highest = std::max(highest, unsigned{file.data[kOrderTable + entry]});
    }
    const std::size_t cells = kCellsPerFourChannelPattern * (std::size_t{highest} + 1);
    const std::size_t sample_bytes = sample_bytes_of_records(file, kSampleRecords);
    module.reserve(kPatternDataOffset + cells * kCellSize + sample_bytes);
    if (!module.put_samples_from_records(file, kSampleRecords) ||
        !module.put(file.data + kSongLength, kOrderTable + kOrderTableSize - kSongLength) ||
        !module.put_signature()) {
        return false;
    }
    std::uint8_t* out = module.extend(cells * kCellSize);
    if (out == nullptr) {
        return false;
    }
    // The cells four before, one a channel: a row at a time, each
    // channel's in its own local, the bounds too (a cell written could
    // alias the file's bytes). A row with room for its longest form is read
    // without a test of the file's end a cell, its damage gathered and
    // tested once.
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;
    std::uint32_t fourth = 0;
    const std::uint8_t* in = file.data + kCells;
    const std::uint8_t* const end = file.data + file.size;
    std::uint8_t* const rows_end = out + cells * kCellSize;
    bool ok = true;
    for (; out < rows_end && ok; out += kStandardChannels * kCellSize) {
        if (static_cast<std::size_t>(end - in) >= kLongestRow) {
            ok = unpack_cell<true>(in, end, first, out);
            ok = unpack_cell<true>(in, end, second, out + kCellSize) && ok;
            ok = unpack_cell<true>(in, end, third, out + 2 * kCellSize) && ok;
            ok = unpack_cell<true>(in, end, fourth, out + 3 * kCellSize) && ok;
        } else {
            ok = in != end && unpack_cell<false>(in, end, first, out);
            ok = ok && in != end && unpack_cell<false>(in, end, second, out + kCellSize);
            ok = ok && in != end && unpack_cell<false>(in, end, third, out + 2 * kCellSize);
            ok = ok && in != end && unpack_cell<false>(in, end, fourth, out + 3 * kCellSize);
        }
    }
    if (!ok) {
        return false;
    }
    // The sample data follows the cells.
    return module.put_sample_data(file, static_cast<std::size_t>(in - file.data), sample_bytes);
}

}  // namespace

const FormatEntry kProRunner2 =
    packed_mod_entry(is_prorunner2_module, kIsProRunner2, rebuild_prorunner2);

}  // namespace zrvn
