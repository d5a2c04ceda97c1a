// The conversion of a 13-pattern module in process, from a stream over
// memory into the image in memory, without the console messages: what one
// run of zrvn costs beyond its start-up and its two files.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "module_format.hpp"
#include "module_reader.hpp"
#include "pattern_conversion.hpp"
#include "save_image.hpp"

namespace {

// Thirteen patterns of `channels` channels, every row of every channel
// holding a note; sample data behind them that must never be read.
std::vector<unsigned char> make_module(int channels, const char* signature) {
    const std::size_t row = 4 * static_cast<std::size_t>(channels);
    std::vector<unsigned char> bytes(1084 + std::size_t{13} * 64 * row + 20000, 0x55);
    bytes[44] = 0x03;
    for (std::size_t position = 0; position < 128; ++position) {
        bytes[952 + position] = static_cast<unsigned char>(position % 13);
    }
    std::copy(signature, signature + 4, bytes.begin() + 1080);
    const int periods[] = {856, 428, 214, 113, 453, 240, 120};
    for (std::size_t cell = 0; cell < std::size_t{13} * 64 * row / 4; ++cell) {
        const int period = periods[cell % 7];
        unsigned char* at = &bytes[1084 + 4 * cell];
        at[0] = static_cast<unsigned char>(0x10 | (period >> 8));
        at[1] = static_cast<unsigned char>(period & 0xFF);
        at[2] = 0x5C;
        at[3] = 0x20;
    }
    return bytes;
}

void convert(benchmark::State& state, int channels, const char* signature) {
    std::vector<unsigned char> bytes = make_module(channels, signature);
    std::FILE* module = fmemopen(bytes.data(), bytes.size(), "rb");
    if (module == nullptr) {
        state.SkipWithError("fmemopen failed");
        return;
    }
    int highest = 0;
    for ([[maybe_unused]] auto _ : state) {
        const zrvn::ModuleIdentity identity = zrvn::identify_module_stream(module);
        const int finetune_row = zrvn::read_finetune_row(module).value_or(0);
        zrvn::SaveImage image;
        zrvn::write_image_head(image);
        highest = zrvn::find_highest_pattern(module, identity.layout).value_or(-1);
        zrvn::seek_pattern_data(module, identity.layout);
        zrvn::PatternGrid notes{};
        zrvn::PatternGrid samples{};
        zrvn::fill_pattern_grids(module, identity.layout, finetune_row, highest, notes, samples);
        zrvn::emit_pattern_grids(image, notes, samples);
        zrvn::write_trailer(image);
        zrvn::trim_order_lists(image, highest);
        benchmark::DoNotOptimize(image);
    }
    std::fclose(module);
    // A benchmark that converted less than the module holds measures nothing.
    if (highest != 12) {
        state.SkipWithError("the module did not read as 13 patterns");
    }
}

void BM_ConvertFourChannels(benchmark::State& state) {
    convert(state, 4, "M.K.");
}
BENCHMARK(BM_ConvertFourChannels);

void BM_ConvertEightChannels(benchmark::State& state) {
    convert(state, 8, "8CHN");
}
BENCHMARK(BM_ConvertEightChannels);

}  // namespace

BENCHMARK_MAIN();
