// SPDX-License-Identifier: GPL-3.0-or-later
// Chunk meshing benchmarks on a generated map: per-chunk plain, plain with
// ambient occlusion and greedy meshing; the worker snapshot against a copy of
// the whole map; a full rebuild of all 1024 chunks through worker pools of
// several sizes; and the output-write floor: as many quads per chunk as the
// plain mesher emits, written with no face tests, the speed no mesher can
// pass. Prints the medians over repetitions, their ratios and the goals after
// the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "world/chunk.h"
#include "world/mapgen.h"
#include "world/mapstore.h"
#include "world/mesher.h"
#include "world/tesselator.h"

namespace {

// Holds the map and its ready-made snapshots, so that the meshing benchmarks time the mesher
// alone. Snapshot i belongs to chunk (i % CHUNK_GRID, i / CHUNK_GRID): i = CHUNK_GRID + 3 is chunk
// (3, 1). The loops below use the same numbering.
struct Scene {
    Map map;
    std::vector<MapSnapshot> snapshots; // one per chunk, taken once
    Scene() {
        mapgen_generate(map, 1);
        snapshots.resize(CHUNK_COUNT);
        for(int i = 0; i < CHUNK_COUNT; i++)
            mesher_snapshot(map, snapshots[static_cast<size_t>(i)], i % CHUNK_GRID, i / CHUNK_GRID);
    }
};

// Built on the first call and then shared by the benchmarks, so whoever calls first pays for the
// map generation.
Scene& scene() {
    static Scene s;
    return s;
}

enum class Kind { Plain, PlainAo, Greedy };

// One iteration meshes one chunk, with a single tesselator reused throughout, so repeated
// allocation of a new one is not part of the figure.
void mesh_chunks(benchmark::State& state, Kind kind) {
    Scene& s = scene();
    Tesselator t;
    tesselator_create(t, VERTEX_INT, 0);
    uint64_t quads = 0, chunks = 0;
    int i = 0;
    for(auto _ : state) {
        // quad_count is added up after each chunk, so the previous chunk's quads must be gone by
        // then or they would count twice.
        tesselator_clear(t);
        const int cx = i % CHUNK_GRID, cy = i / CHUNK_GRID;
        const MapSnapshot& snap = s.snapshots[static_cast<size_t>(i)];
        // Only the plain mesher takes an ambient occlusion flag, and it is true just for PlainAo.
        int32_t h = kind == Kind::Greedy ? chunk_mesh_greedy(snap, cx, cy, t)
                                         : chunk_mesh_plain(snap, cx, cy, kind == Kind::PlainAo, t);
        // Keeps the otherwise unused result alive, so the compiler cannot drop the work behind it.
        benchmark::DoNotOptimize(h);
        quads += t.quad_count;
        chunks++;
        // Wraps to chunk 0 after the last one. A run shorter than CHUNK_COUNT iterations averages
        // over the first chunks only.
        i = (i + 1) % CHUNK_COUNT;
    }
    tesselator_free(t);
    // A rate counter is divided by the measured time, here the CPU time of this thread, which
    // makes it a per-core figure.
    state.counters["quads/s"] = benchmark::Counter(static_cast<double>(quads), benchmark::Counter::kIsRate);
    // A plain average: 3000 quads over 2 chunks give 1500. The lower bound of 1 avoids dividing by
    // zero when the loop never ran.
    state.counters["quads/chunk"] = static_cast<double>(quads) / static_cast<double>(std::max<uint64_t>(chunks, 1));
}

void BM_MeshPlain(benchmark::State& state) {
    mesh_chunks(state, Kind::Plain);
}
void BM_MeshPlainAo(benchmark::State& state) {
    mesh_chunks(state, Kind::PlainAo);
}
void BM_MeshGreedy(benchmark::State& state) {
    mesh_chunks(state, Kind::Greedy);
}
// The same quad counts as the plain mesher's, written into the tesselator one
// by one (vertices and colours, the space checked as the meshers do).
void BM_WriteFloor(benchmark::State& state) {
    Scene& s = scene();
    std::vector<uint32_t> counts(CHUNK_COUNT);
    {
        Tesselator t;
        tesselator_create(t, VERTEX_INT, 0);
        for(int i = 0; i < CHUNK_COUNT; i++) {
            tesselator_clear(t);
            chunk_mesh_plain(s.snapshots[static_cast<size_t>(i)], i % CHUNK_GRID, i / CHUNK_GRID, false, t);
            counts[static_cast<size_t>(i)] = t.quad_count;
        }
        tesselator_free(t);
    }
    Tesselator t;
    tesselator_create(t, VERTEX_INT, 0);
    uint64_t quads = 0;
    int i = 0;
    int16_t coords[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint32_t colors[4] = {0xFF102030u, 0xFF102030u, 0xFF102030u, 0xFF102030u};
    for(auto _ : state) {
        tesselator_clear(t);
        const uint32_t n = counts[static_cast<size_t>(i)];
        for(uint32_t q = 0; q < n; q++) {
            if(t.quad_count >= t.quad_space)
                tesselator_check_space(t);
            coords[0] = static_cast<int16_t>(q);
            std::memcpy(tesselator_vertices_short(t) + t.quad_count * 12, coords, 24);
            std::memcpy(t.colors + t.quad_count * 16, colors, 16);
            t.quad_count++;
        }
        benchmark::DoNotOptimize(t.colors);
        quads += n;
        i = (i + 1) % CHUNK_COUNT;
    }
    tesselator_free(t);
    state.counters["quads/s"] = benchmark::Counter(static_cast<double>(quads), benchmark::Counter::kIsRate);
    state.counters["quads/chunk"] = 0;
}

BENCHMARK(BM_MeshPlain);
BENCHMARK(BM_MeshPlainAo);
BENCHMARK(BM_MeshGreedy);
BENCHMARK(BM_WriteFloor);

// With `region` the snapshot call takes chunk coordinates; the whole-map call takes them times 16,
// so chunk (2, 1) is passed as (32, 16). One snapshot object is reused across the iterations and
// freed once after the loop.
void snapshot_bench(benchmark::State& state, bool region) {
    Scene& s = scene();
    MapSnapshot snap;
    int i = 0;
    size_t bytes = 0, taken = 0;
    for(auto _ : state) {
        if(region)
            mesher_snapshot(s.map, snap, i % CHUNK_GRID, i / CHUNK_GRID);
        else
            mapstore_snapshot(s.map, snap, (i % CHUNK_GRID) * 16, (i / CHUNK_GRID) * 16);
        bytes += mapstore_snapshot_bytes(snap);
        taken++;
        // Makes the compiler treat the snapshot's memory as read, so the copying cannot be
        // optimised away.
        benchmark::ClobberMemory();
        i = (i + 1) % CHUNK_COUNT;
    }
    mapstore_snapshot_free(snap);
    state.counters["bytes/snapshot"] = static_cast<double>(bytes) / static_cast<double>(std::max<size_t>(taken, 1));
}
void BM_SnapshotWorker(benchmark::State& state) {
    snapshot_bench(state, true);
}
void BM_SnapshotWholeMap(benchmark::State& state) {
    snapshot_bench(state, false);
}
BENCHMARK(BM_SnapshotWorker);
BENCHMARK(BM_SnapshotWholeMap);

// One worker job on the calling thread: lock, snapshot, allocation, plain
// meshing, tile and the receiver's free (the pool's per-chunk cost without queues).
void BM_MeshJob(benchmark::State& state) {
    Scene& s = scene();
    // Nothing else takes this lock, so the job pays for locking but never for waiting.
    std::shared_mutex lock;
    int i = 0;
    uint64_t quads = 0;
    for(auto _ : state) {
        const ChunkJob job{i % CHUNK_GRID, i / CHUNK_GRID, {}, false};
        ChunkResult r = chunk_mesh_job(s.map, &lock, job, false, false);
        // The count has to be read before the result is freed on the next line.
        quads += r.tesselator.quad_count;
        chunk_result_free(r);
        i = (i + 1) % CHUNK_COUNT;
    }
    state.counters["quads/s"] = benchmark::Counter(static_cast<double>(quads), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MeshJob);

// All 1024 chunks through a pool of state.range(0) workers (plain mesher),
// snapshots and allocations included, as the client does after a map load.
void BM_RebuildAll(benchmark::State& state) {
    Scene& s = scene();
    const int workers = static_cast<int>(state.range(0));
    std::shared_mutex lock;
    Channel<ChunkJob> work;
    Channel<ChunkResult> results;
    channel_setup(work, 1024);
    channel_setup(results, 1024);
    // Both stay 0, so the jobs ask for plain meshing without ambient occlusion.
    int32_t greedy = 0, ao = 0;
    // Points at locals of this function, so the workers must be joined before it returns.
    const ChunkWorkerSource source{&s.map, &lock, &work, &results};
    std::vector<std::thread> threads;
    for(int i = 0; i < workers; i++)
        threads.emplace_back(chunk_worker, &source);
    uint64_t quads = 0;
    for(auto _ : state) {
        for(int i = 0; i < CHUNK_COUNT; i++)
            channel_push(work, ChunkJob{i % CHUNK_GRID, i / CHUNK_GRID, ChunkOptions{greedy != 0, ao != 0}, false});
        // Take results as the client's frames do: whatever has arrived, then
        // wait a little (no blocking pop per result).
        for(int taken = 0; taken < CHUNK_COUNT;) {
            // This thread is the only one taking results, so the n counted here are still there
            // for the n pops below.
            const uint32_t n = channel_count(results);
            for(uint32_t k = 0; k < n; k++, taken++) {
                // Each popped result is owned here and has to be freed after its quads are
                // counted.
                ChunkResult r;
                channel_pop(results, r);
                quads += r.tesselator.quad_count;
                chunk_result_free(r);
            }
            if(n == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // One job per worker with the last field set tells the pool to end. These must be queued
    // before the joins, which wait for the threads to return.
    for(int i = 0; i < workers; i++)
        channel_push(work, ChunkJob{0, 0, {}, true});
    for(auto& t : threads)
        t.join();
    state.counters["quads/s"] = benchmark::Counter(static_cast<double>(quads), benchmark::Counter::kIsRate);
}

// hardware_concurrency() may return 0 when the number is unknown; the result is still at least 1.
int pool_sizes_max() {
    return std::max(1, chunk_worker_count(static_cast<int>(std::thread::hardware_concurrency())));
}

// Keeps the time per iteration and the counters of every repetition, by
// benchmark (its name with arguments, without the aggregate suffix), and gives
// their medians. Aggregate rows (_mean, _median, _stddev, _cv) are not
// timings: they are left out unless only they are reported
// (--benchmark_report_aggregates_only), when the _median row stands in.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    struct Figure {
        double seconds = 0; // real time per iteration
        std::map<std::string, double> counters;
    };
    // An entry is created only together with its first figure, so no list in here is empty.
    std::map<std::string, std::vector<Figure>> runs_of;
    std::map<std::string, Figure> reported_median;
    std::map<std::string, Figure> figures; // medians, filled by finish()
    void ReportRuns(const std::vector<Run>& runs) override {
        for(const Run& r : runs) {
            // A failed run is kept out of the medians but still reaches the console through the
            // base class.
            if(r.error_occurred)
                continue;
            Figure f;
            // The adjusted time is per iteration in the run's own unit, and the multiplier is that
            // unit's count per second: 250 us / 1e6 = 0.00025 s.
            f.seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            for(const auto& [name, counter] : r.counters)
                f.counters[name] = counter.value;
            const std::string name = r.run_name.str();
            if(r.run_type == Run::RT_Iteration)
                runs_of[name].push_back(f);
            else if(r.aggregate_name == "median")
                reported_median[name] = f;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Call after the runs and before print_summary, which reads only `figures`. The library's
    // medians go in first, then those computed from single repetitions replace them under the same
    // name.
    void finish() {
        figures = reported_median;
        for(const auto& [name, list] : runs_of) {
            Figure m;
            std::vector<double> seconds;
            for(const Figure& f : list)
                seconds.push_back(f.seconds);
            m.seconds = bench_median(seconds);
            // The counter names come from the first repetition; at() throws if a later one lacks a
            // name.
            for(const auto& [counter, value] : list.front().counters) {
                (void)value;
                std::vector<double> values;
                for(const Figure& f : list)
                    values.push_back(f.counters.at(counter));
                m.counters[counter] = bench_median(values);
            }
            figures[name] = m;
        }
    }
    // Gives 0 when only aggregates were reported, since runs_of then has no entry.
    size_t repetitions(const std::string& name) const {
        auto it = runs_of.find(name);
        return it == runs_of.end() ? 0 : it->second.size();
    }
};

void print_summary(const SummaryReporter& rep) {
    auto get = [&](const std::string& name) -> const SummaryReporter::Figure* {
        auto it = rep.figures.find(name);
        return it == rep.figures.end() ? nullptr : &it->second;
    };
    std::printf("\n== chunk meshing summary (%u hardware threads; medians over %zu repetitions) ==\n",
                std::thread::hardware_concurrency(), rep.repetitions("BM_MeshPlain"));
    for(const char* name : {"BM_MeshPlain", "BM_MeshPlainAo", "BM_MeshGreedy"}) {
        if(const auto* f = get(name))
            std::printf("%-16s %8.1f us/chunk  %7.2f M quads/s per core  %7.0f quads/chunk\n", name, f->seconds * 1e6,
                        f->counters.at("quads/s") / 1e6, f->counters.at("quads/chunk"));
    }
    const auto* floor = get("BM_WriteFloor");
    if(floor)
        std::printf(
            "output-write floor: %.2f M quads/s per core (the plain mesher's quads written with no face tests)\n",
            floor->counters.at("quads/s") / 1e6);
    if(const auto* f = get("BM_MeshPlain"))
        std::printf("plain mesher: %.2f M quads/s per core (goal: at least 80), %.2f of the write floor\n",
                    f->counters.at("quads/s") / 1e6,
                    floor ? f->counters.at("quads/s") / floor->counters.at("quads/s") : 0.0);
    if(const auto* f = get("BM_MeshPlainAo"))
        std::printf("plain mesher with ambient occlusion: %.2f M quads/s per core (goal: at least 50)\n",
                    f->counters.at("quads/s") / 1e6);
    const auto* plain = get("BM_MeshPlain");
    const auto* greedy = get("BM_MeshGreedy");
    if(plain && greedy)
        std::printf("greedy quads / plain quads: %.3f\n",
                    greedy->counters.at("quads/chunk") / plain->counters.at("quads/chunk"));
    const auto* worker = get("BM_SnapshotWorker");
    const auto* whole = get("BM_SnapshotWholeMap");
    if(worker && whole)
        std::printf("snapshot: %.0f bytes per chunk (goal <= 65536) vs %.0f for the whole map: %.4f of the bytes, "
                    "%.1f x faster\n",
                    worker->counters.at("bytes/snapshot"), whole->counters.at("bytes/snapshot"),
                    worker->counters.at("bytes/snapshot") / whole->counters.at("bytes/snapshot"),
                    whole->seconds / worker->seconds);
    const auto* one = get("BM_RebuildAll/1/real_time");
    for(const auto& [name, f] : rep.figures) {
        if(name.rfind("BM_RebuildAll/", 0) != 0 || !one)
            continue;
        std::printf("%-28s %7.1f ms per 1024 chunks, speed-up over one worker %.2f\n", name.c_str(), f.seconds * 1e3,
                    one->seconds / f.seconds);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int64_t> sizes = {1, 2, 4};
    const int max = pool_sizes_max();
    // Doubles while below the maximum, which is then added unless already listed: a maximum of 12
    // gives 1, 2, 4, 8, 12, and a maximum of 4 leaves 1, 2, 4.
    for(int n = 8; n < max; n *= 2)
        sizes.push_back(n);
    if(std::find(sizes.begin(), sizes.end(), max) == sizes.end())
        sizes.push_back(max);
    // Registered here rather than by macro because the pool sizes are known only at run time.
    auto* rebuild = benchmark::RegisterBenchmark("BM_RebuildAll", BM_RebuildAll);
    for(int64_t n : sizes)
        rebuild->Arg(n);
    // The meshing happens on the worker threads, so the CPU time of the calling thread would miss
    // most of it.
    rebuild->UseRealTime()->Unit(benchmark::kMillisecond);

    // Medians need repetitions; interleaving them pairs what the summary
    // compares under the same machine load. Both can be overridden.
    std::vector<char*> args(argv, argv + argc);
    // `args` stores pointers into these two strings, so they must outlive the Initialize call.
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    // Matches only at the start of an argument, so the flag is found whatever value follows it.
    auto given = [&](const char* prefix) {
        for(int i = 1; i < argc; i++)
            if(std::string(argv[i]).rfind(prefix, 0) == 0)
                return true;
        return false;
    };
    if(!given("--benchmark_repetitions"))
        args.push_back(repetitions.data());
    if(!given("--benchmark_enable_random_interleaving"))
        args.push_back(interleave.data());
    int count = static_cast<int>(args.size());
    // Removes the flags it knows and lowers `count`; whatever is left is reported as unknown and
    // ends the program with 1.
    benchmark::Initialize(&count, args.data());
    if(benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    scene(); // generate the map before any timing
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.finish();
    print_summary(reporter);
    benchmark::Shutdown();
    return 0;
}
