// The conversion of a 13-pattern module in process, file to file, without
// the console messages: what one run of zrvn costs beyond its start-up.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "module_reader.hpp"
#include "pattern_conversion.hpp"
#include "save_image.hpp"

namespace {

namespace fs = std::filesystem;

// Thirteen patterns, every row of every channel holding a note; 600 KB of
// sample data behind them that must never be read.
fs::path make_module() {
    fs::path path = fs::temp_directory_path() / "zrvn-bench.mod";
    std::vector<unsigned char> bytes(600000, 0x55);
    bytes[44] = 0x03;
    for (std::size_t position = 0; position < 13; ++position) {
        bytes[952 + position] = static_cast<unsigned char>(position);
    }
    const int periods[] = {856, 428, 214, 113, 453, 240, 120};
    for (std::size_t cell = 0; cell < std::size_t{13} * 256; ++cell) {
        const int period = periods[cell % 7];
        unsigned char* at = &bytes[1084 + 4 * cell];
        at[0] = static_cast<unsigned char>(0x10 | (period >> 8));
        at[1] = static_cast<unsigned char>(period & 0xFF);
        at[2] = 0x5C;
        at[3] = 0x20;
    }
    std::FILE* out = std::fopen(path.string().c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    return path;
}

void BM_ConvertThirteenPatterns(benchmark::State& state) {
    const fs::path module_path = make_module();
    const fs::path image_path = fs::temp_directory_path() / "zrvn-bench.sav";
    for ([[maybe_unused]] auto _ : state) {
        std::FILE* module = std::fopen(module_path.string().c_str(), "rb");
        std::FILE* image = std::fopen(image_path.string().c_str(), "wb");
        const int finetune_row = zrvn::read_finetune_row(module).value_or(0);
        zrvn::write_image_head(image);
        const int highest = zrvn::find_highest_pattern(module).value_or(0);
        zrvn::seek_pattern_data(module);
        zrvn::PatternGrid notes{};
        zrvn::PatternGrid samples{};
        zrvn::fill_pattern_grids(module, zrvn::kStandardLayout, finetune_row, highest, notes, samples);
        zrvn::emit_pattern_grids(image, notes, samples);
        zrvn::write_trailer(image);
        std::fclose(module);
        zrvn::trim_order_lists(image, highest);
        std::fclose(image);
        benchmark::DoNotOptimize(notes);
    }
    state.SetBytesProcessed(state.iterations() * (14396 + 8192));
    fs::remove(module_path);
    fs::remove(image_path);
}
BENCHMARK(BM_ConvertThirteenPatterns);

}  // namespace

BENCHMARK_MAIN();
