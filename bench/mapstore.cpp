// Map store benchmarks: decoding a generated map against inflating its zlib
// stream, encoding it, and the collapse check of a floating structure of
// 10,000 voxels. Prints the ratios after the runs.
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <chrono>
#include <cstdio>
#include <span>
#include <vector>

#include "base/log.h"
#include "world/mapgen.h"
#include "world/chunk.h"
#include "world/collapse.h"
#include "world/map.h"
#include "world/mapstore.h"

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

// Mean seconds per iteration of each benchmark, for the ratios printed at the end.
double inflate_seconds = 0, decode_seconds = 0, encode_seconds = 0;

double per_iteration(benchmark::State& state, std::chrono::steady_clock::duration total) {
    return std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
}

void BM_Inflate(benchmark::State& state) {
    const Fixture& f = fixture();
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<uint8_t> out(f.vxl.size());
    std::chrono::steady_clock::duration total{};
    for(auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        size_t got = 0;
        libdeflate_zlib_decompress(d, f.zlib.data(), f.zlib.size(), out.data(), out.size(), &got);
        benchmark::DoNotOptimize(got);
        total += std::chrono::steady_clock::now() - t0;
    }
    libdeflate_free_decompressor(d);
    inflate_seconds = per_iteration(state, total);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.vxl.size()));
    state.counters["zlib_bytes"] = static_cast<double>(f.zlib.size());
}
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond);

void BM_MapDecode(benchmark::State& state) {
    const Fixture& f = fixture();
    Map m;
    std::chrono::steady_clock::duration total{};
    for(auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int ok = mapstore_create(m, 512, 512, 64, std::span<const uint8_t>(f.vxl));
        total += std::chrono::steady_clock::now() - t0;
        benchmark::DoNotOptimize(ok);
        state.PauseTiming();
        mapstore_free(m);
        state.ResumeTiming();
    }
    decode_seconds = per_iteration(state, total);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.vxl.size()));
}
BENCHMARK(BM_MapDecode)->Unit(benchmark::kMillisecond);

void BM_MapEncode(benchmark::State& state) {
    const Fixture& f = fixture();
    Map m;
    mapstore_create(m, 512, 512, 64, std::span<const uint8_t>(f.vxl));
    std::chrono::steady_clock::duration total{};
    for(auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::vector<uint8_t> bytes = mapstore_encode(m);
        total += std::chrono::steady_clock::now() - t0;
        benchmark::DoNotOptimize(bytes.data());
    }
    encode_seconds = per_iteration(state, total);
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

// A floating slab of 100 x 100 voxels, one layer, at game height 30, joined to
// the ground by nothing: the check explores all of it, removes it and builds its faces.
void BM_CollapseFloating10k(benchmark::State& state) {
    ChunkSystem chunks;
    World world;
    world.listener = chunk_map_listener(chunks);
    map_init(world);
    const int32_t x0 = 200, z0 = 200, y = 30, side = 100;
    for(auto _ : state) {
        state.PauseTiming();
        for(int32_t z = z0; z < z0 + side; z++)
            for(int32_t x = x0; x < x0 + side; x++)
                map_set_block(world, x, y, z, 0x00336699);
        {
            std::lock_guard lock(chunks.lock);
            hashtable_setup(chunks.updates, 64);
        }
        state.ResumeTiming();
        Debris d{};
        bool fell = collapse_check(world, {x0, y, z0}, d);
        benchmark::DoNotOptimize(fell);
        state.PauseTiming();
        state.counters["voxels"] = d.voxel_count;
        state.counters["faces"] = d.faces.quad_count;
        collapse_debris_release(d);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_CollapseFloating10k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    log_set_threshold(LogLevel::Warn);
    benchmark::Initialize(&argc, argv);
    if(benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Fixture& f = fixture();
    std::printf("map: %zu VXL bytes, %zu zlib bytes\n", f.vxl.size(), f.zlib.size());
    if(inflate_seconds > 0 && decode_seconds > 0)
        std::printf("decode after inflate: %.3f ms decode / %.3f ms inflate = %.2f (goal: at most 0.50)\n",
                    decode_seconds * 1e3, inflate_seconds * 1e3, decode_seconds / inflate_seconds);
    if(inflate_seconds > 0 && encode_seconds > 0)
        std::printf("encode: %.3f ms = %.2f x the inflate time\n", encode_seconds * 1e3,
                    encode_seconds / inflate_seconds);
    return 0;
}
