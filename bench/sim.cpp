// SPDX-License-Identifier: GPL-3.0-or-later
// Simulation costs: the movement step of all 256 player slots (goal: under 1 %
// of a 60 Hz frame, 167 us, on one core), one shot's hit check against 32
// players, and a 10,000-voxel falling structure's sub-step and break-up
// (goal with the collapse check: 5 ms). Each runs on the real map store.
#include <benchmark/benchmark.h>

#include <vector>

#include "sim/debrisbody.h"
#include "sim/hitscan.h"
#include "sim/player.h"
#include "world/mapstore.h"

namespace {

// A map with a floor at store depth 60 over the middle 256 x 256 columns.
struct BenchMap {
    Map map;
    BenchMap() {
        mapstore_create(map, 512, 512, 64, nullptr, 0);
        for(int x = 128; x < 384; ++x)
            for(int y = 128; y < 384; ++y)
                for(int z = 60; z < 63; ++z)
                    mapstore_set(map, x, y, z, 0x808080);
    }
    ~BenchMap() { mapstore_free(map); }
};

void fill_players(Players& ps, int count) {
    for(int i = 0; i < count; ++i) {
        Player& p = ps.slot[static_cast<size_t>(i)];
        p.connected = p.alive = 1;
        p.team = static_cast<int8_t>(i % 2);
        p.pos =
            p.eye = {140.5F + static_cast<float>(i % 16) * 14.0F, 6.0F, 140.5F + static_cast<float>(i / 16) * 14.0F};
        p.orientation = p.orientation_smooth = {0.6F, 0.0F, 0.8F};
        p.input_keys = static_cast<uint8_t>(INPUT_FORWARD | ((i % 3) == 0 ? INPUT_SPRINT : 0));
    }
}

void BM_PhysicsStep256(benchmark::State& state) {
    const BenchMap bench;
    const MapWorld world(bench.map);
    Players ps;
    fill_players(ps, PLAYERS_MAX);
    std::array<PlayerStepEvents, PLAYERS_MAX> events{};
    float now = 0.0F;
    for(auto _ : state) {
        now += PLAYER_STEP;
        players_physics_step(ps, world, now, events);
        benchmark::DoNotOptimize(events);
        if(now > 5.0F) { // walk the same stretch again
            state.PauseTiming();
            fill_players(ps, PLAYERS_MAX);
            now = 0.0F;
            state.ResumeTiming();
        }
    }
}

void BM_HitscanPerShot(benchmark::State& state) {
    const BenchMap bench;
    const MapWorld world(bench.map);
    Players ps;
    fill_players(ps, 32);
    for(auto _ : state) {
        const HitResult r = weapon_hitscan(world, ps, 0, {150.0F, 7.0F, 150.0F}, {0.6F, -0.02F, 0.8F}, 128.0F, 1.0F);
        benchmark::DoNotOptimize(r);
    }
}

void BM_DebrisFall10k(benchmark::State& state) {
    const BenchMap bench;
    const MapWorld world(bench.map);
    std::vector<DebrisVoxel> voxels;
    for(int x = 0; x < 100; ++x)
        for(int z = 0; z < 100; ++z)
            voxels.push_back({200 + x, 30, 200 + z, 0x445566});
    EffectRng rng;
    const DebrisBody start = debris_body_make(voxels, rng);
    for(auto _ : state) {
        DebrisBody b = start;
        ParticleList particles;
        const DebrisEvent e = debris_update(b, world, PLAYER_STEP); // no contact: every voxel tested
        debris_break_up(b, particles, rng, 1.0F);
        benchmark::DoNotOptimize(e);
        benchmark::DoNotOptimize(particles.items.data());
    }
}

} // namespace

BENCHMARK(BM_PhysicsStep256)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HitscanPerShot)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DebrisFall10k)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
