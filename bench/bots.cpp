// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server with 32 bots on a generated map: the cost of one 1/60 s tick
// of the whole play update (the bots' decisions and steering, the movement
// steps, respawns, restocks, grenades and the match rules) as a share of the
// tick's budget, and one path search of a bot's decision. Medians of
// repeated runs; no network (bots have no peers).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "server/botpath.h"
#include "server/bots.h"
#include "server/server.h"

namespace {

// 16 bots a team in capture the intel; the dead come back at once so that the
// fight goes on however fast the ticks run.
std::unique_ptr<Server> make_server() {
    auto server = std::make_unique<Server>();
    ServerOptions o;
    o.seed = 11;
    o.seed_given = true;
    o.bots = SERVER_MAX_PLAYERS;
    o.respawn_time = 0.0;
    server_prepare(*server, o);
    return server;
}

Server& bench_server() {
    static std::unique_ptr<Server> server = [] {
        std::unique_ptr<Server> s = make_server();
        // Ten seconds of play first: bots on their way, fights started.
        server_play_update(*s, server_clock());
        for(int i = 0; i < 600; i++)
            server_play_update(*s, s->sim_clock + PLAYER_STEP * 1.01);
        return s;
    }();
    return *server;
}

void BM_Tick32Bots(benchmark::State& state) {
    Server& s = bench_server();
    int64_t plans = s.bots.plans;
    auto start = std::chrono::steady_clock::now();
    for(auto _ : state)
        server_play_update(s, s.sim_clock + PLAYER_STEP * 1.01); // exactly one step
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Seconds per tick over the tick's 1/60 s: the share of one core at 60 ticks a second.
    state.counters["share_of_core"] = seconds / (static_cast<double>(state.iterations()) * PLAYER_STEP);
    state.counters["plans_per_tick"] =
        benchmark::Counter(static_cast<double>(s.bots.plans - plans), benchmark::Counter::kAvgIterations);
    state.counters["bots"] = server_bots_count(s);
}
BENCHMARK(BM_Tick32Bots)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// One bot decision's search: from team 0's side toward a point across the
// map (the enemy intel of a generated map is that far), node limit as in play.
void BM_PathPerDecision(benchmark::State& state) {
    Server& s = bench_server();
    const Map& map = s.map.world.map;
    BotPathScratch scratch;
    std::vector<std::array<int32_t, 4>> trips;
    for(int i = 0; i < 16; i++) {
        int32_t sx = 60 + 8 * i, sy = 160 + 12 * i, gx = 300 + 6 * i, gy = 350 - 10 * i;
        trips.push_back({sx, sy, gx, gy});
    }
    size_t k = 0;
    int64_t expanded = 0, complete = 0;
    for(auto _ : state) {
        const auto& t = trips[k++ % trips.size()];
        auto z = botpath_stand(map, t[0], t[1], 0);
        BotPath path = botpath_find(map, {t[0], t[1], z.value_or(MAP_DEPTH - 1)}, t[2], t[3], {}, scratch);
        expanded += path.expanded;
        complete += path.complete;
        benchmark::DoNotOptimize(path.points.data());
    }
    state.counters["expanded"] = benchmark::Counter(static_cast<double>(expanded), benchmark::Counter::kAvgIterations);
    state.counters["complete"] = benchmark::Counter(static_cast<double>(complete), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PathPerDecision)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// The same search on a short trip (a territory or a hunted enemy near by).
void BM_PathShortTrip(benchmark::State& state) {
    Server& s = bench_server();
    const Map& map = s.map.world.map;
    BotPathScratch scratch;
    int32_t x = 100, y = 256;
    auto z = botpath_stand(map, x, y, 0);
    for(auto _ : state) {
        BotPath path = botpath_find(map, {x, y, z.value_or(MAP_DEPTH - 1)}, x + 20, y + 10, {}, scratch);
        benchmark::DoNotOptimize(path.points.data());
    }
}
BENCHMARK(BM_PathShortTrip)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
