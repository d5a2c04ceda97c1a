/*
 * Builds small tracker module files in memory, in five layouts, for tests to use as input. Each
 * writer sizes a zero-filled byte vector to end where its cells end, then fills in headers, order
 * or position list and cells at fixed offsets, and appends the sample data last. Bytes that no
 * step writes therefore stay zero and count as empty fields. The helpers share no state beyond the
 * vector passed to them and check no bounds, so the vector must have its size before they run.
 */
#include "tracker_writers.hpp"

#include <algorithm>

namespace zrvn::test {

namespace {

// Overwrites bytes in place and adds no terminator; whatever follows the text keeps its value,
// zero in a new file.
void put_text(Bytes& bytes, std::size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<long>(offset));
}

// An empty order gives 0, so the callers, which add one, still make one pattern. An order of 0, 3,
// 1 gives 3 and so four patterns.
int largest(const std::vector<int>& order) {
    int top = 0;
    for (const int entry : order) {
        top = std::max(top, entry);
    }
    return top;
}

// The song length is stored as given and need not match the number of entries. There is room for
// 128 entries before the four bytes at 1080.
void put_order(Bytes& file, const std::vector<int>& order, int song_length) {
    file[950] = static_cast<std::uint8_t>(song_length);
    for (std::size_t entry = 0; entry < order.size(); ++entry) {
        file[952 + entry] = static_cast<std::uint8_t>(order[entry]);
    }
}

// Sample data after the cells: each sample's bytes telling its number.
void append_samples(Bytes& file, std::size_t words) {
    // This has to run after everything that relies on the file ending with its cells. With 8
    // words, sample 1 adds sixteen bytes of 1, sample 2 sixteen of 2, and so on.
    for (std::size_t sample = 0; sample < 31; ++sample) {
        file.insert(file.end(), 2 * words, static_cast<std::uint8_t>(sample + 1));
    }
}

// 31 named MOD sample headers from `offset`, each `words` long at volume 64.
// A name of all 22 bytes is no UNIC Tracker header, whose names end with a
// small number.
void put_mod_headers(Bytes& file, std::size_t offset, unsigned words, bool full_names = false) {
    // The headers take 930 bytes: from offset 20 they end at 950, where the song length stands,
    // and from 22 at 952.
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = offset + 30 * sample;
        std::string name = "sample " + std::to_string(sample + 1);
        if (full_names) {
            name.resize(22, '.');
        }
        put_text(file, header, name);
        put_16(file, header + 22, words);
        file[header + 25] = 64;
        put_16(file, header + 28, 1);
    }
}

// UNIC's and IMS's 3-byte cells.
void put_three_byte_cells(Bytes& file, const std::vector<StoredCell>& cells) {
    for (const StoredCell& cell : cells) {
        const std::size_t at = 1084 + 768 * static_cast<std::size_t>(cell.pattern) +
                               12 * static_cast<std::size_t>(cell.row) +
                               3 * static_cast<std::size_t>(cell.channel);
        // The sample's bits 4 and 5 go above a note that must stay below 64, its low four bits
        // beside the command. Sample 17, note 5, command 3 gives 0x45, 0x13.
        file[at] = static_cast<std::uint8_t>(((cell.sample & 0x30) << 2) | cell.note);
        file[at + 1] = static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | cell.command);
        file[at + 2] = static_cast<std::uint8_t>(cell.parameter);
    }
}

// A track format's cells, after `tracks_at`.
void put_track_cells(Bytes& file, std::size_t tracks_at, const std::vector<StoredCell>& cells,
                     bool mod_cells) {
    // The cell's pattern field is the track number here, 256 bytes being 64 rows of 4; the channel
    // is ignored.
    for (const StoredCell& cell : cells) {
        const std::size_t at = tracks_at + 256 * static_cast<std::size_t>(cell.pattern) +
                               4 * static_cast<std::size_t>(cell.row);
        if (mod_cells) {
            // The period is split over two bytes and the sample number over the first and third.
            // Period 428 (0x1AC) with sample 17 and command 0 gives 0x11, 0xAC, 0x10.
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
                 const std::vector<StoredCell>& cells, const std::string& signature) {
    const auto patterns = static_cast<std::size_t>(largest(order)) + 1;
    Bytes file(1084 + 768 * patterns, 0);
    put_text(file, 0, "unic song");
    // Names of 20 bytes, then the finetune as a 16-bit number (0 here).
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = 20 + 30 * sample;
        put_text(file, header, "unic " + std::to_string(sample + 1));
        put_16(file, header + 22, kWrittenSampleWords);
        file[header + 25] = 64;
        put_16(file, header + 28, 1);
    }
    put_order(file, order, song_length);
    put_text(file, 1080, signature);
    put_three_byte_cells(file, cells);
    append_samples(file, kWrittenSampleWords);
    return file;
}

Bytes write_noiserunner(const std::vector<int>& order, int song_length,
                        const std::vector<StoredCell>& cells) {
    const auto patterns = static_cast<std::size_t>(largest(order)) + 1;
    Bytes file(1084 + 1024 * patterns, 0);
    // 16-byte headers: volume, address, length, loop address, loop length,
    // finetune; each sample after the one before, not looped.
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = 16 * sample;
        // Addresses count bytes from the start of the sample data: 0, 16, 32 and so on, matching
        // the order in which the data is appended.
        const auto address =
            static_cast<std::uint32_t>(2 * std::size_t{kWrittenSampleWords} * sample);
        put_16(file, header, 64);
        put_32(file, header + 2, address);
        put_16(file, header + 6, kWrittenSampleWords);
        put_32(file, header + 8, address);
        put_16(file, header + 12, 1);
    }
    put_order(file, order, song_length);
    put_text(file, 1080, "M.K.");
    // The empty cell: effect code 0x0C, none.
    for (std::size_t at = 1084; at < file.size(); at += 4) {
        file[at] = 0x0C;
    }
    // Commands 0 and 3 trade codes, since four times 3 is 0x0C; command 2 becomes 8. Sample 31
    // becomes 248, the largest number that fits the byte.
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
    append_samples(file, kWrittenSampleWords);
    return file;
}

Bytes write_images_music_system(const std::vector<int>& order, int song_length,
                                const std::vector<StoredCell>& cells) {
    const auto patterns = static_cast<std::size_t>(largest(order)) + 1;
    Bytes file(1084 + 768 * patterns, 0);
    put_text(file, 0, "ims song");
    put_mod_headers(file, 20, kWrittenSampleWords);
    put_order(file, order, song_length);
    // Taken before the samples are appended, so the size is the end of the pattern data: 1852 for
    // one pattern.
    put_32(file, 1080, static_cast<std::uint32_t>(file.size()));
    // The empty cell: note 63, none.
    for (std::size_t at = 1084; at < file.size(); at += 3) {
        // Filled before the placed cells, which then replace it; a placed note 0 is thus stored as
        // a real note.
        file[at] = 63;
    }
    put_three_byte_cells(file, cells);
    append_samples(file, kWrittenSampleWords);
    return file;
}

Bytes write_chiptracker(const std::vector<TrackedPosition>& positions, int tracks,
                        const std::vector<StoredCell>& cells, int waveforms) {
    const std::size_t tracks_at = 1984 + 64 * static_cast<std::size_t>(waveforms);
    Bytes file(tracks_at + 256 * static_cast<std::size_t>(tracks), 0);
    put_text(file, 0, "chip song");
    put_mod_headers(file, 22, kWrittenSampleWords);
    // Clears bytes 922 to 951, so it must follow the ordinary headers. With 3 waveforms, byte 1
    // holds 2, the number of the last one.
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
            // Track and transpose bytes alternate, eight per position: position 1, channel 2
            // starts at 970. A transpose of -1 is stored as 0xFF.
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
    append_samples(file, kWrittenSampleWords);
    return file;
}

Bytes write_ice_tracker(const std::vector<TrackedPosition>& positions, int tracks,
                        const std::vector<StoredCell>& cells, int finetune,
                        const std::string& magic) {
    Bytes file(1468 + 256 * static_cast<std::size_t>(tracks), 0);
    put_text(file, 0, "ice song");
    put_mod_headers(file, 20, kWrittenSampleWords, true);
    // Byte 24 of the first header, which starts at 20.
    file[44] = static_cast<std::uint8_t>(finetune);
    file[950] = static_cast<std::uint8_t>(positions.size());
    file[951] = static_cast<std::uint8_t>(tracks);
    for (std::size_t position = 0; position < positions.size(); ++position) {
        for (std::size_t channel = 0; channel < 4; ++channel) {
            // One byte per channel, as this layout stores no transposes. 128 positions would end
            // exactly at 1464, where the magic begins.
            file[952 + 4 * position + channel] =
                static_cast<std::uint8_t>(positions[position].tracks[channel]);
        }
    }
    put_text(file, 1464, magic);
    put_track_cells(file, 1468, cells, true);
    append_samples(file, kWrittenSampleWords);
    return file;
}

}  // namespace zrvn::test
