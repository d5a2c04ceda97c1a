// The conversion of a 13-pattern module in process, from its bytes in
// memory into the image in memory: what one run of zrvn costs beyond its
// start-up and its two files.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "formats/identification.hpp"
#include "formats/module_conversion.hpp"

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

// Identifies and converts the module as often as the benchmark asks; the
// highest pattern converted.
int convert_each_time(benchmark::State& state, const std::vector<unsigned char>& bytes) {
    const zrvn::ModuleBytes module{bytes.data(), bytes.size()};
    int highest = 0;
    for ([[maybe_unused]] auto _ : state) {
        zrvn::MemorySource source(module);
        zrvn::ModuleFile file(source);
        const zrvn::Conversion conversion = zrvn::convert_module(
            file.module_bytes(module.size), *file.identity().entry, file.identity().layout);
        highest = conversion.highest.pattern;
        benchmark::DoNotOptimize(conversion);
    }
    return highest;
}

void convert(benchmark::State& state, int channels, const char* signature, std::size_t cut = 0) {
    std::vector<unsigned char> bytes = make_module(channels, signature);
    if (cut != 0) {
        bytes.resize(cut);
    }
    // A benchmark that converted less than the module holds measures nothing.
    if (convert_each_time(state, bytes) != 12) {
        state.SkipWithError("the module did not read as 13 patterns");
    }
}

void BM_ConvertFourChannels(benchmark::State& state) {
    convert(state, 4, "M.K.");
}
BENCHMARK(BM_ConvertFourChannels);

// Every cell past the end of the file.
void BM_ConvertFourChannelsCutTo1KB(benchmark::State& state) {
    convert(state, 4, "M.K.", 1024);
}
BENCHMARK(BM_ConvertFourChannelsCutTo1KB);

void BM_ConvertEightChannels(benchmark::State& state) {
    convert(state, 8, "8CHN");
}
BENCHMARK(BM_ConvertEightChannels);

void BM_ConvertThirtyTwoChannels(benchmark::State& state) {
    convert(state, 32, "32CH");
}
BENCHMARK(BM_ConvertThirtyTwoChannels);

// The bundled example, read from the checkout: the figure the page's
// conversion in WebAssembly is held to.
void BM_ConvertExample(benchmark::State& state) {
    std::vector<unsigned char> bytes;
    if (std::FILE* file = std::fopen(ZRVN_EXAMPLE_MODULE, "rb")) {
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
            bytes.push_back(static_cast<unsigned char>(c));
        }
        std::fclose(file);
    }
    if (convert_each_time(state, bytes) == 0) {
        state.SkipWithError("the example was not read as a module of several patterns");
    }
}
BENCHMARK(BM_ConvertExample);

}  // namespace

BENCHMARK_MAIN();
