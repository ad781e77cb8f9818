// SPDX-License-Identifier: GPL-3.0-or-later
// Server demo recording with 32 bots on a generated map: the size of the
// demo per minute of play over a ten-minute match (goal: at most 1 MiB a
// minute), split into world updates, other packets and keyframes, and the
// recording's cost per 1/60 s server step (the recorder's service call and
// its hooks in the broadcasts), as the difference of paired, interleaved
// runs of the same step with and without a recorder, over the step's budget.
// The match runs in simulated time, as fast as the steps go; no network.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/log.h"
#include "bench_args.h"
#include "bench_stats.h"
#include "demo/demo.h"
#include "server/record.h"
#include "server/server.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch_dir(const char* name) {
    fs::path dir = fs::temp_directory_path() / ("korvid-bench-demo-" + std::to_string(getpid())) / name;
    fs::create_directories(dir);
    return dir;
}

// 16 bots a team in capture the intel on a generated map, with the usual
// respawn time; recording into `dir` when given.
std::unique_ptr<Server> make_server(const fs::path& dir) {
    auto server = std::make_unique<Server>();
    ServerOptions o;
    o.seed = 11;
    o.seed_given = true;
    o.bots = SERVER_MAX_PLAYERS;
    o.record_dir = dir.string();
    o.record_file_limit = 4096;
    o.record_folder_limit = 8192;
    server_prepare(*server, o);
    server_play_update(*server, server_clock());
    if(!dir.empty())
        server_record_start(*server);
    return server;
}

// One server step and what the service call does for the recorder after it.
void step(Server& s) {
    server_play_update(s, s.sim_clock + PLAYER_STEP * 1.01); // exactly one step
    server_record_service(s, s.sim_clock);
}

std::vector<double> step_seconds[2]; // per repetition: without, with a recorder

void BM_Step32Bots(benchmark::State& state) {
    const bool recording = state.range(0) != 0;
    static std::unique_ptr<Server> servers[2];
    std::unique_ptr<Server>& s = servers[recording];
    if(!s) {
        s = make_server(recording ? scratch_dir("cost") : fs::path());
        for(int i = 0; i < 600; i++) // ten seconds of play first: fights started
            step(*s);
    }
    auto start = std::chrono::steady_clock::now();
    for(auto _ : state)
        step(*s);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    step_seconds[recording].push_back(seconds / static_cast<double>(state.iterations()));
    state.counters["share_of_step"] = seconds / (static_cast<double>(state.iterations()) * PLAYER_STEP);
}
BENCHMARK(BM_Step32Bots)->Arg(0)->Arg(1)->Iterations(600)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

struct Minute {
    size_t updates = 0, packets = 0, keyframes = 0;
};

// Ten minutes of a 32-bot match recorded, then read back: bytes per minute
// by kind of record.
void measure_size(int minutes) {
    fs::path dir = scratch_dir("size");
    std::unique_ptr<Server> s = make_server(dir);
    const std::string path = server_record_path(*s);
    auto start = std::chrono::steady_clock::now();
    for(int i = 0; i < minutes * 3600; i++)
        step(*s);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    server_record_stop(*s);

    DemoReader r;
    std::string error;
    if(!demo_reader_load(r, path.c_str(), error)) {
        std::printf("demo size: cannot read the demo back: %s\n", error.c_str());
        return;
    }
    std::vector<Minute> per(static_cast<size_t>(minutes) + 1);
    DemoRecord rec;
    size_t last_keyframe = 0, keyframe = 0, largest_keyframe = 0;
    while(demo_reader_next(r, rec) == DemoNext::Record) {
        Minute& m = per[std::min<size_t>(rec.time_ms / 60000, per.size() - 1)];
        size_t bytes = DEMO_RECORD_HEADER + rec.packet.size();
        if(rec.type == DemoRecordType::KeyframeStart) {
            largest_keyframe = std::max(largest_keyframe, keyframe);
            last_keyframe = keyframe;
            keyframe = 0;
        }
        if(rec.type != DemoRecordType::Packet) {
            m.keyframes += bytes;
            keyframe += bytes;
        } else if(rec.packet[0] == PacketWorldUpdate::id) {
            m.updates += bytes;
        } else {
            m.packets += bytes;
        }
    }
    largest_keyframe = std::max(largest_keyframe, keyframe);
    last_keyframe = keyframe;
    const double mib = 1 << 20;
    double worst = 0, total = 0;
    std::printf("demo of a %d-minute match with %d bots (simulated in %.1f s): map %.2f MiB in the header\n", minutes,
                server_bots_count(*s), seconds, static_cast<double>(r.records_start) / mib);
    for(int i = 0; i < minutes; i++) {
        const Minute& m = per[static_cast<size_t>(i)];
        double all = static_cast<double>(m.updates + m.packets + m.keyframes) / mib;
        worst = std::max(worst, all);
        total += all;
        std::printf("  minute %2d: %.3f MiB (world updates %.3f, other packets %.3f, keyframes %.3f)\n", i + 1, all,
                    static_cast<double>(m.updates) / mib, static_cast<double>(m.packets) / mib,
                    static_cast<double>(m.keyframes) / mib);
    }
    std::printf("demo size per minute of a 32-player match: %.3f MiB on average, %.3f MiB at most "
                "(goal: at most 1 MiB); last keyframe %.1f KiB, largest %.1f KiB; file %.2f MiB\n",
                total / minutes, worst, static_cast<double>(last_keyframe) / 1024,
                static_cast<double>(largest_keyframe) / 1024, static_cast<double>(r.bytes.size()) / mib);
}

} // namespace

int main(int argc, char** argv) {
    log_set_threshold(LogLevel::Warn);
    if(!bench_initialize(argc, argv, 9))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if(!step_seconds[0].empty() && step_seconds[0].size() == step_seconds[1].size()) {
        std::vector<double> extra;
        for(size_t i = 0; i < step_seconds[0].size(); i++)
            extra.push_back(step_seconds[1][i] - step_seconds[0][i]);
        const double without = bench_median(step_seconds[0]), with = bench_median(step_seconds[1]);
        std::printf("server step with 32 bots: %.1f us without recording, %.1f us with; recording costs %.1f us a "
                    "step (median of %zu paired runs), %.3f %% of the 1/60 s step\n",
                    without * 1e6, with * 1e6, bench_median(extra) * 1e6, extra.size(),
                    100.0 * bench_median(extra) / PLAYER_STEP);
    }
    measure_size(10);
    std::error_code e;
    fs::remove_all(fs::temp_directory_path() / ("korvid-bench-demo-" + std::to_string(getpid())), e);
    return 0;
}
