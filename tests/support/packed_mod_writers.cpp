#include "packed_mod_writers.hpp"

#include <algorithm>
#include <stdexcept>

#include "image/period_table.hpp"

namespace zrvn::test {

namespace {

constexpr std::size_t kPatterns = 1084;
constexpr std::size_t kPatternSize = 1024;

// The note index of a period of the untuned row (0 for none).
std::uint8_t note_index(unsigned period) {
    if (period == 0) {
        return 0;
    }
    for (std::size_t note = 0; note < kPeriodTable[0].size(); ++note) {
        if (kPeriodTable[0][note] == period) {
            return static_cast<std::uint8_t>(note + 1);
        }
    }
    throw std::invalid_argument("no note of the untuned row");
}

int highest_named(const Bytes& mod) {
    int highest = 0;
    for (std::size_t entry = 0; entry < 128; ++entry) {
        highest = std::max(highest, static_cast<int>(mod[952 + entry]));
    }
    return highest;
}

}  // namespace

Bytes module_to_rebuild(int patterns) {
    TestModule module(patterns);
    for (int position = 0; position < patterns; ++position) {
        module.order(position, static_cast<std::uint8_t>(position));
    }
    Bytes bytes = module.bytes();
    bytes[950] = static_cast<std::uint8_t>(patterns);
    bytes[951] = 0x7F;
    std::copy_n("rebuilt module", 14, bytes.begin());
    // Each sample: a name, 4 words of data, volume 64, no loop.
    for (std::size_t sample = 0; sample < 31; ++sample) {
        const std::size_t header = 20 + 30 * sample;
        bytes[header] = static_cast<std::uint8_t>('a' + sample % 26);
        put_16(bytes, header + 22, 4);
        bytes[header + 25] = 64;
        put_16(bytes, header + 28, 1);
    }
    // Cell by cell through the untuned row and the samples, every fourth
    // cell empty, some with an effect.
    for (int pattern = 0; pattern < patterns; ++pattern) {
        for (int cell = 0; cell < 256; ++cell) {
            const int step = pattern * 256 + cell;
            const std::size_t at = kPatterns + kPatternSize * static_cast<std::size_t>(pattern) +
                                   4 * static_cast<std::size_t>(cell);
            if (step % 4 == 3) {
                continue;
            }
            const unsigned period = kPeriodTable[0][static_cast<std::size_t>(step % 36)];
            const unsigned sample = 1 + static_cast<unsigned>(step % 31);
            const unsigned command = step % 5 == 0 ? 0x0C : 0;
            bytes[at] = static_cast<std::uint8_t>((sample & 0xF0) | (period >> 8));
            bytes[at + 1] = static_cast<std::uint8_t>(period & 0xFF);
            bytes[at + 2] = static_cast<std::uint8_t>(((sample & 0x0F) << 4) | command);
            bytes[at + 3] = command != 0 ? 0x20 : 0;
        }
    }
    for (std::size_t sample = 0; sample < std::size_t{31} * 8; ++sample) {
        bytes.push_back(static_cast<std::uint8_t>(sample * 7));
    }
    return bytes;
}

// "SNT." at 1080, the restart byte 0x7F; each cell the sample number, the
// note index, the command and the parameter.
Bytes pack_prorunner1(const Bytes& mod) {
    Bytes packed = mod;
    std::copy_n("SNT.", 4, packed.begin() + 1080);
    packed[951] = 0x7F;
    const int highest = highest_named(mod);
    for (std::size_t at = kPatterns; at < kPatterns + kPatternSize * (highest + 1U); at += 4) {
        const unsigned period = ((mod[at] & 0x0FU) << 8) | mod[at + 1];
        packed[at] = static_cast<std::uint8_t>((mod[at] & 0xF0) | (mod[at + 2] >> 4));
        packed[at + 1] = note_index(period);
        packed[at + 2] = mod[at + 2] & 0x0F;
        packed[at + 3] = mod[at + 3];
    }
    return packed;
}

const std::vector<PackedFormat>& packed_formats() {
    static const std::vector<PackedFormat> formats = {
        {"ProRunner1", pack_prorunner1, "a module packed with ProRunner 1.0", "Prorunner 1.0"},
    };
    return formats;
}

}  // namespace zrvn::test
