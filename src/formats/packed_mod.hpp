#pragma once
// MODs packed into formats of their own by the demo and game scene's
// packers (The Player, ProRunner, Tracker Packer and the rest): each
// format's file holds its probe and the rebuild of the MOD's bytes from the
// file's, as ProWizard's depackers rebuild it. The rebuilt module is a
// four-channel, 31-sample "M.K." MOD in memory, which the MOD reader reads
// as it reads any: each cell gets a MOD cell's account.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes/module_bytes.hpp"
#include "formats/format_entry.hpp"
#include "formats/mod.hpp"
#include "formats/module_layout.hpp"
#include "image/period_table.hpp"

namespace zrvn {

// Where a rebuild writes the MOD: appended to the end, no further than the
// unpacking limit. Past the limit nothing more is written and every call,
// and ok(), is false from then on.
class RebuiltModule {
public:
    explicit RebuiltModule(UnpackedBytes& bytes) : bytes_(bytes) { bytes_.clear(); }
    RebuiltModule(const RebuiltModule&) = delete;
    RebuiltModule& operator=(const RebuiltModule&) = delete;
    ~RebuiltModule() = default;

    // Room kept for a module of `bytes` bytes, where a rebuild knows its
    // size first: no copy as it grows. At most the limit.
    void reserve(std::size_t bytes) {
        bytes_.reserve(bytes < kMostUnpackedSize ? bytes : kMostUnpackedSize);
    }
    bool put(std::uint8_t byte);
    bool put(const std::uint8_t* bytes, std::size_t count);
    // Room for `count` more bytes, to be written in place: the fast way for
    // pattern data. Nothing past the limit.
    std::uint8_t* extend(std::size_t count);
    // The sample data the headers name, `count` bytes of the file from
    // `offset`: false where the file ends first, which is damage (the
    // depackers read past its end, and libxmp refuses the file).
    bool put_sample_data(const ModuleBytes& file, std::size_t offset, std::size_t count);
    bool put_zeros(std::size_t count);
    bool put_big_endian_16(unsigned value);
    // A MOD cell: the sample number, the note as an index of the untuned
    // period row (0 none, 1..36 from C-1 up), the command and its
    // parameter. False for an index past the row.
    bool put_cell(unsigned sample, unsigned note_index, unsigned command, unsigned parameter);
    // The signature of a four-channel, 31-sample MOD.
    bool put_signature();
    // A blank title and 31 sample headers with blank names, each of the
    // 8 bytes at `records` onwards that several packers keep of a MOD's
    // header: length, finetune, volume, loop start and loop length.
    bool put_samples_from_records(const ModuleBytes& file, std::size_t records);

    [[nodiscard]] std::size_t size() const { return bytes_.size(); }
    [[nodiscard]] bool ok() const { return ok_; }

private:
    bool room_for(std::size_t count);

    UnpackedBytes& bytes_;
    bool ok_ = true;
};

// The bytes of a sample header a packer keeps: the MOD's from its length on.
constexpr std::size_t kSampleRecordSize = kSampleHeaderSize - kSampleNameSize;

// The sample data's bytes the 31 records at `records` give.
std::size_t sample_bytes_of_records(const ModuleBytes& file, std::size_t records);

// A MOD kept in its own layout, the packer's mark at 1080 and its cells
// coded its own way (ProRunner 1.0, Hornet Packer, Wanton Packer): where
// its patterns end, all that the order table names, and the size of the
// sample data its headers state. False where the patterns or the sample
// data pass the file's end.
struct InPlaceLayout {
    std::size_t cells_end;
    std::size_t sample_data_size;
};
bool read_in_place_layout(const ModuleBytes& file, InPlaceLayout& layout);

// The probe of two of them (ProRunner 1.0, Wanton Packer): their mark of
// `mark_size` bytes at 1080, the restart byte 0x7F and a song of at most
// 127 positions.
bool has_in_place_mark(ModuleInFile& module, const char* mark, std::size_t mark_size);

// Such a rebuild's start: the layout read, room kept for the module, the
// file's title, sample headers and song copied, the signature; the room
// for the patterns, which the module's head precedes (kPatternDataOffset
// bytes before it), or null where the file is damaged. Returned, not set
// through a reference: a pointer whose address is taken is one the cell
// loops' stores may alias, and it is then kept in memory, not a register.
std::uint8_t* start_in_place_rebuild(const ModuleBytes& file, RebuiltModule& module,
                                     InPlaceLayout& layout);

// The untuned period of note index 0..36 (0 none); -1 past the row.
int note_index_period(unsigned note_index);

// The same for every byte value, 0 past the row, for the rebuilds' inner
// loops: one lookup a cell, and an index past the row gathered for one test
// after the loop instead of a branch a cell.
constexpr unsigned kNoteIndices = kNotesPerRow + 1;

constexpr std::array<std::uint16_t, 256> make_note_index_periods() {
    std::array<std::uint16_t, 256> periods{};
    for (std::size_t index = 1; index < kNoteIndices; ++index) {
        periods[index] = kPeriodTable[0][index - 1];
    }
    return periods;
}

inline constexpr std::array<std::uint16_t, 256> kNoteIndexPeriods = make_note_index_periods();
static_assert(kNoteIndexPeriods[1] == 856 && kNoteIndexPeriods[36] == 113 &&
              kNoteIndexPeriods[37] == 0);

// A cell's four bytes as one number, b0 the lowest: one load and one store
// where the compiler can, whatever the machine's byte order.
constexpr std::uint32_t cell_word(const std::uint8_t* cell) {
    return cell[0] | (std::uint32_t{cell[1]} << 8) | (std::uint32_t{cell[2]} << 16) |
           (std::uint32_t{cell[3]} << 24);
}

inline void put_cell_word(std::uint8_t* out, std::uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The same bytes in one store: where several cells are written in a
    // row, the compiler would otherwise assemble them a byte at a time.
    std::memcpy(out, &word, sizeof word);
#else
    out[0] = static_cast<std::uint8_t>(word);
    out[1] = static_cast<std::uint8_t>(word >> 8);
    out[2] = static_cast<std::uint8_t>(word >> 16);
    out[3] = static_cast<std::uint8_t>(word >> 24);
#endif
}

// The period bytes of each note index as they stand in a cell word: the
// high four bits in b0, the low eight in b1.
constexpr std::array<std::uint32_t, 256> make_note_index_words() {
    std::array<std::uint32_t, 256> words{};
    for (std::size_t index = 0; index < words.size(); ++index) {
        const std::uint32_t period = kNoteIndexPeriods[index];
        words[index] = (period >> 8) | ((period & 0xFF) << 8);
    }
    return words;
}

inline constexpr std::array<std::uint32_t, 256> kNoteIndexWords = make_note_index_words();

// An entry of a packed MOD format: tried on files without a signature, told
// "read as `read_as`", read from the rebuilt MOD.
constexpr FormatEntry packed_mod_entry(bool (*probe)(ModuleInFile&), const char* read_as,
                                       bool (*rebuild)(const ModuleBytes& file,
                                                       UnpackedBytes& module)) {
    FormatEntry entry = mod_layout_entry(kTriedWithoutSignature, probe, kStandardLayout);
    entry.read_as = read_as;
    entry.placed = false;
    entry.rebuild = rebuild;
    return entry;
}

}  // namespace zrvn
