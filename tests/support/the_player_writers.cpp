// The Player 5.0a's, 6.0a's and 6.1a's writers. The file: the sample data's
// offset, the number of patterns, the number of samples (bit 7: delta
// samples), 6 bytes a sample (length, finetune, volume, loop start or
// 0xFFFF), four track offsets a pattern (from the tracks' start), the song
// (5.0a: twice each pattern) and 0xFF, the tracks, the sample data.
#include "the_player_writers.hpp"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

#include "texts/message_texts.hpp"

namespace zrvn::test {

namespace {

// A row's event as stored, and the rows it stands for.
struct Event {
    Bytes bytes;
    int rows;
};

bool is_empty(const ModCell& cell) {
    return cell.sample == 0 && cell.period == 0 && cell.command == 0 && cell.parameter == 0;
}

bool same(const ModCell& a, const ModCell& b) {
    return a.sample == b.sample && a.period == b.period && a.command == b.command &&
           a.parameter == b.parameter;
}

// A volume slide upward is stored as 0x100 less its speed.
unsigned stored_parameter(const ModCell& cell) {
    const bool slide = cell.command == 0x5 || cell.command == 0x6 || cell.command == 0xA;
    if (!slide || cell.parameter < 0x10) {
        return cell.parameter;
    }
    if ((cell.parameter & 0x0F) != 0) {
        throw std::invalid_argument("The Player stores a slide of one speed");
    }
    return 0x100 - (cell.parameter >> 4);
}

std::vector<ModCell> track_cells(const Bytes& mod, int pattern, int channel) {
    std::vector<ModCell> cells;
    for (std::size_t row = 0; row < 64; ++row) {
        const ModCell cell =
            mod_cell_at(mod, kModPatternData + kModPatternSize * static_cast<std::size_t>(pattern) +
                                 16 * row + 4 * static_cast<std::size_t>(channel));
        if (cell.command == 0x8 || cell.command == 0xB || cell.command == 0xD) {
            throw std::invalid_argument("no command 8, B or D in these fixtures");
        }
        cells.push_back(cell);
    }
    return cells;
}

// How the rows after `row` continue: empty ones, or the same cell again.
struct Continuation {
    int empty;
    int repeats;
};

Continuation continuation(const std::vector<ModCell>& cells, std::size_t row) {
    Continuation after{0, 0};
    for (std::size_t next = row + 1; next < cells.size() && is_empty(cells[next]); ++next) {
        ++after.empty;
    }
    for (std::size_t next = row + 1;
         !is_empty(cells[row]) && next < cells.size() && same(cells[next], cells[row]); ++next) {
        ++after.repeats;
    }
    return after;
}

// 5.0a and 6.0a: three bytes (the note index twice, the sample's bit 4 in
// bit 0; its low half and the command; the parameter), or the first byte
// 0xFF less that and a count: the empty rows after it, or 0x100 less the
// repeats.
std::vector<Event> wide_events(const std::vector<ModCell>& cells, bool compress) {
    std::vector<Event> events;
    for (std::size_t row = 0; row < cells.size();) {
        const ModCell& cell = cells[row];
        const unsigned first = 2U * note_index(cell.period) | ((cell.sample >> 4) & 1U);
        Event event{{static_cast<std::uint8_t>(first),
                     static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | cell.command),
                     static_cast<std::uint8_t>(stored_parameter(cell))},
                    1};
        const Continuation after = continuation(cells, row);
        if (compress && (after.repeats != 0 || after.empty != 0)) {
            event.bytes[0] = static_cast<std::uint8_t>(0xFF - first);
            if (after.repeats != 0) {
                const int repeats = std::min(after.repeats, 128);
                event.bytes.push_back(static_cast<std::uint8_t>(0x100 - repeats));
                event.rows += repeats;
            } else {
                event.bytes.push_back(static_cast<std::uint8_t>(after.empty));
                event.rows += after.empty;
            }
        }
        row += static_cast<std::size_t>(event.rows);
        events.push_back(event);
    }
    return events;
}

// 6.1a: 0x7F an empty row, 0xFF and n n + 1 of them; 0x70 | the note's
// high bits and (its low three bits, the sample) for a cell without a
// command; 0x60 | the command and the parameter for one without a note
// or sample; else the three bytes of 5.0a. Bit 7 of the first byte adds
// a count: the empty rows after, or 0x80 + the repeats.
std::vector<Event> narrow_events(const std::vector<ModCell>& cells, bool compress) {
    std::vector<Event> events;
    for (std::size_t row = 0; row < cells.size();) {
        const ModCell& cell = cells[row];
        const Continuation after = continuation(cells, row);
        if (is_empty(cell)) {
            const int rows = compress ? 1 + after.empty : 1;
            events.push_back(rows == 1 ? Event{{0x7F}, 1}
                                       : Event{{0xFF, static_cast<std::uint8_t>(rows - 1)}, rows});
            row += static_cast<std::size_t>(rows);
            continue;
        }
        const unsigned note = note_index(cell.period);
        const unsigned parameter = stored_parameter(cell);
        Event event{{}, 1};
        if (cell.command == 0 && cell.parameter == 0) {
            event.bytes = {static_cast<std::uint8_t>(0x70 | (note >> 3)),
                           static_cast<std::uint8_t>(((note & 7) << 5) | cell.sample)};
        } else if (note == 0 && cell.sample == 0) {
            event.bytes = {static_cast<std::uint8_t>(0x60 | cell.command),
                           static_cast<std::uint8_t>(parameter)};
        } else {
            event.bytes = {static_cast<std::uint8_t>(2 * note | ((cell.sample >> 4) & 1)),
                           static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | cell.command),
                           static_cast<std::uint8_t>(parameter)};
        }
        // libxmp converts a repeated row's slide again on each repeat: such
        // a row is not repeated.
        const bool converted_again =
            event.bytes.size() == 3 && parameter > 0x7F &&
            (cell.command == 0x5 || cell.command == 0x6 || cell.command == 0xA);
        const int repeats = converted_again ? 0 : std::min(after.repeats, 0x7F);
        if (compress && (repeats != 0 || after.empty != 0)) {
            event.bytes[0] |= 0x80;
            const int count = repeats != 0 ? repeats : after.empty;
            event.bytes.push_back(static_cast<std::uint8_t>(repeats != 0 ? 0x80 + count : count));
            event.rows += count;
        }
        row += static_cast<std::size_t>(event.rows);
        events.push_back(event);
    }
    return events;
}

// The tracks as written so far, and each event written whole (not a
// reference): a later track refers back to a run of them.
class TrackData {
public:
    TrackData(ThePlayerRelease release, bool compress) : release_(release), compress_(compress) {}

    void append(const std::vector<Event>& events) {
        for (std::size_t at = 0; at < events.size();) {
            const std::size_t run = compress_ ? refer(events, at) : 0;
            if (run != 0) {
                at += run;
                continue;
            }
            written_.push_back({bytes_.size(), events[at].bytes});
            bytes_.insert(bytes_.end(), events[at].bytes.begin(), events[at].bytes.end());
            ++at;
        }
    }

    [[nodiscard]] const Bytes& bytes() const { return bytes_; }

private:
    struct Written {
        std::size_t offset;
        Bytes bytes;
    };

    // The longest run of events from `at` written before in a row, as a
    // reference where it saves bytes; the events it stands for, 0 for none.
    std::size_t refer(const std::vector<Event>& events, std::size_t at) {
        const std::size_t most = release_ == ThePlayerRelease::k61a ? 64 : 256;
        std::size_t best = 0;
        std::size_t best_from = 0;
        for (std::size_t from = 0; from < written_.size(); ++from) {
            std::size_t run = 0;
            while (run < most && at + run < events.size() && from + run < written_.size() &&
                   written_[from + run].bytes == events[at + run].bytes &&
                   (run == 0 ||
                    written_[from + run].offset ==
                        written_[from + run - 1].offset + written_[from + run - 1].bytes.size())) {
                ++run;
            }
            if (run > best) {
                best = run;
                best_from = from;
            }
        }
        std::size_t saved = 0;
        for (std::size_t event = 0; event < best; ++event) {
            saved += events[at + event].bytes.size();
        }
        if (best < 2 || saved <= 4) {
            return 0;
        }
        const std::size_t source = written_[best_from].offset;
        const auto lines = static_cast<std::uint8_t>(best - 1);
        if (release_ != ThePlayerRelease::k61a) {
            const std::size_t back = bytes_.size() + 4 - source;
            bytes_.insert(bytes_.end(), {0x80, lines, static_cast<std::uint8_t>(back >> 8),
                                         static_cast<std::uint8_t>(back)});
        } else if (bytes_.size() + 3 - source <= 0xFF) {
            bytes_.insert(bytes_.end(), {0xFF, static_cast<std::uint8_t>(0x40 | lines),
                                         static_cast<std::uint8_t>(bytes_.size() + 3 - source)});
        } else {
            const std::size_t back = bytes_.size() + 4 - source;
            bytes_.insert(bytes_.end(),
                          {0xFF, static_cast<std::uint8_t>(0xC0 | lines),
                           static_cast<std::uint8_t>(back >> 8), static_cast<std::uint8_t>(back)});
        }
        return best;
    }

    ThePlayerRelease release_;
    bool compress_;
    Bytes bytes_;
    std::vector<Written> written_;
};

// The differences the depackers add up: 5.0a and 6.0a subtract each from
// the byte before; libxmp's 6.1a from a sum that starts at 0 after the
// first byte.
Bytes delta_coded(const Bytes& data, ThePlayerRelease release) {
    Bytes coded = data;
    for (std::size_t at = 1; at < data.size(); ++at) {
        const unsigned before = at == 1 && release == ThePlayerRelease::k61a ? 0 : data[at - 1];
        coded[at] = static_cast<std::uint8_t>(before - data[at]);
    }
    return coded;
}

// The samples' records and data. A sample the same as the one whose data
// was stored last is stored as a reference to it: libxmp places the next
// sample's data after the model's.
void append_samples(const Bytes& mod, ThePlayerRelease release, ThePlayerOptions options,
                    std::size_t samples, Bytes& records, Bytes& data) {
    const Bytes all = sample_data_of(mod);
    std::size_t offset = 0;
    std::size_t last_stored = 0;
    Bytes last_raw;
    for (std::size_t sample = 0; sample < samples; ++sample) {
        const std::size_t header = 20 + 30 * sample;
        const unsigned length = (mod[header + 22] << 8U) | mod[header + 23];
        const unsigned loop_start = (mod[header + 26] << 8U) | mod[header + 27];
        const unsigned loop_length = (mod[header + 28] << 8U) | mod[header + 29];
        if (length == 0 || length > 0x8000 ||
            (loop_length > 1 && loop_start + loop_length != length) ||
            (loop_length <= 1 && loop_start != 0)) {
            throw std::invalid_argument("no sample The Player stores");
        }
        const Bytes bytes(all.begin() + static_cast<long>(offset),
                          all.begin() + static_cast<long>(offset + std::size_t{2} * length));
        offset += std::size_t{2} * length;
        const bool shared = options.compress && sample != 0 && bytes == last_raw;
        append_16(records, shared ? 0xFFFF - static_cast<unsigned>(last_stored) : length);
        records.push_back(mod[header + 24]);
        records.push_back(mod[header + 25]);
        append_16(records, loop_length > 1 ? loop_start : 0xFFFF);
        if (shared) {
            continue;
        }
        last_stored = sample;
        last_raw = bytes;
        const Bytes stored = options.delta ? delta_coded(bytes, release) : bytes;
        data.insert(data.end(), stored.begin(), stored.end());
    }
}

Bytes pack_the_player50a(const Bytes& mod) {
    return pack_the_player(mod, ThePlayerRelease::k50a);
}

Bytes pack_the_player60a(const Bytes& mod) {
    return pack_the_player(mod, ThePlayerRelease::k60a);
}

Bytes pack_the_player61a(const Bytes& mod) {
    return pack_the_player(mod, ThePlayerRelease::k61a);
}

}  // namespace

Bytes pack_the_player(const Bytes& mod, ThePlayerRelease release, ThePlayerOptions options) {
    const int patterns = highest_named(mod) + 1;
    std::size_t samples = 0;
    for (std::size_t sample = 0; sample < 31; ++sample) {
        if (mod[20 + 30 * sample + 22] != 0 || mod[20 + 30 * sample + 23] != 0) {
            samples = sample + 1;
        }
    }
    Bytes records;
    Bytes sample_data;
    append_samples(mod, release, options, samples, records, sample_data);
    Bytes song;
    for (std::size_t position = 0; position < mod[950]; ++position) {
        const unsigned pattern = mod[952 + position];
        song.push_back(
            static_cast<std::uint8_t>(release == ThePlayerRelease::k50a ? 2 * pattern : pattern));
    }
    song.push_back(0xFF);
    TrackData tracks(release, options.compress);
    Bytes offsets;
    std::vector<std::pair<std::vector<ModCell>, std::size_t>> stored;
    for (int pattern = 0; pattern < patterns; ++pattern) {
        for (int channel = 0; channel < 4; ++channel) {
            const std::vector<ModCell> cells = track_cells(mod, pattern, channel);
            const auto earlier = std::find_if(stored.begin(), stored.end(), [&](const auto& track) {
                return std::equal(cells.begin(), cells.end(), track.first.begin(), same);
            });
            if (options.compress && earlier != stored.end()) {
                append_16(offsets, static_cast<unsigned>(earlier->second));
                continue;
            }
            stored.emplace_back(cells, tracks.bytes().size());
            append_16(offsets, static_cast<unsigned>(tracks.bytes().size()));
            tracks.append(release == ThePlayerRelease::k61a ? narrow_events(cells, options.compress)
                                                            : wide_events(cells, options.compress));
        }
    }
    Bytes packed;
    const std::size_t sample_data_at =
        4 + records.size() + offsets.size() + song.size() + tracks.bytes().size();
    if (sample_data_at > 0xFFFF) {
        throw std::invalid_argument("more tracks than The Player's offsets reach");
    }
    append_16(packed, static_cast<unsigned>(sample_data_at));
    packed.push_back(static_cast<std::uint8_t>(patterns));
    packed.push_back(static_cast<std::uint8_t>(samples | (options.delta ? 0x80 : 0)));
    const Bytes& track_data = tracks.bytes();
    for (const Bytes* part : std::initializer_list<const Bytes*>{&records, &offsets, &song,
                                                                 &track_data, &sample_data}) {
        packed.insert(packed.end(), part->begin(), part->end());
    }
    return packed;
}

std::vector<PackedFormat> the_player_formats() {
    return {
        {"ThePlayer50a", pack_the_player50a, kIsThePlayer50a, "The Player 5.0a"},
        {"ThePlayer60a", pack_the_player60a, kIsThePlayer60a, "The Player 6.0a"},
        {"ThePlayer61a", pack_the_player61a, kIsThePlayer61a, "The Player 6.1a"},
    };
}

}  // namespace zrvn::test
