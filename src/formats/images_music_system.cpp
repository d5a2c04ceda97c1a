#include "formats/images_music_system.hpp"

#include <array>
#include <cstdint>

#include "bytes/byte_order.hpp"
#include "bytes/processor.hpp"
#include "formats/mod.hpp"
#include "formats/probe_helpers.hpp"
#include "formats/tracker_reading.hpp"
#include "texts/message_texts.hpp"

namespace zrvn {

namespace {

// Patterns from 1084 of 3-byte cells.
constexpr std::size_t kImsCellSize = 3;
constexpr std::size_t kImsPatternSize = kCellsPerFourChannelPattern * kImsCellSize;
// A note byte: 0..47 a note from C-0 up, this one none.
constexpr unsigned kImsNotes = 48;
constexpr unsigned kImsNoNote = 63;
// Where the pattern data ends, a big-endian 32-bit number at 1080.
constexpr std::size_t kImsSampleDataOffset = kSignatureOffset;
// Note 12 is C-1, the image's note 1: notes 0..11 are the octave below.
constexpr int kImsNotesBelowTheImage = 11;

// The probe ----------------------------------------------------------------

constexpr unsigned kLongestImsSample = 0x8000;
constexpr std::size_t kMostImsPatterns = 128;
constexpr unsigned kHighestImsSample = 31;

bool has_ims_headers(const ModuleBytes& head) {
    bool any_length = false;
    for (std::size_t sample = 0; sample < kSampleCount; ++sample) {
        const SampleHeader header = sample_header_at(head, sample_header_offset(sample));
        if (header.length > kLongestImsSample || header.finetune != 0 ||
            header_score(header) != 0) {
            return false;
        }
        any_length = any_length || header.length != 0;
    }
    return any_length;
}

// The first bytes no IMS cell has: a note from 48 up but 63 (none), or a
// sample above 31.
constexpr std::array<bool, 256> make_bad_ims_first_bytes() {
    std::array<bool, 256> bad{};
    for (unsigned b0 = 0; b0 < 256; ++b0) {
        const unsigned note = b0 & 0x3F;
        bad[b0] = (note >= kImsNotes && note != kImsNoNote) ||
                  ((b0 & 0xC0) >> 2) > kHighestImsSample - 0x0F;
    }
    return bad;
}

constexpr std::array<bool, 256> kBadImsFirstBytes = make_bad_ims_first_bytes();

// Every cell of the patterns, which `bytes` holds whole: all in the first
// byte, its note and bit 7, which is the sample's bit 5 (a sample above 31).
// One lookup a cell, no branch.
bool are_ims_cells_one_by_one(const ModuleBytes& bytes, std::size_t patterns) {
    bool bad = false;
    const std::uint8_t* const end = bytes.data + kPatternDataOffset + kImsPatternSize * patterns;
    for (const std::uint8_t* cell = bytes.data + kPatternDataOffset; cell < end;
         cell += kImsCellSize) {
        bad |= kBadImsFirstBytes[*cell];
    }
    return !bad;
}

#if ZRVN_X86_VECTORS

// The same, the first bytes of sixteen cells gathered into a vector a step:
// a note from 48 up (47 subtracted, saturating, leaves something) that is
// not 63, or bit 7 set.
ZRVN_SSSE3 bool are_ims_cells_sixteen_at_a_time(const ModuleBytes& bytes, std::size_t patterns) {
    constexpr std::size_t kCellsAStep = 16;
    const ThreeByteGatherer gatherer;
    const __m128i number_bits = _mm_set1_epi8(0x3F);
    const __m128i highest_note = _mm_set1_epi8(static_cast<char>(kImsNotes - 1));
    const __m128i no_note = _mm_set1_epi8(static_cast<char>(kImsNoNote));
    __m128i bad = _mm_setzero_si128();
    const std::uint8_t* cells = bytes.data + kPatternDataOffset;
    for (std::size_t step = 0; step < kCellsPerFourChannelPattern * patterns / kCellsAStep;
         ++step) {
        const __m128i b0 = gatherer.byte(load_sixteen_cells(cells), 0);
        cells += kImsCellSize * kCellsAStep;
        const __m128i note = _mm_and_si128(b0, number_bits);
        const __m128i past =
            _mm_andnot_si128(_mm_cmpeq_epi8(note, no_note), _mm_subs_epu8(note, highest_note));
        // Bit 7 of b0 kept as it stands: any set bit is a fault.
        bad = _mm_or_si128(bad, _mm_or_si128(past, _mm_and_si128(b0, _mm_set1_epi8(-128))));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) == 0xFFFF;
}

bool are_ims_cells(const ModuleBytes& bytes, std::size_t patterns) {
    return has_ssse3() ? are_ims_cells_sixteen_at_a_time(bytes, patterns)
                       : are_ims_cells_one_by_one(bytes, patterns);
}

#else

bool are_ims_cells(const ModuleBytes& bytes, std::size_t patterns) {
    return are_ims_cells_one_by_one(bytes, patterns);
}

#endif

bool is_images_music_system_module(ModuleInFile& module) {
    if (!module.holds(kPatternDataOffset)) {
        return false;
    }
    const ModuleBytes head = module.reach(kPatternDataOffset);
    if (head.size < kPatternDataOffset || bad_bytes(head, 0, kTitleSize) != 0 ||
        !has_ims_headers(head)) {
        return false;
    }
    const unsigned song_length = byte_or_zero(head, kSongLengthOffset);
    // The pattern data's end stands where a signature would.
    const std::uint32_t end = big_endian_32(head, kSignatureOffset);
    if (song_length < 1 || song_length > kOrderTableSize ||
        byte_or_zero(head, kRestartOffset) > song_length || end <= kPatternDataOffset ||
        (end - kPatternDataOffset) % kImsPatternSize != 0 ||
        (end - kPatternDataOffset) / kImsPatternSize > kMostImsPatterns) {
        return false;
    }
    const std::size_t patterns = (end - kPatternDataOffset) / kImsPatternSize;
    for (std::size_t entry = 0; entry < kOrderTableSize; ++entry) {
        if (byte_or_zero(head, kOrderTableOffset + entry) >= patterns) {
            return false;
        }
    }
    if (!module.holds(end)) {
        return false;
    }
    const ModuleBytes bytes = module.reach(end);
    if (bytes.size < end) {
        return false;
    }
    return are_ims_cells(bytes, (end - kPatternDataOffset) / kImsPatternSize);
}

// The reader ---------------------------------------------------------------

constexpr NoteNumbers kImsNoteNumbers =
    make_note_numbers(kImsNotesBelowTheImage, static_cast<int>(kImsNotes));
static_assert(kImsNoteNumbers[0] == kLostNote && kImsNoteNumbers[11] == kLostNote &&
              kImsNoteNumbers[12] == 1 && kImsNoteNumbers[47] == 36 && kImsNoteNumbers[48] == 0 &&
              kImsNoteNumbers[kImsNoNote] == 0);

struct ImsCells {
    static constexpr std::size_t kCell = kImsCellSize;
    [[nodiscard]] ImageCell operator()(const std::uint8_t* cell) const {
        return three_byte_cell(cell[0], cell[1], cell[2], kImsNoteNumbers);
    }
};

constexpr auto ims_cells_end = pattern_cells_end<kImsCellSize>;

CellAccount account_ims_cell(const ModuleBytes& module, const FormatReading& reading, int pattern,
                             int row, int channel) {
    unsigned b[4];
    if (!read_pattern_cell(module, reading, kImsCellSize, pattern, row, channel, b)) {
        return kPastTheEnd;
    }
    // The pitch counted from C-0.
    const unsigned number = b[0] & 0x3F;
    const int pitch = number < kImsNotes
                          ? note_number_period(static_cast<int>(number) - kImsNotesBelowTheImage)
                          : 0;
    return account_of(three_byte_cell(b[0], b[1], b[2], kImsNoteNumbers), pitch,
                      static_cast<int>(b[1] & 0x0F), static_cast<int>(b[2]));
}

void convert_ims_pattern(const ModuleBytes& module, const FormatReading& reading, int pattern,
                         std::uint8_t* out, CellLosses& losses) {
    convert_whole_or_cut_pattern<ImsCells>(account_ims_cell, module, reading, pattern, out, losses);
}

// MOD sample headers; the data starts where the number at 1080 says.
ModSamples ims_samples(const ModuleBytes& module, const FormatReading& /*reading*/) {
    return samples_of(module, mod_sample_header, big_endian_32(module, kImsSampleDataOffset));
}

}  // namespace

const FormatEntry kImagesMusicSystem{kTriedWithoutSignature,
                                     is_images_music_system_module,
                                     kStandardLayout,
                                     kIsImagesMusicSystem,
                                     false,
                                     true,
                                     false,
                                     tracker_head_size,
                                     read_pattern_format,
                                     ims_cells_end,
                                     account_ims_cell,
                                     convert_ims_pattern,
                                     read_mod_song,
                                     mod_position_pattern,
                                     ims_samples};

}  // namespace zrvn
