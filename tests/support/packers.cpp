/*
 * Packs bytes into PowerPacker, XPK SQSH and MMCMP files in memory, and builds a module whose
 * stretches call for many different codes. The two match-based packers ask MatchFinder for earlier
 * places with the same bytes, while MMCMP codes single values at changing widths. All three write
 * fields into a BitList in the order a decoder reads them, then turn that into bytes and add
 * headers and checks. Two further functions frame a hand-written string of bits instead. An
 * optional PackerCodes collects the names of the codes used, and the packed bytes do not depend on
 * it.
 */
#include "packers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "unpack/mmcmp_codes.hpp"

namespace zrvn::test {

namespace {

// Null turns the record off, so callers can hand their `codes` on without a test of their own.
void note(PackerCodes* codes, const std::string& code) {
    if (codes != nullptr) {
        codes->insert(code);
    }
}

// Bits in the order a decoder reads them.
class BitList {
public:
    // A field of `count` bits, its highest bit first.
    void put_high_first(unsigned value, unsigned count) {
        // The loop tests `bit` before lowering it, so a `count` of 0 writes nothing. Bits of
        // `value` above `count` are dropped: 6 in 3 bits goes in as 1, 1, 0.
        for (unsigned bit = count; bit-- > 0;) {
            bits_.push_back(((value >> bit) & 1U) != 0);
        }
    }
    // A field of `count` bits, its lowest bit first.
    void put_low_first(unsigned value, unsigned count) {
        // The same 6 in 3 bits goes in as 0, 1, 1 here.
        for (unsigned bit = 0; bit < count; ++bit) {
            bits_.push_back(((value >> bit) & 1U) != 0);
        }
    }
    [[nodiscard]] const std::vector<bool>& bits() const { return bits_; }

    // The bits packed into bytes, each from its highest bit down (or up).
    [[nodiscard]] Bytes bytes(bool high_first) const {
        // The length is rounded up and starts as zeros, so the unused bits of the last byte stay
        // 0. The bits 1, 0, 1 become 0xA0 from the highest bit down and 0x05 from the lowest up.
        Bytes bytes((bits_.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < bits_.size(); ++i) {
            if (bits_[i]) {
                const unsigned bit = high_first ? 7 - i % 8 : i % 8;
                bytes[i / 8] = static_cast<std::uint8_t>(bytes[i / 8] | (1U << bit));
            }
        }
        return bytes;
    }

private:
    std::vector<bool> bits_;
};

// Only the low 16 bits of `value` are kept, here and in append_16_little(), so a size above 65535
// does not survive.
void append_16_big(Bytes& bytes, unsigned value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

void append_32_big(Bytes& bytes, std::uint32_t value) {
    append_16_big(bytes, value >> 16);
    append_16_big(bytes, value & 0xFFFF);
}

void append_16_little(Bytes& bytes, unsigned value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append_32_little(Bytes& bytes, std::uint32_t value) {
    append_16_little(bytes, value & 0xFFFF);
    append_16_little(bytes, value >> 16);
}

// Overwrites 4 bytes that must already be there, and at() throws where they are not. It fills in
// offsets that are known only after the room for them was written.
void put_32_little(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(offset + static_cast<std::size_t>(i)) =
            static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Earlier positions of every 3 bytes, the latest last: where a match may
// start.
class MatchFinder {
public:
    // Keeps a reference, not a copy: the bytes must outlive the finder and stay unchanged while it
    // is in use.
    explicit MatchFinder(const Bytes& bytes) : bytes_(bytes) {}

    // A position with fewer than 3 bytes from it to the end has no key and is passed over, so
    // callers may add any position they have coded.
    void add(long position) {
        if (position >= 0 && static_cast<std::size_t>(position) + 3 <= bytes_.size()) {
            chains_[key(position)].push_back(position);
        }
    }

    // Null means no earlier place, either because the position is out of range or because its 3
    // bytes have not been added yet. Positions are signed since the backward search asks for `top
    // - 2`, which is negative near the start.
    [[nodiscard]] const std::vector<long>* candidates(long position) const {
        if (position < 0 || static_cast<std::size_t>(position) + 3 > bytes_.size()) {
            return nullptr;
        }
        const auto found = chains_.find(key(position));
        return found == chains_.end() ? nullptr : &found->second;
    }

private:
    // The 3 bytes fill 24 bits with nothing lost, so equal keys mean equal bytes, and a candidate
    // is a true match of at least 3.
    [[nodiscard]] std::uint32_t key(long position) const {
        const auto at = static_cast<std::size_t>(position);
        return (std::uint32_t{bytes_[at]} << 16) | (std::uint32_t{bytes_[at + 1]} << 8) |
               bytes_[at + 2];
    }

    const Bytes& bytes_;
    std::unordered_map<std::uint32_t, std::vector<long>> chains_;
};

// PowerPacker ------------------------------------------------------------------

constexpr std::uint8_t kPowerPackerTables[][4] = {
    {9, 9, 9, 9}, {9, 10, 10, 10}, {9, 10, 11, 11}, {9, 10, 12, 12}, {9, 10, 12, 13}};

// A length below 2 stands for no usable match.
struct BackwardMatch {
    long length = 0;
    long distance = 0;
};

// The module is written backwards: a match at `top` copies bytes from
// `distance` above, already written. Keys are taken at the match's lowest
// byte, which the finder keeps by position.
BackwardMatch find_backward_match(const Bytes& module, long top, const std::uint8_t* table,
                                  const MatchFinder& finder) {
    BackwardMatch best;
    const long size = static_cast<long>(module.size());
    // The copy may overlap itself: once `length` reaches `distance`, the source bytes are ones
    // this match has just written. A run of equal bytes is thus one long match at distance 1. The
    // caller must make sure that `top + distance` lies inside the module.
    const auto length_at = [&](long distance) {
        long length = 0;
        while (top - length >= 0 && module[static_cast<std::size_t>(top - length)] ==
                                        module[static_cast<std::size_t>(top - length + distance)]) {
            ++length;
        }
        return length;
    };
    // The table gives the offset bits for lengths 2, 3, 4 and 5 or more. Offsets are stored as the
    // distance less 1, so 9 bits reach 512 inclusive. With {9, 10, 12, 13}, a match of 3 bytes
    // reaches 1024 and one of 4 reaches 4096.
    const auto encodable = [&](long length, long distance) {
        if (length >= 5) {
            return distance <= (1L << table[3]);
        }
        return length >= 2 && distance <= (1L << table[length - 2]);
    };
    // Short distances by trying them all: the short kinds need them.
    for (long distance = 1; distance <= 16 && top + distance < size; ++distance) {
        // Only a strictly longer match replaces the best, so of equal lengths the nearest stays.
        // Matches of just 2 bytes are found in this loop alone, as the finder's keys take 3.
        const long length = std::min(length_at(distance), top + 1);
        if (length > best.length && encodable(length, distance)) {
            best = {length, distance};
        }
    }
    // Longer ones through the 3 bytes at the match's top.
    if (const std::vector<long>* candidates = finder.candidates(top - 2)) {
        int tried = 0;
        // The walk goes from the latest position back, which is the nearest first, and stops after
        // 48 to bound the time spent on common keys.
        for (auto it = candidates->rbegin(); it != candidates->rend() && tried < 48;
             ++it, ++tried) {
            // Both positions are the lowest of their 3 bytes, so their difference is the distance
            // between the tops as well.
            const long distance = *it - (top - 2);
            if (distance <= 0 || top + distance >= size || distance > (1L << table[3])) {
                continue;
            }
            long length = std::min(length_at(distance), top + 1);
            // A length its distance is too far for is cut until it can be coded. At distance 5000
            // with {9, 10, 12, 13}, a match of 4 falls through 3 and 2 to 1, since shorter kinds
            // reach no farther. A length of 1 can still come back as the best, which is why the
            // caller tests for 2.
            while (length >= 2 && !encodable(length, distance)) {
                length = length > 5 ? 4 : length - 1;
            }
            if (length > best.length) {
                best = {length, distance};
            }
        }
    }
    return best;
}

// A field of all ones means that another follows, so a count that is an exact multiple ends in a
// zero field. In 2-bit fields, 2 is 10, 3 is 11 00 and 7 is 11 11 01.
void put_count(BitList& bits, long count, unsigned width) {
    const long all_ones = (1L << width) - 1;
    for (; count >= all_ones; count -= all_ones) {
        bits.put_high_first(static_cast<unsigned>(all_ones), width);
    }
    bits.put_high_first(static_cast<unsigned>(count), width);
}

// A clear bit opens a literal run. Its length is stored less 1, so `pending` must not be empty.
// Four literals store 3, the first count to need a second field, hence the two names noted. The
// bytes go out in the order they were taken, from the top down.
void put_literals(BitList& bits, std::vector<std::uint8_t>& pending, PackerCodes* codes) {
    bits.put_high_first(0, 1);
    put_count(bits, static_cast<long>(pending.size()) - 1, 2);
    note(codes, pending.size() >= 4 ? "literal run of 4 or more" : "literal run below 4");
    for (const std::uint8_t byte : pending) {
        bits.put_high_first(byte, 8);
    }
    pending.clear();
}

// Writes no bit to say that a match comes: a match follows a literal run directly, and without a
// run the caller has written the set bit. The match must be one that find_backward_match() found
// encodable.
void put_match(BitList& bits, const BackwardMatch& match, const std::uint8_t* table,
               PackerCodes* codes) {
    const auto offset = static_cast<unsigned>(match.distance - 1);
    if (match.length < 5) {
        const auto kind = static_cast<unsigned>(match.length - 2);
        bits.put_high_first(kind, 2);
        bits.put_high_first(offset, table[kind]);
        note(codes, "match of kind " + std::to_string(kind));
        return;
    }
    // Matches of 5 or more have a choice of two offset widths, told apart by one bit: 7 bits up to
    // distance 128, the table's last width beyond.
    const bool wide = match.distance > 128;
    bits.put_high_first(3, 2);
    bits.put_high_first(wide ? 1 : 0, 1);
    bits.put_high_first(offset, wide ? table[3] : 7);
    // Length 12 stores 7, which is all ones in 3 bits and so takes a second field. That is the
    // boundary between the two names noted below.
    put_count(bits, match.length - 5, 3);
    note(codes, wide ? "long match, wide offset" : "long match, 7-bit offset");
    note(codes, match.length >= 12 ? "long match of 12 or more" : "long match below 12");
}

// Declared ahead because two functions outside the unnamed namespace call it before its
// definition. The unnamed namespace reopened below is the same one.
Bytes frame_powerpacker(const BitList& bits, const std::uint8_t* table, std::size_t size);

}  // namespace

// Greedy: at each top it takes the longest match found, or else puts the byte aside as a literal.
// `table_index` must be 0 to 4. An empty module skips the loop and gives a stream of one set bit.
Bytes pack_powerpacker(const Bytes& module, int table_index, PackerCodes* codes) {
    const std::uint8_t* table = kPowerPackerTables[table_index];
    note(codes, "table " + std::to_string(table_index));
    BitList bits;
    std::vector<std::uint8_t> pending;
    MatchFinder finder(module);
    long top = static_cast<long>(module.size()) - 1;
    // Positions are added from the top down, so the latest in a chain is the lowest, the one
    // nearest to the bytes still to come.
    const auto consumed = [&](long from, long count) {
        for (long position = from; position > from - count; --position) {
            finder.add(position);
        }
    };
    while (top >= 0) {
        const BackwardMatch match = find_backward_match(module, top, table, finder);
        if (match.length >= 2) {
            // A match is preceded either by the literals waiting or by a set bit that says there
            // are none. Waiting literals must go out first, as they lie above the match.
            if (pending.empty()) {
                bits.put_high_first(1, 1);
            } else {
                put_literals(bits, pending, codes);
            }
            put_match(bits, match, table, codes);
            consumed(top, match.length);
            top -= match.length;
            continue;
        }
        pending.push_back(module[static_cast<std::size_t>(top)]);
        consumed(top, 1);
        --top;
    }
    if (pending.empty()) {
        bits.put_high_first(1, 1);  // after a last match, a set bit
        note(codes, "ends on a match");
    } else {
        put_literals(bits, pending, codes);
        note(codes, "ends on a literal run");
    }
    return frame_powerpacker(bits, table, module.size());
}

namespace {

// Characters other than 0 and 1 are skipped, so a test can space its fields: "0 10" gives three
// bits.
BitList bits_of(const std::string& text) {
    BitList bits;
    for (const char c : text) {
        if (c == '0' || c == '1') {
            bits.put_high_first(c == '1' ? 1 : 0, 1);
        }
    }
    return bits;
}

}  // namespace

// `size` goes into the trailer as given and is not compared with what the bits unpack to, so a
// test can make the two disagree. Offsets are read with the first table, 9 bits for each kind.
Bytes powerpacker_of_bits(const std::string& bits, std::size_t size) {
    return frame_powerpacker(bits_of(bits), kPowerPackerTables[0], size);
}

namespace {

Bytes frame_powerpacker(const BitList& bits, const std::uint8_t* table, std::size_t size) {
    // Whole longwords: the first bits read are skipped to fill them.
    const std::size_t used = bits.bits().size();
    // The outer remainder keeps the skip at 0 when the bits already fill whole longwords. With 70
    // bits, 6 are left over, 26 are skipped, and the stream takes 96 bits or 12 bytes.
    const auto skip = static_cast<unsigned>((32 - used % 32) % 32);
    BitList framed;
    framed.put_high_first(0, skip);
    for (const bool bit : bits.bits()) {
        framed.put_high_first(bit ? 1 : 0, 1);
    }
    // Read backwards from the end, each byte from its lowest bit up.
    const Bytes forwards = framed.bytes(false);
    Bytes file = {'P', 'P', '2', '0'};
    file.insert(file.end(), table, table + 4);
    // Reversing the bytes puts the first bit to be read into the lowest bit of the last stream
    // byte, just before the trailer.
    file.insert(file.end(), forwards.rbegin(), forwards.rend());
    // The size takes 24 bits, and the skip count fills the fourth byte of the trailer.
    file.push_back(static_cast<std::uint8_t>(size >> 16));
    file.push_back(static_cast<std::uint8_t>(size >> 8));
    file.push_back(static_cast<std::uint8_t>(size));
    file.push_back(static_cast<std::uint8_t>(skip));
    return file;
}

}  // namespace

// XPK SQSH ---------------------------------------------------------------------

namespace {

// The row is the present width less 2, the column the code less 1, and the entry the width to
// change to. The first column is the present width itself. Each row holds the widths 2 to 8 once,
// so a search for one of them ends inside the row.
constexpr std::uint8_t kSquashWidths[7][7] = {
    {2, 3, 4, 5, 6, 7, 8}, {3, 2, 4, 5, 6, 7, 8}, {4, 3, 5, 2, 6, 7, 8}, {5, 4, 6, 2, 3, 7, 8},
    {6, 5, 7, 2, 3, 4, 8}, {7, 6, 8, 2, 3, 4, 5}, {8, 7, 6, 2, 3, 4, 5}};

// The difference is the earlier byte less the new one, wrapped into -128 to 127: from 0x10 to 0x12
// is -2, and from 0x02 to 0xFE is 4.
int signed_delta(unsigned current, unsigned byte) {
    const int delta = static_cast<int>((current - byte) & 0xFF);
    return delta >= 128 ? delta - 256 : delta;
}

// The two's complement range of `width` bits: 3 bits hold -4 to 3. At width 8 any signed_delta()
// fits.
bool fits(int delta, unsigned width) {
    const int half = 1 << (width - 1);
    return delta >= -half && delta < half;
}

// The state the decoder keeps, kept alike.
struct SquashState {
    // Goes up by 1 with a literal run, to 31 at most, and down with copies of 3 bytes or more.
    // Below 8, literals are single bytes with no width code.
    unsigned runs = 0;
    // Goes up by 8 with a run narrower than 8 bits and loses an eighth after each run or copy.
    // Three narrow runs from 0 leave 7, 14 and 20, and from 20 on an 8-bit run holds two bytes.
    unsigned spread = 0;
    // The width of the last literal run. It is 0 only until the first run, and widths are coded
    // only after at least 8 runs, so the table row taken from it is in range.
    unsigned width = 0;
    // The last byte written, which the next delta is taken from.
    unsigned current = 0;
};

// Runs narrower than 8 bits hold 5 bytes. The count depends on the spread as it stood before the
// run, so it must be taken before the spread is raised.
unsigned run_count(unsigned width, unsigned spread) {
    if (width != 8) {
        return 5;
    }
    return spread < 20 ? 1 : 2;
}

// The narrowest width whose run's deltas all fit, from `position`.
unsigned narrowest_width(const Bytes& chunk, std::size_t position, const SquashState& state) {
    for (unsigned width = 2; width <= 8; ++width) {
        // A run at the chunk's end need only fit the bytes that are left.
        const std::size_t count =
            std::min<std::size_t>(run_count(width, state.spread), chunk.size() - position);
        unsigned current = state.current;
        bool all = true;
        for (std::size_t i = 0; i < count && all; ++i) {
            // Deltas chain from byte to byte. After 10, the bytes 10, 11, 13, 12, 12 give 0, -1,
            // -2, 1, 0, which fit 2 bits.
            all = fits(signed_delta(current, chunk[position + i]), width);
            current = chunk[position + i];
        }
        if (all) {
            return width;
        }
    }
    return 8;
}

// A set bit keeps the width and 01 opens a change, which leaves 00 free for put_copy(). From width
// 5 to 3, the row {5, 4, 6, 2, 3, 7, 8} has 3 in fifth place, so code 5 goes out as 0111 01.
void put_width(BitList& bits, const SquashState& state, unsigned width, PackerCodes* codes) {
    if (width == state.width) {
        bits.put_high_first(1, 1);
        note(codes, "same width");
        return;
    }
    const std::uint8_t* row = kSquashWidths[state.width - 2];
    // Starts at 2 because the first entry is the present width, which the single bit has already
    // dealt with.
    unsigned code = 2;
    while (row[code - 1] != width) {
        ++code;
    }
    if (code == 2) {
        bits.put_high_first(0b010, 3);
    } else if (code == 3) {
        bits.put_high_first(0b0110, 4);
    } else {
        bits.put_high_first(0b0111, 4);
        bits.put_high_first(code - 4, 2);
    }
    note(codes, "width code " + std::to_string(code));
}

void put_literal_run(BitList& bits, SquashState& state, const Bytes& chunk, std::size_t& position,
                     PackerCodes* codes) {
    unsigned width = 8;
    unsigned count = 1;
    if (state.runs < 8) {
        bits.put_high_first(0, 1);
    } else {
        width = narrowest_width(chunk, position, state);
        put_width(bits, state, width, codes);
        count = run_count(width, state.spread);
        // An 8-bit run leaves a spread below 20 alone, and raises it only once it is 20 or more.
        if (width != 8 || state.spread >= 20) {
            state.spread += 8;
        }
    }
    note(codes, "width " + std::to_string(width));
    const std::size_t end = std::min<std::size_t>(position + count, chunk.size());
    if (end - position < count) {
        note(codes, "run cut at the chunk's end");
    }
    for (; position < end; ++position) {
        const int delta = signed_delta(state.current, chunk[position]);
        // The mask keeps the low bits of the two's complement, so -2 at width 3 goes out as 110.
        bits.put_high_first(static_cast<unsigned>(delta) & ((1U << width) - 1), width);
        state.current = chunk[position];
    }
    state.runs = std::min(state.runs + 1, 31U);
    state.width = width;
}

// Takes lengths of 2 to 47 and distances of 1 to 20736, the ranges the fields below can hold.
// `position` is moved past the copy.
void put_copy(BitList& bits, SquashState& state, const Bytes& chunk, std::size_t& position,
              std::size_t length, std::size_t distance, PackerCodes* codes) {
    // A copy is "1" before widths are coded, "00" after.
    if (state.runs < 8) {
        bits.put_high_first(1, 1);
    } else {
        bits.put_high_first(0, 2);
    }
    // The prefix grows with the length, and what follows is the length less the lowest of its
    // class. A copy of 20 is 1111, then 4 in 5 bits.
    if (length < 4) {
        bits.put_high_first(0, 1);
        bits.put_high_first(static_cast<unsigned>(length - 2), 1);
    } else if (length < 6) {
        bits.put_high_first(0b10, 2);
        bits.put_high_first(static_cast<unsigned>(length - 4), 1);
    } else if (length < 8) {
        bits.put_high_first(0b110, 3);
        bits.put_high_first(static_cast<unsigned>(length - 6), 1);
    } else if (length < 16) {
        bits.put_high_first(0b1110, 4);
        bits.put_high_first(static_cast<unsigned>(length - 8), 3);
    } else {
        bits.put_high_first(0b1111, 4);
        bits.put_high_first(static_cast<unsigned>(length - 16), 5);
    }
    note(codes, "copy of " + std::string(length < 4    ? "2-3"
                                         : length < 6  ? "4-5"
                                         : length < 8  ? "6-7"
                                         : length < 16 ? "8-15"
                                                       : "16-47"));
    // Copies pull the run counter down, by 2 from length 4 on and by 1 at length 3, stopping at 0.
    // That can take it below 8 again, back to single literals without widths. The opening bits
    // above therefore have to be chosen before this step.
    const unsigned back = length > 3 ? 2 : length == 3 ? 1 : 0;
    state.runs -= std::min(state.runs, back);
    if (distance <= 256) {
        bits.put_high_first(0b00, 2);
        bits.put_high_first(static_cast<unsigned>(distance - 1), 8);
        note(codes, "distance up to 256");
    } else if (distance <= 4352) {
        // Each class starts where the one before ends: 12 bits cover 257 to 4352 and 14 bits cover
        // 4353 to 20736. Distance 300 is a set bit, then 43.
        bits.put_high_first(1, 1);
        bits.put_high_first(static_cast<unsigned>(distance - 257), 12);
        note(codes, "distance up to 4352");
    } else {
        bits.put_high_first(0b01, 2);
        bits.put_high_first(static_cast<unsigned>(distance - 4353), 14);
        note(codes, "distance up to 20736");
    }
    position += length;
    // A literal after the copy takes its delta from the last byte copied.
    state.current = chunk[position - 1];
}

Bytes squash(const Bytes& chunk, PackerCodes* codes) {
    BitList bits;
    SquashState state;
    // The first byte travels outside the bit stream and is the base of the first delta, so the
    // chunk must not be empty.
    state.current = chunk[0];
    MatchFinder finder(chunk);
    std::size_t position = 1;
    finder.add(0);
    while (position < chunk.size()) {
        std::size_t best_length = 0;
        std::size_t best_distance = 0;
        if (const std::vector<long>* candidates = finder.candidates(static_cast<long>(position))) {
            int tried = 0;
            for (auto it = candidates->rbegin(); it != candidates->rend() && tried < 48;
                 ++it, ++tried) {
                const std::size_t distance = position - static_cast<std::size_t>(*it);
                if (distance > 20736) {
                    // Candidates come nearest first, so once one is too far the rest are farther
                    // still.
                    break;
                }
                std::size_t length = 0;
                while (length < 47 && position + length < chunk.size() &&
                       chunk[position + length] == chunk[position + length - distance]) {
                    ++length;
                }
                if (length > best_length) {
                    best_length = length;
                    best_distance = distance;
                }
            }
        }
        const std::size_t from = position;
        // The finder's keys take 3 bytes, so a copy of 2 is not chosen here; only hand-written
        // bits can hold one.
        if (best_length >= 3) {
            put_copy(bits, state, chunk, position, best_length, best_distance, codes);
        } else {
            put_literal_run(bits, state, chunk, position, codes);
        }
        // The decay follows both runs and copies, after the spread has been used and raised.
        state.spread -= state.spread >> 3;
        // Positions inside a run or copy are added too, so that a later match can start in the
        // middle of one.
        for (std::size_t at = from; at < position; ++at) {
            finder.add(static_cast<long>(at));
        }
    }
    Bytes data;
    // The unpacked length has 16 bits, which limits a chunk to 65535 bytes.
    append_16_big(data, static_cast<unsigned>(chunk.size()));
    data.push_back(chunk[0]);
    const Bytes stream = bits.bytes(true);
    data.insert(data.end(), stream.begin(), stream.end());
    return data;
}

// An odd last byte counts as the high half of a word: 12 34 56 gives 0x1234 ^ 0x5600 = 0x4434.
unsigned xor_words(const Bytes& data) {
    unsigned check = 0;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        check ^= (unsigned{data[i]} << 8) | data[i + 1];
    }
    if (data.size() % 2 != 0) {
        check ^= unsigned{data.back()} << 8;
    }
    return check;
}

void append_chunk(Bytes& file, std::uint8_t type, const Bytes& data, std::size_t unpacked) {
    Bytes header = {type, 0};
    append_16_big(header, xor_words(data));
    append_16_big(header, static_cast<unsigned>(data.size()));
    append_16_big(header, static_cast<unsigned>(unpacked));
    // Taken while the check byte in the header is still 0, so once it is stored the 8 header bytes
    // XOR to 0.
    std::uint8_t check = 0;
    for (const std::uint8_t byte : header) {
        check ^= byte;
    }
    header[1] = check;
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), data.begin(), data.end());
    // Pads with zeros to a multiple of 4 from the file's start. This aligns the chunks since the
    // file header is 36 bytes long. The padding is not counted in the chunk's data size.
    file.resize((file.size() + 3) / 4 * 4, 0);
}

}  // namespace

namespace {

// The file's header, the first bytes of the module copied into it.
Bytes xpk_header(const Bytes& first_bytes, std::size_t size) {
    // The four zeros are room for the length, which finish_xpk() fills in together with the check
    // byte at 33.
    Bytes file = {'X', 'P', 'K', 'F', 0, 0, 0, 0, 'S', 'Q', 'S', 'H'};
    append_32_big(file, static_cast<std::uint32_t>(size));
    // A module shorter than 16 bytes is padded with zeros, so the header keeps its fixed length.
    for (std::size_t i = 0; i < 16; ++i) {
        file.push_back(i < first_bytes.size() ? first_bytes[i] : 0);
    }
    file.insert(file.end(), {0, 0, 0, 0});  // flags, check, version
    return file;
}

// The end chunk, the length at 4 and the header's check byte.
Bytes finish_xpk(Bytes file) {
    // The end chunk goes in before the length is taken, since the length counts it.
    append_chunk(file, 15, Bytes{}, 0);
    // The length leaves out the signature and the length field itself, 8 bytes.
    const auto framed = static_cast<std::uint32_t>(file.size() - 8);
    for (std::size_t i = 0; i < 4; ++i) {
        file[4 + i] = static_cast<std::uint8_t>(framed >> (24 - 8 * i));
    }
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        // The header check covers the length, so it can be taken only after the length is stored.
        // Its own byte is left out.
        check ^= i == 33 ? 0 : file[i];
    }
    file[33] = check;
    return file;
}

}  // namespace

// One packed chunk around the given bits. `size` is the unpacked size claimed in both headers,
// whatever the bits really unpack to.
Bytes xpk_sqsh_of_bits(std::uint8_t first, const std::string& bits, std::size_t size) {
    Bytes data;
    append_16_big(data, static_cast<unsigned>(size));
    data.push_back(first);
    const Bytes stream = bits_of(bits).bytes(true);
    data.insert(data.end(), stream.begin(), stream.end());
    Bytes file = xpk_header(Bytes{first}, size);
    append_chunk(file, 1, data, size);
    return finish_xpk(file);
}

// `chunk_size` must be from 1 to 65535: 0 would never move `start`, and the chunk's size fields
// have 16 bits. An empty module gives only the header and the end chunk.
Bytes pack_xpk_sqsh(const Bytes& module, std::size_t chunk_size, PackerCodes* codes,
                    bool always_packed) {
    Bytes file = xpk_header(module, module.size());
    for (std::size_t start = 0; start < module.size(); start += chunk_size) {
        const Bytes chunk(
            module.begin() + static_cast<long>(start),
            module.begin() + static_cast<long>(std::min(start + chunk_size, module.size())));
        const Bytes packed = squash(chunk, codes);
        // A chunk that packing does not shrink is stored as it is, unless the caller wants its
        // codes in the file regardless.
        if (packed.size() < chunk.size() || always_packed) {
            append_chunk(file, 1, packed, chunk.size());
            note(codes, "packed chunk");
        } else {
            append_chunk(file, 0, chunk, chunk.size());
            note(codes, "stored chunk");
        }
    }
    return finish_xpk(file);
}

// MMCMP --------------------------------------------------------------------------

namespace {

// Writes values, changing the width where a value needs a wider one, or
// where a narrower one would do.
class ValueCoder {
public:
    // Widths are counted from 0, so width n writes n + 1 bits. The starting width has to be the
    // one the block's header names.
    ValueCoder(const MmcmpCoding& codes, unsigned width, PackerCodes* notes, const char* kind)
        : codes_(codes), width_(width), notes_(notes), kind_(kind) {}

    void put(unsigned value) {
        const unsigned escape = codes_.escape_base;
        unsigned needed = 0;
        // Each threshold is the first code at its width that no longer stands for a plain value,
        // so this finds the narrowest width where `value` is still below it. The widest width is
        // taken without a test.
        while (needed + 1 < codes_.widths && value >= codes_.thresholds[needed]) {
            ++needed;
        }
        if (value >= escape) {
            needed = width_;  // the escape is there at every width
        }
        // Widens as soon as it must, but narrows only by three steps or more. From width 7, a
        // value that needs 5 stays at 7, and one that needs 4 switches.
        if (needed > width_ || needed + 2 < width_) {
            switch_to(needed);
        }
        note(notes_, std::string(kind_) + " width " + std::to_string(width_ + 1));
        if (value < codes_.thresholds[width_]) {
            bits_.put_low_first(value, width_ + 1);
            return;
        }
        // A code naming the width already in use would change nothing as a switch, so it marks an
        // escape instead.
        put_own_code();
        const unsigned last = (1U << codes_.escape_bits) - 1;
        bits_.put_low_first(std::min(value - escape, last), codes_.escape_bits);
        // An escape field of all ones is shared with the end code, and one more bit tells them
        // apart: 0 for a value, 1 in end().
        if (value - escape >= last) {
            bits_.put_low_first(0, 1);
        }
        note(notes_, std::string(kind_) + " escape");
    }

    void end() {
        put_own_code();
        bits_.put_low_first((1U << codes_.escape_bits) - 1, codes_.escape_bits);
        bits_.put_low_first(1, 1);
        note(notes_, std::string(kind_) + " end code");
    }

    [[nodiscard]] Bytes bytes() const { return bits_.bytes(false); }

private:
    // The code that names `width`, read at the present width.
    void put_width_code(unsigned width) {
        // The width is split: its upper part is added to the threshold to make the code, its
        // lowest `shift` bits follow. With a shift of 1, width 5 is the threshold plus 2, then a
        // set bit.
        const unsigned shift = codes_.switch_bits[width_];
        bits_.put_low_first(codes_.thresholds[width_] + (width >> shift), width_ + 1);
        bits_.put_low_first(width & ((1U << shift) - 1), shift);
    }

    void put_own_code() { put_width_code(width_); }

    void switch_to(unsigned width) {
        // The code must go out at the old width, which is the one the decoder is still reading at.
        put_width_code(width);
        width_ = width;
    }

    const MmcmpCoding& codes_;
    unsigned width_;
    PackerCodes* notes_;
    const char* kind_;
    BitList bits_;
};

// Covers the unpacked data in sub-block order. The rotating form mixes in byte by byte, turning
// left one bit after each. The other XORs little-endian words and leaves out up to 3 bytes at the
// end.
std::uint32_t checksum(const Bytes& written, unsigned version) {
    std::uint32_t check = 0;
    if (version >= kMmcmpRotatingChecksumVersion) {
        for (const std::uint8_t byte : written) {
            check ^= byte;
            check = (check << 1) | (check >> 31);
        }
        return check;
    }
    for (std::size_t i = 0; i + 4 <= written.size(); i += 4) {
        check ^= std::uint32_t{written[i]} | (std::uint32_t{written[i + 1]} << 8) |
                 (std::uint32_t{written[i + 2]} << 16) | (std::uint32_t{written[i + 3]} << 24);
    }
    return check;
}

// The table of an 8-bit block: its bytes by how often they come, so that
// the commonest take the narrowest codes.
Bytes value_table(const Bytes& values) {
    std::array<std::size_t, 256> counts{};
    for (const std::uint8_t value : values) {
        ++counts[value];
    }
    Bytes table;
    for (unsigned value = 0; value < 256; ++value) {
        if (counts[value] != 0) {
            table.push_back(static_cast<std::uint8_t>(value));
        }
    }
    // A stable sort keeps values that come equally often in ascending order, so the same data
    // gives the same table.
    std::stable_sort(table.begin(), table.end(),
                     [&](std::uint8_t a, std::uint8_t b) { return counts[a] > counts[b]; });
    return table;
}

Bytes code_eight_bit(const Bytes& data, const MmcmpBlock& block, Bytes& table, PackerCodes* codes) {
    Bytes values;
    unsigned previous = 0;
    for (const std::uint8_t byte : data) {
        // Deltas wrap at 256 and the first is taken from 0. The table is then built from the
        // deltas, not from the bytes themselves.
        values.push_back(block.delta ? static_cast<std::uint8_t>(byte - previous) : byte);
        previous = byte;
    }
    table = value_table(values);
    // The table turned round: from a value to its place, which is the number coded.
    std::array<unsigned, 256> index{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        index[table[i]] = static_cast<unsigned>(i);
    }
    ValueCoder coder(kMmcmpEightBit, kMmcmpEightBit.widths - 1, codes, "8-bit");
    for (const std::uint8_t value : values) {
        coder.put(index[value]);
    }
    if (block.end_code) {
        coder.end();
    }
    return coder.bytes();
}

// Reads the data in pairs; an odd last byte is not coded. `delta` takes precedence over
// `absolute`, and with neither the sample's top bit is flipped, so 0x8000 becomes 0.
Bytes code_sixteen_bit(const Bytes& data, const MmcmpBlock& block, PackerCodes* codes) {
    ValueCoder coder(kMmcmpSixteenBit, kMmcmpSixteenBit.widths - 1, codes, "16-bit");
    unsigned previous = 0;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const unsigned sample = block.big_endian ? (unsigned{data[i]} << 8) | data[i + 1]
                                                 : data[i] | (unsigned{data[i + 1]} << 8);
        unsigned difference = sample;
        if (block.delta) {
            difference = (sample - previous) & 0xFFFF;
            previous = sample;
        } else if (!block.absolute) {
            difference ^= 0x8000;
        }
        const int signed_difference = difference >= 0x8000 ? static_cast<int>(difference) - 0x10000
                                                           : static_cast<int>(difference);
        // Interleaves the signs so that small differences either way get small codes: 0, -1, 1, -2
        // become 0, 1, 2, 3, and -32768 becomes 65535, still within 16 bits.
        coder.put(signed_difference >= 0 ? static_cast<unsigned>(2 * signed_difference)
                                         : static_cast<unsigned>(-2 * signed_difference - 1));
    }
    if (block.end_code) {
        coder.end();
    }
    return coder.bytes();
}

}  // namespace

// The blocks take the module's bytes one after another, so their sizes must not add up to more
// than the module holds, and each needs at least one sub-block.
Bytes pack_mmcmp(const Bytes& module, const std::vector<MmcmpBlock>& blocks, unsigned version,
                 PackerCodes* codes) {
    Bytes file = {'z', 'i', 'R', 'C', 'O', 'N', 'i', 'a'};
    append_16_little(file, 14);
    append_16_little(file, version);
    append_16_little(file, static_cast<unsigned>(blocks.size()));
    append_32_little(file, static_cast<std::uint32_t>(module.size()));
    // Where the block table starts: the fields before it take 8 + 2 + 2 + 2 + 4 + 4 + 2 = 24
    // bytes.
    append_32_little(file, 24);
    append_16_little(file, 0);
    const std::size_t table = file.size();
    // Room for one offset a block, filled in as each block's place in the file becomes known.
    file.resize(file.size() + 4 * blocks.size(), 0);
    std::size_t start = 0;
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        const MmcmpBlock& block = blocks[index];
        put_32_little(file, table + 4 * index, static_cast<std::uint32_t>(file.size()));
        // The block's bytes split into sub-blocks one after another, of even
        // sizes for 16-bit values; its data is theirs in the list's order.
        std::vector<std::pair<std::size_t, std::size_t>> sub_blocks;
        // Rounded down to an even size, the last sub-block taking what is left: 103 bytes in 4
        // make 24, 24, 24 and 31.
        const std::size_t step = block.size / static_cast<std::size_t>(block.sub_blocks) / 2 * 2;
        for (int sub = 0; sub < block.sub_blocks; ++sub) {
            const std::size_t offset = start + step * static_cast<std::size_t>(sub);
            const std::size_t size = sub + 1 == block.sub_blocks
                                         ? block.size - step * static_cast<std::size_t>(sub)
                                         : step;
            sub_blocks.emplace_back(offset, size);
        }
        // Reversed before the data is gathered, so the coded stream, the checksum and the list
        // written to the file share one order.
        if (block.descending) {
            std::reverse(sub_blocks.begin(), sub_blocks.end());
        }
        Bytes data;
        for (const auto& [offset, size] : sub_blocks) {
            data.insert(data.end(), module.begin() + static_cast<long>(offset),
                        module.begin() + static_cast<long>(offset + size));
        }
        Bytes value_bytes;
        Bytes stream;
        unsigned flags = 0;
        switch (block.kind) {
            case MmcmpBlock::Kind::stored:
                stream = data;
                note(codes, "stored block");
                break;
            case MmcmpBlock::Kind::eight_bit:
                flags = kMmcmpCompressed;
                stream = code_eight_bit(data, block, value_bytes, codes);
                break;
            case MmcmpBlock::Kind::sixteen_bit:
                flags = kMmcmpCompressed | kMmcmpSixteenBits |
                        (block.absolute ? kMmcmpAbsolute : 0) |
                        (block.big_endian ? kMmcmpBigEndian : 0);
                stream = code_sixteen_bit(data, block, codes);
                break;
        }
        flags |= block.delta ? kMmcmpDelta : 0;
        // With an end code the block claims 2 bytes more than its data, so that its size is not
        // reached before the end code is read.
        append_32_little(file, static_cast<std::uint32_t>(block.size + (block.end_code ? 2 : 0)));
        append_32_little(file, static_cast<std::uint32_t>(value_bytes.size() + stream.size()));
        append_32_little(file, checksum(data, version));
        append_16_little(file, static_cast<unsigned>(block.sub_blocks));
        append_16_little(file, flags);
        append_16_little(file, static_cast<unsigned>(value_bytes.size()));
        // The width the coder starts at, which must match the one given to ValueCoder for this
        // kind.
        append_16_little(file, block.kind == MmcmpBlock::Kind::eight_bit
                                   ? kMmcmpEightBit.widths - 1
                                   : kMmcmpSixteenBit.widths - 1);
        for (const auto& [offset, size] : sub_blocks) {
            append_32_little(file, static_cast<std::uint32_t>(offset));
            append_32_little(file, static_cast<std::uint32_t>(size));
        }
        if (block.sub_blocks > 1) {
            note(codes, "sub-blocks");
        }
        // The value table stands before the stream, and the packed size above counts both.
        file.insert(file.end(), value_bytes.begin(), value_bytes.end());
        file.insert(file.end(), stream.begin(), stream.end());
        start += block.size;
    }
    note(codes, version >= kMmcmpRotatingChecksumVersion ? "rotating checksum" : "word checksum");
    return file;
}

// The module to pack ---------------------------------------------------------------

Bytes module_to_pack() {
    TestModule module(6);
    const int periods[] = {856, 640, 428, 381, 320, 254, 214, 160, 113};
    for (int pattern = 0; pattern < 6; ++pattern) {
        module.order(pattern, static_cast<std::uint8_t>(pattern));
        for (int row = 0; row < 64; row += 2) {
            // Channel, period and sample step at different rates, so the rows of a pattern do not
            // simply repeat.
            const int channel = (row / 2 + pattern) % 4;
            module.note(pattern, row, channel, periods[(row / 2 + pattern) % 9],
                        1 + (row + pattern) % 8);
        }
    }
    // Byte 950 of a MOD is the song length, here the six orders set above.
    module.place(950, std::string(1, '\x06'));
    Bytes bytes = module.bytes();
    // Silence, a smooth wave, a square wave, a slow 16-bit sweep, noise,
    // ramps, a phrase repeated at distances near and far.
    bytes.resize(bytes.size() + 8000, 0);
    for (int i = 0; i < 20000; ++i) {
        // With amplitude 100 and step 0.01, neighbouring bytes differ by 1 at most, which suits
        // the narrowest deltas.
        bytes.push_back(static_cast<std::uint8_t>(std::lround(100 * std::sin(i * 0.01))));
    }
    for (int i = 0; i < 12000; ++i) {
        // Repeats after 74 bytes, so it packs as long matches.
        bytes.push_back((i / 37) % 2 != 0 ? 0x60 : 0xA0);
    }
    for (int i = 0; i < 12000; ++i) {
        const auto sample = static_cast<unsigned>(i * 5);
        bytes.push_back(static_cast<std::uint8_t>(sample));
        bytes.push_back(static_cast<std::uint8_t>(sample >> 8));
    }
    // A fixed seed gives the same noise in each run. The bytes come from the upper bits of the
    // state, as the low bits of such a generator repeat after short periods.
    std::uint32_t state = 99;
    for (int i = 0; i < 14000; ++i) {
        state = state * 1103515245 + 12345;
        bytes.push_back(static_cast<std::uint8_t>(state >> 23));
    }
    // Ramps of steps that 3, 4 and 6 bits a delta hold, each after noise.
    for (const int step : {3, 6, 20}) {
        for (int i = 0; i < 1500; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(i * step));
        }
        for (int i = 0; i < 300; ++i) {
            state = state * 1103515245 + 12345;
            bytes.push_back(static_cast<std::uint8_t>(state >> 23));
        }
    }
    // The last 400 bytes of the steepest ramp and the 300 of noise after it. Taken as a copy,
    // since the vector grows below.
    const Bytes phrase(bytes.end() - 700, bytes.end());
    // A copy lies 700 bytes plus the gap after the one before: 700, 703, 1000, 5700 and 9700. The
    // last is beyond the 8192 that PowerPacker's widest offset reaches, but within the 20736 of
    // SQSH where the chunk is large enough.
    for (const std::size_t gap : {0, 3, 300, 5000, 9000}) {
        bytes.resize(bytes.size() + gap, 0x11);
        bytes.insert(bytes.end(), phrase.begin(), phrase.end());
    }
    return bytes;
}

}  // namespace zrvn::test
