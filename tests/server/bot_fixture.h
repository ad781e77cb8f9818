// SPDX-License-Identifier: GPL-3.0-or-later
// Bot test fixture: a 512 x 512 map built in code from solid columns (ground,
// walls, ledges, water), a prepared server on it without a network, players
// placed by the test, and a clock the test drives in 1/60 s steps.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/file.h"
#include "server/botpath.h"
#include "server/bots.h"
#include "server/server.h"

namespace bot_test {

// Solid bits per column (bit z set: store cell z solid), store frame.
struct Terrain {
    std::vector<uint64_t> columns = std::vector<uint64_t>(size_t(MAP_WIDTH) * MAP_LENGTH, uint64_t(1) << 63);

    // Solid from store z `top` down to the bottom layer in the rectangle.
    void ground(int x0, int y0, int x1, int y1, int top) {
        for(int y = y0; y <= y1; y++)
            for(int x = x0; x <= x1; x++)
                columns[size_t(y) * MAP_WIDTH + x] |= ~uint64_t(0) << top;
    }
    // Cells z0..z1 of the rectangle solid.
    void block(int x0, int y0, int x1, int y1, int z0, int z1) {
        for(int y = y0; y <= y1; y++)
            for(int x = x0; x <= x1; x++)
                for(int z = z0; z <= z1; z++)
                    columns[size_t(y) * MAP_WIDTH + x] |= uint64_t(1) << z;
    }
    void build(Map& map) const {
        mapstore_free(map);
        auto colour = [](const void*, uint32_t, uint32_t, uint32_t z) -> uint32_t { return 0x406020u + z * 3u; };
        ASSERT_TRUE(mapstore_create_columns(map, MAP_WIDTH, MAP_LENGTH, MAP_DEPTH, columns, colour, nullptr));
    }
};

// The land most tests stand on: a plain at store z 40 over the middle of the map.
inline constexpr int PLAIN = 40;
inline Terrain plain() {
    Terrain t;
    t.ground(128, 128, 383, 383, PLAIN);
    return t;
}

// A server prepared on the terrain (written as a VXL file and loaded as any map).
struct BotServer {
    std::unique_ptr<Server> server = std::make_unique<Server>();
    double now = 0;
    bool ready = false;

    explicit BotServer(const Terrain& terrain, uint8_t mode = GAME_MODE_CTF,
                       BotDifficulty difficulty = BotDifficulty::Normal) {
        Map map;
        terrain.build(map);
        std::vector<uint8_t> vxl = mapstore_encode(map);
        mapstore_free(map);
        std::string path = "bot_terrain.vxl";
        if(!file_write_atomic(path.c_str(), vxl))
            return;
        ServerOptions o;
        o.map_path = path;
        o.seed = 5;
        o.seed_given = true;
        o.mode = mode;
        o.bot_difficulty = difficulty;
        o.respawn_time = 1000; // the dead stay dead while a test looks
        ready = server_prepare(*server, o);
        now = server_clock();
        // Objectives in the far corners of the plain, out of every test's way.
        intel_at(0, 132.5F, 380.5F);
        intel_at(1, 380.5F, 132.5F);
        server->state.ctf.base[0] = {132.5F, 132.5F, static_cast<float>(PLAIN)};
        server->state.ctf.base[1] = {380.5F, 380.5F, static_cast<float>(PLAIN)};
    }
    Server& s() { return *server; }
    ServerPlayer& player(int id) { return server->players[id]; }
    Player& body(int id) { return server->sim.slot[id]; }
    NetVec3 pos(int id) const { return server_wire_pos(*server, server->players[id]); }

    // Puts a body standing on column (x, y) with ground cell `top`, view along wire +x.
    void place(int id, float x, float y, int top) {
        Player& m = body(id);
        m.pos = vec3_wire_to_game({x, y, static_cast<float>(top) - 2.25F});
        m.eye = m.pos;
        m.velocity = {};
        m.orientation = {1.0F, 0.0F, 0.0F};
    }
    // A bot on `team`, standing at (x, y).
    int add_bot(int8_t team, float x, float y, int top = PLAIN) {
        std::array<bool, SERVER_MAX_PLAYERS> before{};
        for(int i = 0; i < SERVER_MAX_PLAYERS; i++)
            before[i] = server_bots_is_bot(*server, i);
        EXPECT_TRUE(server_bots_add(*server, team));
        for(int i = 0; i < SERVER_MAX_PLAYERS; i++)
            if(server_bots_is_bot(*server, i) && !before[i]) {
                place(i, x, y, top);
                return i;
            }
        ADD_FAILURE() << "no bot joined";
        return -1;
    }
    // A player without a connection that only stands where it is put.
    int add_dummy(int8_t team, float x, float y, int top = PLAIN) {
        for(int i = 0; i < SERVER_MAX_PLAYERS; i++) {
            ServerPlayer& p = player(i);
            if(p.state != SlotState::Free)
                continue;
            p.state = SlotState::Playing;
            p.name = "Dummy" + std::to_string(i);
            server_sim(*server, p).team = team;
            server_spawn(*server, p);
            place(i, x, y, top);
            return i;
        }
        ADD_FAILURE() << "no free slot";
        return -1;
    }
    // The intel of team `owner` lies at home on column (x, y).
    void intel_at(int8_t owner, float x, float y, int top = PLAIN) {
        server->state.ctf.intel[owner] = CtfIntel{0, x, y, static_cast<float>(top)};
        server->match.intel[owner].home = {x, y, static_cast<float>(top)};
    }
    // The bot guards its own intel, put where it stands: it stays about there.
    void guard(int bot) {
        server->bots.bot[bot].role = 1;
        NetVec3 at = pos(bot);
        intel_at(body(bot).team, at.x, at.y, static_cast<int>(std::lround(at.z + 2.25F)));
    }
    // Team `owner`'s intel is carried by `carrier`.
    bool carries(int carrier, int8_t owner) const {
        const CtfModeData& ctf = server->state.ctf;
        return (ctf.intel_flags & (1u << owner)) && ctf.intel[owner].carrier == carrier;
    }
    // One 1/60 s step of the whole server (bots, movement, restocks).
    void step() {
        now += PLAYER_STEP;
        server_play_update(*server, now);
    }
    // Steps until `done` holds or `seconds` of game time pass; true when it held.
    bool run_until(double seconds, const std::function<bool()>& done) {
        for(int i = 0; i < static_cast<int>(seconds * 60); i++) {
            step();
            if(done())
                return true;
        }
        return false;
    }
    bool solid(int x, int y, int z) const { return mapstore_is_solid(server->map.world.map, x, y, z); }
};

} // namespace bot_test
