#pragma once
// MODs packed into the packers' formats, as each packer writes them, and the
// MOD they are packed from: notes at both ends of the untuned row, sample
// 31, more patterns than the image holds, effects, and sample data, so
// that every part a rebuild writes is known by construction.

#include <string>
#include <vector>

#include "test_support.hpp"

namespace zrvn::test {

// What a fixture's cells name: samples 1..samples in turn, each with a few
// bytes of data (the others empty, for a format that holds fewer than 31),
// and the note indices 1..notes of the untuned row in turn.
struct FixtureCells {
    int samples = 31;
    int notes = 36;
    // Where nonzero, the word each used sample's loop starts at, to its end.
    int loop_start = 0;
    // Every how manyth cell holds an effect (C20).
    int effects_every = 5;
};

// A four-channel "M.K." module of `patterns` patterns, the order table naming
// them in turn, every fourth cell empty, some with an effect, and the sample
// data after the patterns.
Bytes module_to_rebuild(int patterns, FixtureCells cells = {});

// The note index of a period of the untuned row (0 for none), for the
// writers; a period off the row is no note a packer writes.
std::uint8_t note_index(unsigned period);

// The highest pattern a MOD's order table names.
int highest_named(const Bytes& mod);

// What the writers share: where a MOD's patterns lie, a cell's fields, the
// sample data after the patterns the order table names, big-endian numbers
// appended.
constexpr std::size_t kModPatternData = 1084;
constexpr std::size_t kModPatternSize = 1024;

struct ModCell {
    unsigned sample;
    unsigned period;
    unsigned command;
    unsigned parameter;
};

ModCell mod_cell_at(const Bytes& mod, std::size_t at);
Bytes sample_data_of(const Bytes& mod);
void append_16(Bytes& bytes, unsigned value);
void append_32(Bytes& bytes, std::uint32_t value);

// `mod` (a module_to_rebuild()) packed into each format.
Bytes pack_ac1d(const Bytes& mod);
Bytes pack_fuchs(const Bytes& mod);
Bytes pack_fcm(const Bytes& mod);
Bytes pack_fuzzac(const Bytes& mod);
Bytes pack_hornet(const Bytes& mod);
// Samples 1..15 only, loops that run to the sample's end.
Bytes pack_kefrens(const Bytes& mod);
Bytes pack_module_protector(const Bytes& mod);
Bytes pack_novotrade(const Bytes& mod);
Bytes pack_promizer18a(const Bytes& mod);
Bytes pack_promizer10c(const Bytes& mod);
Bytes pack_prorunner1(const Bytes& mod);
Bytes pack_prorunner2(const Bytes& mod);
Bytes pack_pha(const Bytes& mod);
Bytes pack_wanton_packer(const Bytes& mod);
Bytes pack_tracker_packer3(const Bytes& mod);
// Samples 1..15 only, and a note above 31 only with a sample of 16 or more
// (libxmp reads the sample's bit 4 from the note's bit 5).
Bytes pack_tracker_packer2(const Bytes& mod);
Bytes pack_tracker_packer1(const Bytes& mod);
Bytes pack_skyt_packer(const Bytes& mod);

struct PackedFormat {
    std::string name;
    Bytes (*pack)(const Bytes& mod);
    std::string read_as;  // the "read as" text
    // Where libxmp's reading is the cross-check: its loader's name.
    std::string xmp_type;
    // What the fixture packed into it holds.
    FixtureCells cells{};
    // A damaged file made another way than the default, the longest cut
    // that is damaged.
    Bytes (*damage)(const Bytes& packed) = nullptr;
    // The sample data is rebuilt from where the packer put it; Novotrade's
    // starts at its "SAMP" tag, as libxmp rebuilds it, 4 bytes early.
    bool keeps_sample_data = true;
    // Whether it stores every MOD command: Game Music Creator's stand for
    // C, D, B, E0x and F, and it has none for 3-8.
    bool holds_every_command = true;
    // Whether the sample data ends the file: where the patterns do (The
    // Dark Demon's) and the probe asks for every cell, no cut file is the
    // format's.
    bool ends_with_sample_data = true;
};

inline void PrintTo(const PackedFormat& format, std::ostream* out) {
    *out << format.name;
}

// Every packed format the tests write: those with a signature in the format
// table's order, then those without, as the files below write them.
const std::vector<PackedFormat>& packed_formats();

std::vector<PackedFormat> the_player4_formats();
std::vector<PackedFormat> the_player_formats();
std::vector<PackedFormat> propacker_formats();
std::vector<PackedFormat> noisepacker_formats();
std::vector<PackedFormat> others_formats();

// A file of `format`, packed from a small module, that its rebuild finds
// damaged: the longest cut that is, or the format's own damage.
Bytes damaged_file(const PackedFormat& format);

// The row of `formats` called `name`; std::invalid_argument where none is.
const PackedFormat& format_named(const std::vector<PackedFormat>& formats, const std::string& name);

// The MOD a file is rebuilt to, as the run reads it: empty, with its
// refusal, where the file is refused.
struct RebuiltFile {
    std::string refusal;
    Bytes module;
};
RebuiltFile rebuild_file(const Bytes& file);

}  // namespace zrvn::test
