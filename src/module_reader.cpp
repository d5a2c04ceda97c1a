#include "module_reader.hpp"

namespace zrvn {

namespace {

bool seek_to(std::FILE* module, long offset) {
    return std::fseek(module, offset, SEEK_SET) == 0;
}

}  // namespace

std::optional<int> read_finetune_row(std::FILE* module) {
    if (!seek_to(module, kFinetuneOffset)) {
        return std::nullopt;
    }
    return read_byte(module) & 0x0F;
}

std::optional<int> find_highest_pattern(std::FILE* module, const ModuleLayout& layout) {
    if (!seek_to(module, layout.order_table_offset)) {
        return std::nullopt;
    }
    // Every entry counts, also those past the song length: the song length
    // byte is not trusted. A missing entry stays -1 (-1 / 2 is 0): it never
    // raises the maximum.
    const int entries_per_pattern = layout.split ? 2 : 1;
    int highest = 0;
    for (long entry = 0; entry < kOrderTableSize; ++entry) {
        const int pattern = read_byte(module) / entries_per_pattern;
        if (pattern > highest) {
            highest = pattern;
        }
    }
    if (highest > kHighestPatternLimit) {
        std::fputs(kClippingWarning, stdout);
        highest = kHighestPatternLimit;
    }
    return highest;
}

bool seek_pattern_data(std::FILE* module, const ModuleLayout& layout) {
    return seek_to(module, layout.pattern_data_offset);
}

ModuleCell read_cell(std::FILE* module) {
    // Separate statements: the bytes must be read in file order.
    const int b0 = read_byte(module);
    const int b1 = read_byte(module);
    const int b2 = read_byte(module);
    const int b3 = read_byte(module);
    return decode_cell(b0, b1, b2, b3);
}

void skip_module_bytes(std::FILE* module, long count) {
    // Read, not placed past: between its three placings the module is read
    // strictly forward.
    for (long i = 0; i < count; ++i) {
        static_cast<void>(read_byte(module));
    }
}

}  // namespace zrvn
