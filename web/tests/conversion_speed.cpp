// The conversion's cost in WebAssembly, run in node, for one module: the
// conversion as the native benchmark measures it (identification and
// conversion from the bytes in memory), and the page's whole conversion
// (with its lines and grid). Prints nanoseconds a conversion, the fastest
// of several rounds: what the code costs, not what else the machine does.

#include <chrono>
#include <cstdio>
#include <vector>

#include "formats/identification.hpp"
#include "formats/module_conversion.hpp"
#include "page_conversion.hpp"

namespace {

constexpr int kRounds = 7;

template <typename Convert>
double fastest_round(int conversions, Convert convert) {
    double fastest = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < conversions; ++i) {
            convert();
        }
        const std::chrono::duration<double, std::nano> taken =
            std::chrono::steady_clock::now() - start;
        const double each = taken.count() / conversions;
        fastest = round == 0 || each < fastest ? each : fastest;
    }
    return fastest;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: conversion_speed MODULE CONVERSIONS\n", stderr);
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    std::fclose(file);
    const int conversions = std::atoi(argv[2]);
    const zrvn::ModuleBytes module{bytes.data(), bytes.size()};
    int highest = 0;
    const double core = fastest_round(conversions, [&] {
        zrvn::MemorySource source(module);
        zrvn::ModuleFile module_file(source);
        const zrvn::Conversion conversion =
            zrvn::convert_module(module_file.module_bytes(module.size),
                                 *module_file.identity().entry, module_file.identity().layout);
        highest += conversion.highest.pattern;
    });
    zrvn::ReadRanges ranges(static_cast<zrvn::FileOffset>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), ranges.add(0, bytes.size()));
    static zrvn::PageConversion page;
    const zrvn::PageNames names = zrvn::page_names("module.mod");
    const double whole = fastest_round(conversions, [&] {
        zrvn::convert_for_page(names, ranges, page);
        highest += page.highest_pattern;
    });
    // The sum keeps the conversions from being left out as unused.
    std::printf("{\"conversion_ns\": %.0f, \"page_conversion_ns\": %.0f, \"patterns\": %d}\n", core,
                whole, highest);
    return 0;
}
