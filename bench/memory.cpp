// SPDX-License-Identifier: GPL-3.0-or-later
// Peak memory of the client's meshing path on the worst map a server can
// send: the 3-D checker (every cell alternates solid and air along x, y and
// z; 64 MiB as a VXL file), built in code. Each run is a child process that loads the map into a World, queues
// every chunk as after a map download and takes results as slow frames do
// (all that has arrived, then a frame's pause), keeping a copy of every mesh
// as the GL upload does in llvmpipe's memory. The bounded results queue and
// the unbounded one (results_max_bytes 0, as before the bound) run in the same
// program, alternately, and the bounded one with the faces of enclosed air
// left out as the client does; the summary gives the median peak of each.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "bench_args.h"
#include "bench_stats.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world/mapstore.h"
#include "bench_maps.h"

namespace {

// A frame of the worst map as measured in game (1.6 frames per second), shortened.
constexpr auto FRAME = std::chrono::milliseconds(100);

Map worst_map() {
    const std::vector<uint64_t> columns = bench_checker_columns();
    Map m;
    mapstore_create_columns(
        m, 512, 512, 64, columns, [](const void*, uint32_t x, uint32_t y, uint32_t z) { return x ^ y << 8 ^ z << 16; },
        nullptr);
    return m;
}

struct Outcome {
    double peak_mb = 0;   // the child's maximum resident set
    double meshes_mb = 0; // what the kept mesh copies hold at the end
    double frames = 0;    // frames until every chunk had its mesh
};

// The child: one full meshing of the worst map. Writes an Outcome to `fd`.
[[noreturn]] void child_run(int fd, size_t results_max_bytes, bool hide_enclosed) {
    World world;
    world.hide_enclosed_faces = hide_enclosed;
    map_replace(world, worst_map());
    Channel<ChunkJob> work;
    Channel<ChunkResult> results;
    channel_setup(work, 1024);
    channel_setup(results, 1024);
    ChunkWorkers pool;
    ChunkWorkerSource source{&world.map, &world.lock, &work, &results};
    source.results_max_bytes = results_max_bytes;
    source.open_air = &world.open_air;
    chunk_start_workers(pool, source, chunk_worker_count(static_cast<int>(std::thread::hardware_concurrency())));
    std::array<uint32_t, 2048> order;
    const int n = chunk_rebuild_order(order);
    for(int i = 0; i < n; i++)
        channel_push(work, ChunkJob{static_cast<int32_t>(order[static_cast<size_t>(i)] % CHUNK_GRID),
                                    static_cast<int32_t>(order[static_cast<size_t>(i)] / CHUNK_GRID),
                                    {},
                                    false});
    // The uploaded meshes: one copy of vertices and colours per chunk.
    std::vector<std::vector<uint8_t>> uploaded(CHUNK_COUNT);
    int applied = 0;
    Outcome out;
    while(applied < n) {
        const uint32_t count = channel_count(results);
        std::vector<ChunkResult> popped(count);
        for(ChunkResult& r : popped)
            channel_pop(results, r);
        chunk_apply_batch(
            popped.data(), count,
            [](ChunkResult& r, void* user) {
                auto& kept = (*static_cast<std::vector<std::vector<uint8_t>>*>(user))[r.cy * CHUNK_GRID + r.cx];
                const size_t vertex_bytes = r.tesselator.quad_count * 12u * sizeof(int16_t);
                const size_t color_bytes = r.tesselator.quad_count * 16u;
                kept.assign(vertex_bytes + color_bytes, 0);
                std::memcpy(kept.data(), r.tesselator.vertices, vertex_bytes);
                std::memcpy(kept.data() + vertex_bytes, r.tesselator.colors, color_bytes);
            },
            &uploaded);
        applied += static_cast<int>(count);
        out.frames++;
        std::this_thread::sleep_for(FRAME);
    }
    chunk_stop_workers(pool);
    size_t kept = 0;
    for(const auto& m : uploaded)
        kept += m.size();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    out.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    out.meshes_mb = static_cast<double>(kept) / (1024.0 * 1024.0);
    ssize_t w = write(fd, &out, sizeof out);
    _exit(w == static_cast<ssize_t>(sizeof out) ? 0 : 1);
}

bool run_child(size_t results_max_bytes, bool hide_enclosed, Outcome& out) {
    int fds[2];
    if(pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    if(pid == 0) {
        close(fds[0]);
        child_run(fds[1], results_max_bytes, hide_enclosed);
    }
    close(fds[1]);
    ssize_t got = pid > 0 ? read(fds[0], &out, sizeof out) : -1;
    close(fds[0]);
    if(pid > 0)
        waitpid(pid, nullptr, 0);
    return got == static_cast<ssize_t>(sizeof out);
}

std::map<std::string, std::vector<Outcome>> outcomes;

void peak_rss(benchmark::State& state, size_t results_max_bytes, bool hide_enclosed, const char* name) {
    for(auto _ : state) {
        Outcome o;
        if(!run_child(results_max_bytes, hide_enclosed, o)) {
            state.SkipWithError("the child run failed");
            return;
        }
        outcomes[name].push_back(o);
        state.counters["peak_MB"] = o.peak_mb;
        state.counters["meshes_MB"] = o.meshes_mb;
        state.counters["frames"] = o.frames;
    }
}

void BM_PeakRssBoundedQueue(benchmark::State& state) {
    peak_rss(state, CHUNK_RESULTS_MAX_BYTES, false, "bounded");
}
void BM_PeakRssUnboundedQueue(benchmark::State& state) {
    peak_rss(state, 0, false, "unbounded");
}
void BM_PeakRssEnclosedLeftOut(benchmark::State& state) {
    peak_rss(state, CHUNK_RESULTS_MAX_BYTES, true, "bounded, enclosed faces left out,");
}
BENCHMARK(BM_PeakRssBoundedQueue)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeakRssUnboundedQueue)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeakRssEnclosedLeftOut)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    log_set_threshold(LogLevel::Warn);
    if(!bench_initialize(argc, argv, 3))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n== peak memory, worst map (medians over runs) ==\n");
    for(const auto& [name, list] : outcomes) {
        std::vector<double> peak, meshes, frames;
        for(const Outcome& o : list) {
            peak.push_back(o.peak_mb);
            meshes.push_back(o.meshes_mb);
            frames.push_back(o.frames);
        }
        std::printf("%-10s results queue: peak RSS %.0f MB (%zu runs, %.0f..%.0f), uploaded meshes %.0f MB, %.0f "
                    "frames (goal: at most 1024 MB)\n",
                    name.c_str(), bench_median(peak), peak.size(), *std::min_element(peak.begin(), peak.end()),
                    *std::max_element(peak.begin(), peak.end()), bench_median(meshes), bench_median(frames));
    }
    return 0;
}
