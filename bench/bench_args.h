// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmark helper: the command line every benchmark program starts with.
// Medians need repetitions, and interleaving them pairs what a summary
// compares under the same machine load; both can be overridden on the
// command line.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// Initialises Google Benchmark with `repetitions` and random interleaving
// unless the command line sets them. False (reported) on an unknown argument.
inline bool bench_initialize(int argc, char** argv, int repetitions) {
    auto given = [&](const std::string& prefix) {
        for(int i = 1; i < argc; i++)
            if(std::string(argv[i]).rfind(prefix, 0) == 0)
                return true;
        return false;
    };
    std::vector<std::string> extra;
    if(!given("--benchmark_repetitions"))
        extra.push_back("--benchmark_repetitions=" + std::to_string(repetitions));
    if(!given("--benchmark_enable_random_interleaving"))
        extra.push_back("--benchmark_enable_random_interleaving=true");
    std::vector<char*> args(argv, argv + argc);
    for(std::string& e : extra)
        args.push_back(e.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}
