// SPDX-License-Identifier: GPL-3.0-or-later
// Map store benchmarks: decoding a generated map against inflating its zlib
// stream (warm, into reused storage by the reader threads and by one thread,
// and into fresh storage, and the first load
// of a fresh process, measured in new processes on five maps), encoding it, and the
// collapse check of floating structures of 10,000 and 20,000 voxels on the
// flat map and on the densest map (the 3-D checker). The summary after the runs gives medians
// over the repetitions and ratios of medians from the same run.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/log.h"
#include "bench_args.h"
#include "bench_stats.h"
#include "world/chunk.h"
#include "world/collapse.h"
#include "world/map.h"
#include "world/mapgen.h"
#include "world/mapstore.h"
#include "bench_maps.h"

namespace {

constexpr uint32_t SEED = 2024;

struct Fixture {
    std::vector<uint8_t> vxl;  // a generated map
    std::vector<uint8_t> zlib; // the same bytes as a zlib stream
    Fixture() {
        vxl = mapgen_generate_vxl(SEED);
        libdeflate_compressor* c = libdeflate_alloc_compressor(9);
        zlib.resize(libdeflate_zlib_compress_bound(c, vxl.size()));
        zlib.resize(libdeflate_zlib_compress(c, vxl.data(), vxl.size(), zlib.data(), zlib.size()));
        libdeflate_free_compressor(c);
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_Inflate(benchmark::State& state) {
    const Fixture& f = fixture();
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<uint8_t> out(f.vxl.size());
    for(auto _ : state) {
        size_t got = 0;
        libdeflate_zlib_decompress(d, f.zlib.data(), f.zlib.size(), out.data(), out.size(), &got);
        benchmark::DoNotOptimize(got);
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.vxl.size()));
    state.counters["zlib_bytes"] = static_cast<double>(f.zlib.size());
}
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond);

// A map loaded over the one held before (the store reuses its storage), by
// the reader threads a client uses, and by the calling thread alone.
void decode_bench(benchmark::State& state, unsigned threads) {
    const Fixture& f = fixture();
    Map m;
    for(auto _ : state) {
        int ok = mapstore_create_threads(m, 512, 512, 64, std::span<const uint8_t>(f.vxl), threads);
        benchmark::DoNotOptimize(ok);
    }
    mapstore_free(m);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.vxl.size()));
    state.counters["threads"] = threads;
}
void BM_MapDecode(benchmark::State& state) {
    decode_bench(state, mapstore_read_threads());
}
void BM_MapDecodeOneThread(benchmark::State& state) {
    decode_bench(state, 1);
}
BENCHMARK(BM_MapDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapDecodeOneThread)->Unit(benchmark::kMillisecond);

// The same into storage freed after every load (the store allocates afresh).
void BM_MapDecodeFreshStorage(benchmark::State& state) {
    const Fixture& f = fixture();
    Map m;
    for(auto _ : state) {
        int ok = mapstore_create(m, 512, 512, 64, std::span<const uint8_t>(f.vxl));
        benchmark::DoNotOptimize(ok);
        state.PauseTiming();
        mapstore_free(m);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.vxl.size()));
}
BENCHMARK(BM_MapDecodeFreshStorage)->Unit(benchmark::kMillisecond);

void BM_MapEncode(benchmark::State& state) {
    const Fixture& f = fixture();
    Map m;
    mapstore_create(m, 512, 512, 64, std::span<const uint8_t>(f.vxl));
    for(auto _ : state) {
        std::vector<uint8_t> bytes = mapstore_encode(m);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.vxl.size()));
    mapstore_free(m);
}
BENCHMARK(BM_MapEncode)->Unit(benchmark::kMillisecond);

void BM_MapGenerate(benchmark::State& state) {
    for(auto _ : state) {
        std::vector<uint8_t> bytes = mapgen_generate_vxl(SEED);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_MapGenerate)->Unit(benchmark::kMillisecond);

// ---- collapse check ----------------------------------------------------------

// The densest map, the 3-D checker: every cell alternates solid and air along
// x, y and z, so every solid voxel is exposed on all six sides and every
// colour list holds 8,192 entries.
Map dense_map() {
    const std::vector<uint64_t> columns = bench_checker_columns();
    Map m;
    mapstore_create_columns(
        m, 512, 512, 64, columns, [](const void*, uint32_t x, uint32_t y, uint32_t z) { return x ^ y << 8 ^ z << 16; },
        nullptr);
    return m;
}

// A floating slab of side x side voxels and `layers` layers from game height
// 30, rebuilt before every check (untimed) and removed by it: the check
// explores all of it, removes it and builds its faces. On the dense map the
// slab sits in a cleared box with a gap of five columns around it.
void collapse_bench(benchmark::State& state, int32_t layers, bool dense) {
    ChunkSystem chunks;
    World world;
    world.listener = chunk_map_listener(chunks);
    if(dense) {
        map_replace(world, dense_map());
        std::vector<MapCell> gap;
        for(int32_t y = 25; y < 37; y++)
            for(int32_t z = 195; z < 305; z++)
                for(int32_t x = 195; x < 305; x++)
                    gap.push_back(cell_game_to_store({x, y, z}));
        mapstore_remove_many(world.map, gap);
    } else {
        map_init(world);
    }
    const int32_t x0 = 200, z0 = 200, y0 = 30, side = 100;
    for(auto _ : state) {
        state.PauseTiming();
        for(int32_t y = y0; y < y0 + layers; y++)
            for(int32_t z = z0; z < z0 + side; z++)
                for(int32_t x = x0; x < x0 + side; x++)
                    map_set_block(world, x, y, z, 0x00336699);
        {
            std::lock_guard lock(chunks.lock);
            hashtable_setup(chunks.updates, 64);
        }
        state.ResumeTiming();
        Debris d{};
        bool fell = collapse_check(world, {x0, y0, z0}, d);
        benchmark::DoNotOptimize(fell);
        state.PauseTiming();
        state.counters["voxels"] = d.voxel_count;
        state.counters["faces"] = d.faces.quad_count;
        collapse_debris_release(d);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * side * side * layers);
}

void BM_CollapseFloating10k(benchmark::State& state) {
    collapse_bench(state, 1, false);
}
void BM_CollapseFloating20k(benchmark::State& state) {
    collapse_bench(state, 2, false);
}
void BM_CollapseFloating10kDenseMap(benchmark::State& state) {
    collapse_bench(state, 1, true);
}
void BM_CollapseFloating20kDenseMap(benchmark::State& state) {
    collapse_bench(state, 2, true);
}
BENCHMARK(BM_CollapseFloating10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollapseFloating20k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollapseFloating10kDenseMap)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CollapseFloating20kDenseMap)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- summary -----------------------------------------------------------------

// Keeps the real time per iteration of every repetition. Aggregate rows such
// as _mean, _stddev and _cv are not timings and are left out; the _median row
// stands in only when the repetitions themselves are not reported
// (--benchmark_report_aggregates_only).
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, double> reported_median;
    void ReportRuns(const std::vector<Run>& runs) override {
        for(const Run& r : runs) {
            if(r.error_occurred)
                continue;
            const double s = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            if(r.run_type == Run::RT_Iteration)
                seconds[r.run_name.function_name].push_back(s);
            else if(r.aggregate_name == "median")
                reported_median[r.run_name.function_name] = s;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// One first load in a fresh process (this program run anew with
// --first-load-child ZLIB_FILE VXL_BYTES FD): the stream is read from its file
// first, then inflated into a new buffer and decoded into a new map, as a
// client's first map is. Writes seconds and page faults of each step to FD.
[[noreturn]] void first_load_child(const char* path, size_t vxl_bytes, int fd) {
    double out[4] = {0, 0, 0, 0};
    FILE* f = std::fopen(path, "rb");
    std::vector<uint8_t> zlib;
    if(f) {
        uint8_t piece[65536];
        size_t n;
        while((n = std::fread(piece, 1, sizeof piece, f)) > 0)
            zlib.insert(zlib.end(), piece, piece + n);
        std::fclose(f);
    }
    rusage before{}, middle{}, after{};
    getrusage(RUSAGE_SELF, &before);
    auto t0 = std::chrono::steady_clock::now();
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<uint8_t> vxl(vxl_bytes);
    size_t got = 0;
    libdeflate_zlib_decompress(d, zlib.data(), zlib.size(), vxl.data(), vxl.size(), &got);
    libdeflate_free_decompressor(d);
    auto t1 = std::chrono::steady_clock::now();
    getrusage(RUSAGE_SELF, &middle);
    Map m;
    int ok = mapstore_create(m, 512, 512, 64, std::span<const uint8_t>(vxl.data(), got));
    auto t2 = std::chrono::steady_clock::now();
    getrusage(RUSAGE_SELF, &after);
    benchmark::DoNotOptimize(ok);
    if(ok && got == vxl_bytes) {
        out[0] = std::chrono::duration<double>(t1 - t0).count();
        out[1] = std::chrono::duration<double>(t2 - t1).count();
        out[2] = static_cast<double>(middle.ru_minflt - before.ru_minflt);
        out[3] = static_cast<double>(after.ru_minflt - middle.ru_minflt);
    }
    ssize_t n = write(fd, out, sizeof out);
    _exit(n == static_cast<ssize_t>(sizeof out) ? 0 : 1);
}

struct FirstLoad {
    std::vector<double> inflate, decode, ratio, inflate_faults, decode_faults;
};

// `runs` first loads of one map's stream, each in a new process.
FirstLoad measure_first_loads(const std::vector<uint8_t>& zlib, size_t vxl_bytes, int runs) {
    FirstLoad r;
    const std::string path = "bench_mapstore_first_load.zlib";
    if(FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(zlib.data(), 1, zlib.size(), f);
        std::fclose(f);
    }
    for(int i = 0; i < runs; i++) {
        int fds[2];
        if(pipe(fds) != 0)
            break;
        pid_t pid = fork();
        if(pid == 0) {
            close(fds[0]);
            const std::string bytes = std::to_string(vxl_bytes), fd = std::to_string(fds[1]);
            execl("/proc/self/exe", "bench_mapstore", "--first-load-child", path.c_str(), bytes.c_str(), fd.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        double got[4] = {0, 0, 0, 0};
        ssize_t n = pid > 0 ? read(fds[0], got, sizeof got) : -1;
        close(fds[0]);
        if(pid > 0)
            waitpid(pid, nullptr, 0);
        if(n != static_cast<ssize_t>(sizeof got) || got[0] <= 0)
            continue;
        r.inflate.push_back(got[0]);
        r.decode.push_back(got[1]);
        r.ratio.push_back(got[1] / got[0]);
        r.inflate_faults.push_back(got[2]);
        r.decode_faults.push_back(got[3]);
    }
    std::remove(path.c_str());
    return r;
}

void print_summary(const MedianReporter& rep) {
    auto med = [&](const char* name) {
        auto it = rep.seconds.find(name);
        if(it != rep.seconds.end())
            return bench_median(it->second);
        auto m = rep.reported_median.find(name);
        return m == rep.reported_median.end() ? 0.0 : m->second;
    };
    auto spread = [&](const char* name) {
        auto it = rep.seconds.find(name);
        if(it == rep.seconds.end() || it->second.empty())
            return std::string("-");
        auto [lo, hi] = std::minmax_element(it->second.begin(), it->second.end());
        char text[64];
        std::snprintf(text, sizeof text, "%zu runs, %.3f..%.3f ms", it->second.size(), *lo * 1e3, *hi * 1e3);
        return std::string(text);
    };
    const Fixture& f = fixture();
    std::printf("\n== map store summary (medians over repetitions) ==\n");
    std::printf("map: %zu VXL bytes, %zu zlib bytes\n", f.vxl.size(), f.zlib.size());
    for(const char* name : {"BM_Inflate", "BM_MapDecode", "BM_MapDecodeOneThread", "BM_MapDecodeFreshStorage",
                            "BM_MapEncode", "BM_MapGenerate", "BM_CollapseFloating10k", "BM_CollapseFloating20k",
                            "BM_CollapseFloating10kDenseMap", "BM_CollapseFloating20kDenseMap"})
        if(med(name) > 0)
            std::printf("%-32s %8.3f ms  (%s)\n", name, med(name) * 1e3, spread(name).c_str());
    const double inflate = med("BM_Inflate");
    if(inflate > 0 && med("BM_MapDecode") > 0)
        std::printf("decode / inflate, warm, storage reused: %.2f with %u reader threads (goal: at most 0.50)\n",
                    med("BM_MapDecode") / inflate, mapstore_read_threads());
    if(inflate > 0 && med("BM_MapDecodeOneThread") > 0)
        std::printf("decode / inflate, warm, storage reused, one thread: %.2f\n",
                    med("BM_MapDecodeOneThread") / inflate);
    if(inflate > 0 && med("BM_MapDecodeFreshStorage") > 0)
        std::printf("decode / inflate, warm, fresh storage:  %.2f\n", med("BM_MapDecodeFreshStorage") / inflate);
    if(inflate > 0 && med("BM_MapEncode") > 0)
        std::printf("encode / inflate: %.2f\n", med("BM_MapEncode") / inflate);
    if(med("BM_CollapseFloating10k") > 0)
        std::printf("collapse 10,000 voxels: %.2f ms flat map, %.2f ms 3-D checker (goal: at most 1.5 on every map)\n",
                    med("BM_CollapseFloating10k") * 1e3, med("BM_CollapseFloating10kDenseMap") * 1e3);
    if(med("BM_CollapseFloating20k") > 0)
        std::printf("collapse 20,000 voxels: %.2f ms flat map, %.2f ms 3-D checker (goal: at most 3 on every map)\n",
                    med("BM_CollapseFloating20k") * 1e3, med("BM_CollapseFloating20kDenseMap") * 1e3);
}

// The five maps of the paired comparison, as VXL bytes: generated, hills (a
// smooth height field, one span a column), caves (land hollowed by spheres),
// noise (55 % of the voxels solid below z = 24) and the 3-D checker (every
// cell alternates solid and air along x, y and z).
uint32_t paint(const void*, uint32_t x, uint32_t y, uint32_t z) {
    return 0x7F000000u | ((x * 7 + z * 13) & 0xFFu) << 16 | ((y * 5 + z * 3) & 0xFFu) << 8 | ((x ^ y) & 0xFFu);
}

std::vector<uint8_t> vxl_of_columns(const std::vector<uint64_t>& columns) {
    Map m;
    mapstore_create_columns(m, 512, 512, 64, columns, paint, nullptr);
    std::vector<uint8_t> out = mapstore_encode(m);
    mapstore_free(m);
    return out;
}

struct NamedMap {
    const char* name;
    std::vector<uint8_t> vxl, zlib;
};

std::vector<NamedMap> five_maps() {
    std::vector<NamedMap> maps;
    maps.push_back({"generated", fixture().vxl, {}});
    std::vector<uint64_t> c(512 * 512);
    for(int y = 0; y < 512; y++)
        for(int x = 0; x < 512; x++)
            c[static_cast<size_t>(y) * 512 + x] =
                ~0ull << (32 + static_cast<int>(12 * std::sin(x * 0.03) * std::cos(y * 0.021)));
    maps.push_back({"hills", vxl_of_columns(c), {}});
    std::mt19937 rng(1);
    for(int y = 0; y < 512; y++)
        for(int x = 0; x < 512; x++)
            c[static_cast<size_t>(y) * 512 + x] = ~0ull << (30 + static_cast<int>(8 * std::sin(x * 0.02)));
    bench_carve_caves(c, rng);
    maps.push_back({"caves", vxl_of_columns(c), {}});
    std::bernoulli_distribution solid(0.55);
    for(uint64_t& v : c) {
        v = 1ull << 63;
        for(int z = 24; z < 63; z++)
            if(solid(rng))
                v |= 1ull << z;
    }
    maps.push_back({"noise", vxl_of_columns(c), {}});
    c = bench_checker_columns();
    maps.push_back({"checker", vxl_of_columns(c), {}});
    libdeflate_compressor* z = libdeflate_alloc_compressor(9);
    for(NamedMap& m : maps) {
        m.zlib.resize(libdeflate_zlib_compress_bound(z, m.vxl.size()));
        m.zlib.resize(libdeflate_zlib_compress(z, m.vxl.data(), m.vxl.size(), m.zlib.data(), m.zlib.size()));
    }
    libdeflate_free_compressor(z);
    return maps;
}

double seconds_of(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Warm, storage reused: inflate on one thread against the map store's read on
// one thread and on the reader threads, interleaved run by run; the ratios
// are medians of the per-run ratios. The store's own choice (mapstore_create:
// threads only where they win) is the third column's.
void five_maps_summary(int runs) {
    const std::vector<NamedMap> maps = five_maps();
    const unsigned threads = mapstore_read_threads();
    std::printf("\n== decode / inflate on five maps (warm, storage reused, %d interleaved runs, medians of the "
                "per-run ratios; goal: at most 0.50 with whatever threads the store uses) ==\n",
                runs);
    std::printf("%-10s %9s %9s %10s  %-22s %-22s %-22s\n", "map", "VXL MB", "zlib MB", "inflate ms", "one thread",
                "reader threads", "as the store reads");
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for(const NamedMap& m : maps) {
        std::vector<uint8_t> out(m.vxl.size());
        Map map;
        mapstore_create(map, 512, 512, 64, m.vxl); // storage to reuse
        std::vector<double> inflate, one, many, chosen;
        for(int r = 0; r < runs; r++) {
            const double i = seconds_of([&] {
                size_t got = 0;
                libdeflate_zlib_decompress(d, m.zlib.data(), m.zlib.size(), out.data(), out.size(), &got);
            });
            const double a = seconds_of([&] { mapstore_create_threads(map, 512, 512, 64, m.vxl, 1); });
            const double b = seconds_of([&] { mapstore_create_threads(map, 512, 512, 64, m.vxl, threads); });
            const double c = seconds_of([&] { mapstore_create(map, 512, 512, 64, m.vxl); });
            inflate.push_back(i);
            one.push_back(a / i);
            many.push_back(b / i);
            chosen.push_back(c / i);
        }
        mapstore_free(map);
        auto cell = [](std::vector<double>& v) {
            auto [lo, hi] = std::minmax_element(v.begin(), v.end());
            char text[64];
            std::snprintf(text, sizeof text, "%.2f (%.2f..%.2f)", bench_median(v), *lo, *hi);
            return std::string(text);
        };
        std::printf("%-10s %9.1f %9.1f %10.3f  %-22s %-22s %-22s\n", m.name,
                    static_cast<double>(m.vxl.size()) / (1 << 20), static_cast<double>(m.zlib.size()) / (1 << 20),
                    bench_median(inflate) * 1e3, cell(one).c_str(), cell(many).c_str(), cell(chosen).c_str());
    }
    libdeflate_free_decompressor(d);
    std::printf("(reader threads: %u)\n", threads);
}

} // namespace

int main(int argc, char** argv) {
    log_set_threshold(LogLevel::Warn);
    if(argc == 5 && std::strcmp(argv[1], "--first-load-child") == 0)
        first_load_child(argv[2], std::strtoull(argv[3], nullptr, 10), std::atoi(argv[4]));
    if(!bench_initialize(argc, argv, 9))
        return 1;
    fixture(); // generate the map before any timing
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_summary(reporter);
    five_maps_summary(11);
    std::printf("\n== first load in a fresh process (a new program, not a fork; medians of the per-process ratios; "
                "goal: at most 0.70) ==\n");
    for(const NamedMap& m : five_maps()) {
        const FirstLoad first = measure_first_loads(m.zlib, m.vxl.size(), 9);
        if(first.ratio.empty()) {
            std::printf("%-10s no child reported\n", m.name);
            continue;
        }
        std::printf("%-10s %zu processes: inflate %.3f ms (%.0f page faults), decode %.3f ms (%.0f page faults), "
                    "decode / inflate %.2f (%.2f..%.2f)\n",
                    m.name, first.ratio.size(), bench_median(first.inflate) * 1e3, bench_median(first.inflate_faults),
                    bench_median(first.decode) * 1e3, bench_median(first.decode_faults), bench_median(first.ratio),
                    *std::min_element(first.ratio.begin(), first.ratio.end()),
                    *std::max_element(first.ratio.begin(), first.ratio.end()));
    }
    return 0;
}
