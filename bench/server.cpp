// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server costs at 32 players on a generated map: one world update (the
// packet built for every player), one 1/60 s play step (movement of every
// player, landings, respawns, restocks, grenades) and the checks of one
// claimed hit (tool, target, team, reach, line of fire, shot rate, clip).
// Medians of repeated runs; no network (the players have no peers).
#include <benchmark/benchmark.h>

#include <memory>

#include "server/server.h"
#include "sim/weapon.h"

namespace {

// Puts player `id` on the ground of its row: team 0 at x 248.5, team 1 at 260.5.
void place(Server& server, ServerPlayer& p) {
    float x = 248.5f + static_cast<float>(p.id % 2) * 12.0f;
    float y = 240.5f + static_cast<float>(p.id / 2);
    int top = server_map_top(server, static_cast<int>(x), static_cast<int>(y));
    Player& m = server.sim.slot[p.id];
    m.pos = m.eye = vec3_wire_to_game({x, y, static_cast<float>(top) - 2.4f});
    m.velocity = {};
    m.orientation = {m.team == 0 ? 1.0f : -1.0f, 0.0f, 0.0f};
}

// Players 0..31 in two rows facing each other across the middle of the map.
std::unique_ptr<Server> make_server() {
    auto server = std::make_unique<Server>();
    ServerOptions o;
    o.seed = 11;
    o.seed_given = true;
    server_prepare(*server, o);
    for(ServerPlayer& p : server->players) {
        p.state = SlotState::Playing;
        p.name = "Player" + std::to_string(p.id);
        server_sim(*server, p).team = static_cast<int8_t>(p.id % 2);
        server_spawn(*server, p);
        place(*server, p);
    }
    return server;
}

Server& bench_server() {
    static std::unique_ptr<Server> server = make_server();
    return *server;
}

void BM_WorldUpdate32(benchmark::State& state) {
    Server& s = bench_server();
    size_t bytes = 0;
    for(auto _ : state)
        for(const ServerPlayer& p : s.players) {
            std::vector<uint8_t> packet = server_world_update(s, p);
            bytes += packet.size();
            benchmark::DoNotOptimize(packet.data());
        }
    state.counters["bytes_per_player"] =
        benchmark::Counter(static_cast<double>(bytes) / SERVER_MAX_PLAYERS, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WorldUpdate32)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// A third of the players walk (and turn back now and then to stay on the map).
void BM_PlayStep32(benchmark::State& state) {
    Server& s = bench_server();
    for(ServerPlayer& p : s.players)
        s.sim.slot[p.id].input_keys = static_cast<uint8_t>(p.id % 3 == 0 ? INPUT_FORWARD : 0);
    server_play_update(s, server_clock());
    int64_t steps = 0;
    for(auto _ : state) {
        server_play_update(s, s.sim_clock + PLAYER_STEP * 1.01); // exactly one step
        if(++steps % 600 == 0)
            for(ServerPlayer& p : s.players)
                s.sim.slot[p.id].orientation = s.sim.slot[p.id].orientation * -1.0f;
    }
    for(ServerPlayer& p : s.players) {
        s.sim.slot[p.id].input_keys = 0;
        place(s, p);
    }
}
BENCHMARK(BM_PlayStep32)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// Player 0 (team 0) shoots player 1 (team 1) twelve blocks off; the shot-rate,
// clip and health state is reset each time so every hit passes all checks.
void BM_HitCheckPerShot(benchmark::State& state) {
    Server& s = bench_server();
    ServerPlayer& shooter = s.players[0];
    ServerPlayer& target = s.players[1];
    server_sim(s, shooter).held_tool = TOOL_GUN;
    place(s, shooter);
    place(s, target);
    for(auto _ : state) {
        shooter.shot_ready = 0;
        shooter.shot_time = -1;
        server_sim(s, shooter).ammo = 10;
        target.health = 100;
        server_hit(s, shooter, PacketHit{1, 3});
        benchmark::DoNotOptimize(target.health);
    }
    state.counters["damaged"] = target.health < 100 ? 1 : 0;
}
BENCHMARK(BM_HitCheckPerShot)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
