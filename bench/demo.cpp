// SPDX-License-Identifier: GPL-3.0-or-later
// Server demo recording with 32 bots on a generated map: the size of the
// demo per minute of play over a ten-minute match (goal: at most 1 MiB a
// minute), split into world updates, other packets and keyframes, and the
// recording's cost per 1/60 s server step: the recorder's service call
// (world updates, keyframes) timed alone over a minute of play, plus the
// hook's cost per broadcast times the broadcasts a step of that match makes.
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

std::vector<double> service_seconds; // per repetition: the recorder's service call per step
std::vector<double> hook_seconds;    // per repetition: one broadcast heard by the recorder
double broadcasts_per_step = 0;      // packets other than world updates, from the recorded match

Server& cost_server() {
    static std::unique_ptr<Server> server = [] {
        std::unique_ptr<Server> s = make_server(scratch_dir("cost"));
        for(int i = 0; i < 600; i++) // ten seconds of play first: fights started
            step(*s);
        return s;
    }();
    return *server;
}

// The recorder's service call after each server step over a minute of play
// (3600 steps: 600 world updates, 6 keyframes), timed alone.
void BM_RecorderServicePerStep(benchmark::State& state) {
    Server& s = cost_server();
    double total = 0;
    for(auto _ : state) {
        server_play_update(s, s.sim_clock + PLAYER_STEP * 1.01);
        auto t0 = std::chrono::steady_clock::now();
        server_record_service(s, s.sim_clock);
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(t);
        total += t;
    }
    service_seconds.push_back(total / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RecorderServicePerStep)
    ->Iterations(3600)
    ->UseManualTime()
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// One broadcast as the recorder hears it (a bot's key state: the most
// frequent packet besides the world updates).
void BM_RecorderBroadcastHook(benchmark::State& state) {
    Server& s = cost_server();
    const std::vector<uint8_t> packet = protocol_packet(PacketInputData{28, 0x11});
    auto t0 = std::chrono::steady_clock::now();
    for(auto _ : state)
        server_record_broadcast(s, packet);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    hook_seconds.push_back(t / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RecorderBroadcastHook)->Iterations(20000)->ReportAggregatesOnly(true)->Unit(benchmark::kNanosecond);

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
    size_t last_keyframe = 0, keyframe = 0, largest_keyframe = 0, other_packets = 0;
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
            other_packets++;
        }
    }
    largest_keyframe = std::max(largest_keyframe, keyframe);
    last_keyframe = keyframe;
    broadcasts_per_step = static_cast<double>(other_packets) / (minutes * 3600.0);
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
    measure_size(10);
    if(!service_seconds.empty() && !hook_seconds.empty()) {
        const double service = bench_median(service_seconds), hook = bench_median(hook_seconds);
        const double cost = service + hook * broadcasts_per_step;
        std::printf("recording cost per 1/60 s server step with 32 bots: %.2f us (service call %.2f us a step, "
                    "%.0f ns per broadcast heard x %.2f broadcasts a step; medians of %zu repetitions), %.3f %% of "
                    "the step (goal: below 1 %%)\n",
                    cost * 1e6, service * 1e6, hook * 1e9, broadcasts_per_step, service_seconds.size(),
                    100.0 * cost / PLAYER_STEP);
    }
    std::error_code e;
    fs::remove_all(fs::temp_directory_path() / ("korvid-bench-demo-" + std::to_string(getpid())), e);
    return 0;
}
