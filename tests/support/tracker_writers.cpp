#include "tracker_writers.hpp"

#include <algorithm>

namespace zrvn::test {

namespace {

void put_text(Bytes& bytes, std::size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<long>(offset));
}

int largest(const std::vector<int>& order) {
    int top = 0;
    for (const int entry : order) {
        top = std::max(top, entry);
    }
    return top;
}

void put_order(Bytes& file, const std::vector<int>& order, int song_length) {
    file[950] = static_cast<std::uint8_t>(song_length);
    for (std::size_t entry = 0; entry < order.size(); ++entry) {
        file[952 + entry] = static_cast<std::uint8_t>(order[entry]);
    }
}

// The writers' own 31 samples, or `samples` and empty ones after them.
WrittenSamples all_samples(const WrittenSamples& samples, const std::string& prefix,
                           bool full_names = false) {
    WrittenSamples all = samples;
    if (samples.empty()) {
        for (unsigned sample = 0; sample < 31; ++sample) {
            std::string name = prefix + std::to_string(sample + 1);
            if (full_names) {
                name.resize(22, '.');
            }
            all.push_back(
                {name, kWrittenSampleWords, 64, 1, static_cast<std::uint8_t>(sample + 1)});
        }
    }
    all.resize(31);
    return all;
}

// Sample data after the cells.
void append_samples(Bytes& file, const WrittenSamples& samples) {
    for (const WrittenSample& sample : samples) {
        file.insert(file.end(), 2 * std::size_t{sample.words}, sample.fill);
    }
}

// 31 MOD sample headers from `offset`. A name of all 22 bytes is no UNIC
// Tracker header, whose names end with a small number.
void put_mod_headers(Bytes& file, std::size_t offset, const WrittenSamples& samples) {
    for (std::size_t sample = 0; sample < samples.size(); ++sample) {
        const std::size_t header = offset + 30 * sample;
        put_text(file, header, samples[sample].name);
        put_16(file, header + 22, samples[sample].words);
        file[header + 25] = static_cast<std::uint8_t>(samples[sample].volume);
        put_16(file, header + 28, samples[sample].loop_words);
    }
}

// UNIC's and IMS's 3-byte cells.
void put_three_byte_cells(Bytes& file, const std::vector<StoredCell>& cells) {
    for (const StoredCell& cell : cells) {
        const std::size_t at = 1084 + 768 * static_cast<std::size_t>(cell.pattern) +
                               12 * static_cast<std::size_t>(cell.row) +
                               3 * static_cast<std::size_t>(cell.channel);
        file[at] = static_cast<std::uint8_t>(((cell.sample & 0x30) << 2) | cell.note);
        file[at + 1] = static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | cell.command);
        file[at + 2] = static_cast<std::uint8_t>(cell.parameter);
    }
}

// A track format's cells, after `tracks_at`.
void put_track_cells(Bytes& file, std::size_t tracks_at, const std::vector<StoredCell>& cells,
                     bool mod_cells) {
    for (const StoredCell& cell : cells) {
        const std::size_t at = tracks_at + 256 * static_cast<std::size_t>(cell.pattern) +
                               4 * static_cast<std::size_t>(cell.row);
        if (mod_cells) {
            file[at] = static_cast<std::uint8_t>((cell.sample & 0xF0) | (cell.note >> 8));
            file[at + 1] = static_cast<std::uint8_t>(cell.note & 0xFF);
            file[at + 2] = static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | cell.command);
        } else {
            file[at] = static_cast<std::uint8_t>(cell.note);
            file[at + 1] = static_cast<std::uint8_t>(cell.sample);
            file[at + 2] = static_cast<std::uint8_t>(cell.command);
        }
        file[at + 3] = static_cast<std::uint8_t>(cell.parameter);
    }
}

}  // namespace

Bytes write_unic(const std::vector<int>& order, int song_length,
                 const std::vector<StoredCell>& cells, const std::string& signature,
                 const WrittenSamples& samples) {
    const WrittenSamples written = all_samples(samples, "unic ");
    const auto patterns = static_cast<std::size_t>(largest(order)) + 1;
    Bytes file(1084 + 768 * patterns, 0);
    put_text(file, 0, "unic song");
    // Names of 20 bytes, then the finetune as a 16-bit number (0 here).
    put_mod_headers(file, 20, written);
    put_order(file, order, song_length);
    put_text(file, 1080, signature);
    put_three_byte_cells(file, cells);
    append_samples(file, written);
    return file;
}

Bytes write_noiserunner(const std::vector<int>& order, int song_length,
                        const std::vector<StoredCell>& cells, const WrittenSamples& samples) {
    const WrittenSamples written = all_samples(samples, "");
    const auto patterns = static_cast<std::size_t>(largest(order)) + 1;
    Bytes file(1084 + 1024 * patterns, 0);
    // 16-byte headers: volume, address, length, loop address, loop length,
    // finetune; the loop from the sample's start.
    std::uint32_t next = 0;
    for (std::size_t sample = 0; sample < written.size(); ++sample) {
        const std::size_t header = 16 * sample;
        const unsigned words = written[sample].words;
        const std::uint32_t address = words == 0 ? 0 : next;
        put_16(file, header, static_cast<unsigned>(written[sample].volume));
        put_32(file, header + 2, address);
        put_16(file, header + 6, words);
        put_32(file, header + 8, address);
        put_16(file, header + 12, written[sample].loop_words);
        next += 2 * words;
    }
    put_order(file, order, song_length);
    put_text(file, 1080, "M.K.");
    // The empty cell: effect code 0x0C, none.
    for (std::size_t at = 1084; at < file.size(); at += 4) {
        file[at] = 0x0C;
    }
    for (const StoredCell& cell : cells) {
        const std::size_t at = 1084 + 1024 * static_cast<std::size_t>(cell.pattern) +
                               16 * static_cast<std::size_t>(cell.row) +
                               4 * static_cast<std::size_t>(cell.channel);
        // Effect 0 is code 0x0C, effect 3 code 0, any other four times itself.
        file[at] = static_cast<std::uint8_t>(cell.command == 0   ? 0x0C
                                             : cell.command == 3 ? 0
                                                                 : 4 * cell.command);
        file[at + 1] = static_cast<std::uint8_t>(cell.parameter);
        file[at + 2] = static_cast<std::uint8_t>(2 * cell.note);
        file[at + 3] = static_cast<std::uint8_t>(8 * cell.sample);
    }
    append_samples(file, written);
    return file;
}

Bytes write_images_music_system(const std::vector<int>& order, int song_length,
                                const std::vector<StoredCell>& cells,
                                const WrittenSamples& samples) {
    const WrittenSamples written = all_samples(samples, "sample ");
    const auto patterns = static_cast<std::size_t>(largest(order)) + 1;
    Bytes file(1084 + 768 * patterns, 0);
    put_text(file, 0, "ims song");
    put_mod_headers(file, 20, written);
    put_order(file, order, song_length);
    put_32(file, 1080, static_cast<std::uint32_t>(file.size()));
    // The empty cell: note 63, none.
    for (std::size_t at = 1084; at < file.size(); at += 3) {
        file[at] = 63;
    }
    put_three_byte_cells(file, cells);
    append_samples(file, written);
    return file;
}

Bytes write_chiptracker(const std::vector<TrackedPosition>& positions, int tracks,
                        const std::vector<StoredCell>& cells, int waveforms,
                        const WrittenSamples& samples) {
    const WrittenSamples written = all_samples(samples, "sample ");
    const std::size_t tracks_at = 1984 + 64 * static_cast<std::size_t>(waveforms);
    Bytes file(tracks_at + 256 * static_cast<std::size_t>(tracks), 0);
    put_text(file, 0, "chip song");
    put_mod_headers(file, 22, written);
    if (waveforms != 0) {
        // Header 31 a synth sample: no name, its waveforms named in byte 1.
        const std::size_t synth = 22 + 30 * 30;
        std::fill_n(file.begin() + static_cast<long>(synth), 30, 0);
        file[synth + 1] = static_cast<std::uint8_t>(waveforms - 1);
    }
    put_text(file, 952, "KRIS");
    file[956] = static_cast<std::uint8_t>(positions.size());
    for (std::size_t position = 0; position < positions.size(); ++position) {
        for (std::size_t channel = 0; channel < 4; ++channel) {
            const std::size_t entry = 958 + 8 * position + 2 * channel;
            file[entry] = static_cast<std::uint8_t>(positions[position].tracks[channel]);
            file[entry + 1] = static_cast<std::uint8_t>(positions[position].transposes[channel]);
        }
    }
    // The empty cell: note byte 0xA8, none.
    for (std::size_t at = tracks_at; at < file.size(); at += 4) {
        file[at] = 0xA8;
    }
    put_track_cells(file, tracks_at, cells, false);
    append_samples(file, written);
    return file;
}

Bytes write_ice_tracker(const std::vector<TrackedPosition>& positions, int tracks,
                        const std::vector<StoredCell>& cells, int finetune,
                        const std::string& magic) {
    const WrittenSamples written = all_samples({}, "sample ", true);
    Bytes file(1468 + 256 * static_cast<std::size_t>(tracks), 0);
    put_text(file, 0, "ice song");
    put_mod_headers(file, 20, written);
    file[44] = static_cast<std::uint8_t>(finetune);
    file[950] = static_cast<std::uint8_t>(positions.size());
    file[951] = static_cast<std::uint8_t>(tracks);
    for (std::size_t position = 0; position < positions.size(); ++position) {
        for (std::size_t channel = 0; channel < 4; ++channel) {
            file[952 + 4 * position + channel] =
                static_cast<std::uint8_t>(positions[position].tracks[channel]);
        }
    }
    put_text(file, 1464, magic);
    put_track_cells(file, 1468, cells, true);
    append_samples(file, written);
    return file;
}

// One pattern of 3-byte cells, 16 of them notes of sample 1, and one sample
// of 128 words: the least UNIC Tracker's rule takes.
Bytes unic_tracker_file(const std::string& signature) {
    std::vector<StoredCell> cells;
    cells.reserve(16);
    for (int row = 0; row < 16; ++row) {
        cells.push_back({0, row, 0, 1 + row, 1});
    }
    return write_unic({0}, 1, cells, signature, {{"piano", 128, 64, 1}});
}

// One sample of 32 words at address 0; the empty ones loop one word at their
// address, as NoiseRunner saves them. The cells are zero bytes (effect 3 of
// 0), every fourth row's first a note of sample 1 with effect 1.
Bytes noiserunner_file() {
    WrittenSamples samples(31, {"", 0, 0, 1});
    samples[0] = {"", 32, 64, 1};
    std::vector<StoredCell> cells;
    for (int row = 0; row < 64; ++row) {
        for (int channel = 0; channel < 4; ++channel) {
            const bool noted = channel == 0 && row % 4 == 0;
            cells.push_back(noted ? StoredCell{0, row, 0, 4, 1, 1, 0x10}
                                  : StoredCell{0, row, channel, 0, 0, 3, 0});
        }
    }
    return write_noiserunner({0}, 1, cells, samples);
}

// A song of one position, its four tracks after the headers, which hold one
// named sample and no synth waveforms. The file ends with the tracks: the
// rule asks for no sample data.
Bytes chiptracker_file() {
    std::vector<StoredCell> cells;
    for (int track = 0; track < 4; ++track) {
        for (int row = 0; row < 64; row += 8) {
            cells.push_back({track, row, 0, 0x30, 0});
        }
    }
    Bytes file = write_chiptracker({{{0, 1, 2, 3}, {}}}, 4, cells, 0, {{"chip", 64, 64, 0}});
    file.resize(1984 + 4 * 256);
    return file;
}

// One pattern of 3-byte cells, whose end stands at 1080, and one sample. The
// cells are zero bytes (note 0, no sample), every eighth note 16 of sample 1.
Bytes images_music_system_file() {
    std::vector<StoredCell> cells;
    for (int row = 0; row < 64; ++row) {
        for (int channel = 0; channel < 4; ++channel) {
            const bool noted = channel == 0 && row % 2 == 0;
            cells.push_back({0, row, channel, noted ? 16 : 0, noted ? 1 : 0});
        }
    }
    return write_images_music_system({0}, 1, cells, {{"", 100, 64, 0}});
}

}  // namespace zrvn::test
