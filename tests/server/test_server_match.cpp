// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server match rules on small maps built here: the intel's pickup,
// drop, return and capture, restocks, territory progress, the round's end by
// a win or the time limit, the rotation and its folders, placement on land;
// and over real ENet on 127.0.0.1 the packets a client sees for a capture,
// a territory and the next map of the rotation.
#include <libdeflate.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "server/match.h"
#include "server_fixture.h"

using namespace server_test;

namespace {

using Top = std::function<int(int, int)>;

// VXL bytes of a map whose column (x, y) is solid from `top(x, y)` down
// (63: only the floor, which counts as water).
Bytes vxl_of(const Top& top) {
    Bytes out;
    out.reserve(512 * 512 * 8);
    for(int y = 0; y < 512; y++)
        for(int x = 0; x < 512; x++) {
            uint8_t t = static_cast<uint8_t>(top(x, y));
            for(uint8_t b : {uint8_t(0), t, t, uint8_t(0), uint8_t(0x40), uint8_t(0x90), uint8_t(0x40), uint8_t(0x7F)})
                out.push_back(b);
        }
    return out;
}

std::string map_file(const std::string& name, const Top& top) {
    EXPECT_TRUE(file_write_atomic(name.c_str(), vxl_of(top)));
    return name;
}

// Flat land at z = 40 over x, y in 100..299, water around it.
int land_top(int x, int y) {
    return x >= 100 && x < 300 && y >= 100 && y < 300 ? 40 : 63;
}

const std::string& land_map() {
    static const std::string path = map_file("match_land.vxl", land_top);
    return path;
}

ServerOptions match_options(uint8_t mode, const std::string& map = land_map()) {
    ServerOptions o;
    o.port = 0;
    o.bind_address = "127.0.0.1";
    o.map_path = map;
    o.seed = 11;
    o.seed_given = true;
    o.mode = mode;
    return o;
}

// A prepared server without a host: players sit in slots without a peer and
// the match rules run on a clock the test chooses.
struct Match {
    Server server;
    bool ready = false;
    explicit Match(const ServerOptions& o) { ready = server_prepare(server, o); }

    ServerPlayer& join(uint8_t id, int8_t team) {
        ServerPlayer& p = server.players[id];
        p.state = SlotState::Joining;
        server_join(server, p, PacketExistingPlayer{id, team, 0, 2, 0, {1, 2, 3}, "P" + std::to_string(id)});
        return p;
    }
    // The body at rest standing on the ground point `g` (wire frame).
    void stand(ServerPlayer& p, NetVec3 g) {
        Player& m = server.sim.slot[p.id];
        m.pos = vec3_wire_to_game({g.x, g.y, g.z - 2.4F});
        m.eye = m.pos;
        m.velocity = {};
    }
    void update(double now) { server_match_update(server, now); }
    CtfModeData& ctf() { return server.state.ctf; }
    TcModeData& tc() { return server.state.tc; }
    NetVec3 intel(int t) { return {ctf().intel[t].x, ctf().intel[t].y, ctf().intel[t].z}; }
    NetVec3 territory(int k) { return {tc().territories[k].x, tc().territories[k].y, tc().territories[k].z}; }
};

bool same_point(NetVec3 a, NetVec3 b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Somewhere on the land far from every objective of the test map's sides.
constexpr NetVec3 MIDDLE{200.5F, 200.5F, 40.0F};

} // namespace

TEST(ServerMatch, IntelIsTakenCarriedDroppedAndReturned) {
    Match m(match_options(GAME_MODE_CTF));
    ASSERT_TRUE(m.ready);
    ServerPlayer& anna = m.join(0, 0);
    ServerPlayer& bert = m.join(1, 1);
    NetVec3 home1 = m.intel(1);
    m.update(100);

    // Her own team's intel at home is nothing to her.
    m.stand(anna, m.intel(0));
    m.update(100.1);
    EXPECT_EQ(m.ctf().intel_flags, 0);

    // The enemy's: carried, the carrier written where the position was.
    m.stand(anna, home1);
    m.update(100.2);
    ASSERT_EQ(m.ctf().intel_flags, 2);
    EXPECT_EQ(m.ctf().intel[1].carrier, anna.id);

    // Her death drops it on the ground under her.
    m.stand(anna, MIDDLE);
    server_kill(m.server, anna, bert, 0);
    EXPECT_EQ(m.ctf().intel_flags, 0);
    EXPECT_TRUE(same_point(m.intel(1), MIDDLE));

    // It lies 30 s from the first update after the drop, then goes home.
    m.update(200);
    m.update(229.9);
    EXPECT_TRUE(same_point(m.intel(1), MIDDLE));
    m.update(230.1);
    EXPECT_TRUE(same_point(m.intel(1), home1));

    // Dropped again by a team change; Bert's touch takes it home at once.
    server_spawn(m.server, anna);
    m.stand(anna, home1);
    m.update(231);
    ASSERT_EQ(m.ctf().intel_flags, 2);
    m.stand(anna, MIDDLE);
    server_match_release(m.server, anna);
    EXPECT_TRUE(same_point(m.intel(1), MIDDLE));
    m.stand(anna, m.intel(0));
    m.update(232);
    m.stand(bert, MIDDLE);
    m.update(233);
    EXPECT_TRUE(same_point(m.intel(1), home1));
    EXPECT_EQ(m.ctf().intel_flags, 0);

    // Leaving the game drops it too.
    m.stand(anna, home1);
    m.update(234);
    ASSERT_EQ(m.ctf().intel_flags, 2);
    m.stand(anna, MIDDLE);
    server_drop_player(m.server, anna);
    EXPECT_EQ(m.ctf().intel_flags, 0);
    EXPECT_TRUE(same_point(m.intel(1), MIDDLE));
}

TEST(ServerMatch, ADroppedIntelLiesOnTheGroundUnderItsCarrier) {
    struct Case {
        const char* name;
        NetVec3 carrier; // wire frame, the body's reference point
        NetVec3 lies;
    };
    const Case cases[] = {
        {"standing on land", {150.2F, 160.7F, 40 - 2.4F}, {150.5F, 160.5F, 40}},
        {"in the air above land", {150.2F, 160.7F, 12.0F}, {150.5F, 160.5F, 40}},
        {"over the water", {50.2F, 60.7F, 50.0F}, {50.5F, 60.5F, 63}},
        {"outside the map", {-3.0F, 600.0F, 30.0F}, {0.5F, 511.5F, 63}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Match m(match_options(GAME_MODE_CTF));
        ASSERT_TRUE(m.ready);
        ServerPlayer& anna = m.join(0, 0);
        m.stand(anna, m.intel(1));
        m.update(1);
        ASSERT_EQ(m.ctf().intel_flags, 2);
        m.server.sim.slot[anna.id].pos = vec3_wire_to_game({c.carrier.x, c.carrier.y, c.carrier.z});
        server_kill(m.server, anna, anna, 4);
        EXPECT_EQ(m.ctf().intel_flags, 0);
        EXPECT_TRUE(same_point(m.intel(1), c.lies)) << m.intel(1).x << ", " << m.intel(1).y << ", " << m.intel(1).z;
    }
}

// An intel whose ground goes (a dig, a blast) falls to the ground below it,
// at home or dropped; one at home takes its home along, a dropped one keeps
// its clock. A shaft lets it fall all the way to its floor.
TEST(ServerMatch, AnIntelWhoseGroundIsDugAwayFalls) {
    struct Case {
        const char* name;
        bool dropped;
        int depth; // cells removed from the top of its column
    };
    const Case cases[] = {
        {"at home, one cell", false, 1}, {"at home, a shaft", false, 5}, {"dropped, one cell", true, 1}};
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Match m(match_options(GAME_MODE_CTF));
        ASSERT_TRUE(m.ready);
        ServerPlayer& anna = m.join(0, 0);
        m.stand(anna, MIDDLE);
        if(c.dropped) {
            m.stand(anna, m.intel(1));
            m.update(1);
            ASSERT_EQ(m.ctf().intel_flags, 2);
            m.stand(anna, MIDDLE);
            server_kill(m.server, anna, anna, 4);
        }
        m.update(10);
        NetVec3 before = m.intel(1), home = m.server.match.intel[1].home;
        int x = static_cast<int>(before.x), y = static_cast<int>(before.y), z = static_cast<int>(before.z);
        for(int k = 0; k < c.depth; k++)
            ASSERT_TRUE(server_remove_block(m.server, x, y, z + k));
        m.update(11);
        NetVec3 now = m.intel(1);
        EXPECT_EQ(now.x, before.x);
        EXPECT_EQ(now.y, before.y);
        EXPECT_EQ(now.z, before.z + static_cast<float>(c.depth)) << "on the first solid cell below";
        EXPECT_TRUE(mapstore_is_solid(m.server.map.world.map, x, y, static_cast<int>(now.z)));
        EXPECT_EQ(m.server.match.intel[1].dropped, c.dropped);
        EXPECT_TRUE(same_point(m.server.match.intel[1].home, c.dropped ? home : now));
        if(c.dropped) { // 30 s from the drop, not from the fall
            m.update(10 + MATCH_INTEL_RETURN_TIME - 0.5);
            EXPECT_TRUE(same_point(m.intel(1), now));
            m.update(10 + MATCH_INTEL_RETURN_TIME + 0.5);
            EXPECT_TRUE(same_point(m.intel(1), home));
        }
    }
}

TEST(ServerMatch, CapturesScoreAndTheLimitWinsTheRound) {
    ServerOptions o = match_options(GAME_MODE_CTF);
    o.capture_limit = 2;
    Match m(o);
    ASSERT_TRUE(m.ready);
    ServerPlayer& anna = m.join(0, 0);
    m.join(1, 1);
    NetVec3 home1 = m.intel(1);
    double now = 10;
    for(int capture = 1; capture <= 2; capture++) {
        SCOPED_TRACE(capture);
        m.stand(anna, home1);
        m.update(now += 1);
        ASSERT_EQ(m.ctf().intel_flags, 2);
        m.stand(anna, m.ctf().base[0]);
        m.update(now += 1);
        EXPECT_EQ(m.ctf().intel_flags, 0);
        EXPECT_TRUE(same_point(m.intel(1), home1));
        EXPECT_EQ(m.server.sim.slot[anna.id].score, 10 * capture);
        if(capture == 1) {
            EXPECT_EQ(m.ctf().scores[0], 1);
            EXPECT_FALSE(m.server.match.round_over);
        }
    }
    // The winning capture: both scores back to 0 as the clients do, the round over.
    EXPECT_EQ(m.ctf().scores[0], 0);
    EXPECT_EQ(m.ctf().scores[1], 0);
    EXPECT_TRUE(m.server.match.round_over);
    EXPECT_EQ(m.server.match.winner, 0);
    // Objectives rest during the pause.
    m.stand(anna, home1);
    m.update(now += 1);
    EXPECT_EQ(m.ctf().intel_flags, 0);
}

TEST(ServerMatch, RestockAtOwnBaseOrHeldTerritoryOnly) {
    struct Case {
        const char* name;
        uint8_t mode;
        bool own; // at a point of the own team, or of the other one
    };
    const Case cases[] = {
        {"own base", GAME_MODE_CTF, true},
        {"enemy base", GAME_MODE_CTF, false},
        {"held territory", GAME_MODE_TC, true},
        {"enemy territory", GAME_MODE_TC, false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Match m(match_options(c.mode));
        ASSERT_TRUE(m.ready);
        ServerPlayer& anna = m.join(0, 0);
        int8_t team = c.own ? 0 : 1;
        NetVec3 point = c.mode == GAME_MODE_CTF ? m.ctf().base[team] : m.territory(team == 0 ? 0 : 7);
        if(c.mode == GAME_MODE_TC) {
            ASSERT_EQ(m.tc().territories[team == 0 ? 0 : 7].team, team);
        }
        anna.blocks = 5;
        anna.grenades = 0;
        m.stand(anna, point);
        double now = m.server.start_time + 1;
        m.server.sim_clock = now - PLAYER_STEP;
        server_play_update(m.server, now);
        EXPECT_EQ(anna.blocks, c.own ? BLOCKS_FULL : 5);
        EXPECT_EQ(anna.grenades, c.own ? GRENADES_FULL : 0);
    }
}

TEST(ServerMatch, TerritoryProgressFollowsWhoStandsThere) {
    struct Case {
        const char* name;
        uint8_t owner;
        uint8_t capturing; // a capture under way at the start, with `progress`
        float progress;
        int blue, green; // players of team 0 and team 1 on the spot
        int rate;        // then in force
        uint8_t capturing_after;
        double seconds; // then passing
        float progress_after;
        uint8_t owner_after;
    };
    const Case cases[] = {
        {"two against one take a neutral one", MATCH_NO_TEAM, MATCH_NO_TEAM, 0, 2, 1, 1, 0, 10, 0.5F, MATCH_NO_TEAM},
        {"two against one take it whole", 1, 1, 0, 2, 1, 1, 0, 20.5, 0, 0},
        {"three alone go three times as fast", 1, 1, 0, 3, 0, 3, 0, 5, 0.75F, 1},
        {"equal numbers hold the progress", 1, 0, 0.4F, 1, 1, 0, 0, 50, 0.4F, 1},
        {"nobody there holds it too", 1, 0, 0.4F, 0, 0, 0, 0, 50, 0.4F, 1},
        {"the owners undo a capture", 1, 0, 0.5F, 0, 2, -2, 0, 6, 0, 1},
        {"the other side undoes it before taking", MATCH_NO_TEAM, 0, 0.5F, 0, 1, -1, 0, 5, 0.25F, MATCH_NO_TEAM},
        {"owners alone on their own are no change", 0, 0, 0, 2, 0, 0, 0, 30, 0, 0},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Match m(match_options(GAME_MODE_TC));
        ASSERT_TRUE(m.ready);
        constexpr int K = 1; // far from MIDDLE
        m.tc().territories[K].team = c.owner;
        m.server.match.territories[K] = MatchTerritory{c.capturing, c.progress, 0, c.capturing, 0};
        NetVec3 at = m.territory(K);
        uint8_t id = 0;
        for(int i = 0; i < c.blue + c.green; i++) {
            ServerPlayer& p = m.join(id++, i < c.blue ? 0 : 1);
            m.stand(p, {at.x + 0.3F * i, at.y, at.z});
        }
        // Players elsewhere count for nothing.
        m.stand(m.join(id++, 1), MIDDLE);
        m.update(50);
        const MatchTerritory& t = m.server.match.territories[K];
        EXPECT_EQ(t.rate, c.rate);
        if(c.rate != 0) {
            EXPECT_EQ(t.capturing, c.capturing_after);
        }
        m.update(50 + c.seconds);
        EXPECT_NEAR(t.progress, c.progress_after, 1e-3);
        EXPECT_EQ(m.tc().territories[K].team, c.owner_after);
        EXPECT_FALSE(m.server.match.round_over);
    }
}

TEST(ServerMatch, HoldingEveryTerritoryWinsAndTheNextMapFollowsThePause) {
    ServerOptions o = match_options(GAME_MODE_TC);
    std::string other = map_file("match_other.vxl", [](int x, int y) { return x < 64 && y < 64 ? 30 : 63; });
    o.rotation = {{land_map(), 0, {}}, {"match_missing.vxl", 0, {}}, {other, 0, {}}};
    Match m(o);
    ASSERT_TRUE(m.ready);
    EXPECT_EQ(m.server.map.name, "match_land");
    for(int k = 0; k < m.tc().count; k++)
        m.tc().territories[k].team = 0;
    m.tc().territories[7].team = 1;
    m.server.match.territories[7] = MatchTerritory{1, 0, 0, 1, 0};
    ServerPlayer& anna = m.join(0, 0);
    m.stand(anna, m.territory(7));
    m.update(10);
    m.update(31);
    EXPECT_EQ(m.tc().territories[7].team, 0);
    ASSERT_TRUE(m.server.match.round_over);
    EXPECT_EQ(m.server.match.winner, 0);

    // The pause starts at the next update; the missing file is skipped.
    m.update(32);
    m.update(39.9);
    EXPECT_EQ(m.server.map.name, "match_land");
    m.update(40.1);
    EXPECT_EQ(m.server.map.name, "match_other");
    EXPECT_EQ(m.server.match.rotation_index, 2);
    EXPECT_FALSE(m.server.match.round_over);
    // A fresh round on the new map's land; the player without a connection is back in play there.
    for(int k = 0; k < m.tc().count; k++) {
        EXPECT_LT(m.tc().territories[k].x, 64);
        EXPECT_EQ(m.tc().territories[k].z, 30);
        EXPECT_EQ(m.server.match.territories[k].progress, 0);
    }
    EXPECT_TRUE(m.server.sim.slot[anna.id].alive);
    EXPECT_LT(server_wire_pos(m.server, anna).x, 64);
    // Round after round, the rotation comes back to its start.
    EXPECT_TRUE(server_match_change_map(m.server, -1));
    EXPECT_EQ(m.server.map.name, "match_land");
}

TEST(ServerMatch, TimeLimitEndsTheRoundWithTheLeaderOrADraw) {
    struct Case {
        const char* name;
        uint8_t mode;
        int blue, green; // captures, or territories held
        int winner;
    };
    const Case cases[] = {
        {"more captures", GAME_MODE_CTF, 3, 1, 0},
        {"equal captures", GAME_MODE_CTF, 2, 2, -1},
        {"more territories", GAME_MODE_TC, 2, 5, 1},
        {"equal territories", GAME_MODE_TC, 3, 3, -1},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerOptions o = match_options(c.mode);
        o.time_limit = 60;
        Match m(o);
        ASSERT_TRUE(m.ready);
        if(c.mode == GAME_MODE_CTF) {
            m.ctf().scores = {uint8_t(c.blue), uint8_t(c.green)};
        } else {
            for(int k = 0; k < m.tc().count; k++)
                m.tc().territories[k].team = k < c.blue ? 0 : k < c.blue + c.green ? 1 : MATCH_NO_TEAM;
        }
        m.update(1000);
        m.update(1059.9);
        EXPECT_FALSE(m.server.match.round_over);
        m.update(1060);
        EXPECT_TRUE(m.server.match.round_over);
        EXPECT_EQ(m.server.match.winner, c.winner);
    }
}

TEST(ServerMatch, ObjectivesAndSpawnsStandOnTheLandOfTheMap) {
    // A small island (x 300..339, y 50..69) with pillars up to the sky on
    // every third column, and a map without land at all.
    auto island = [](int x, int y) {
        if(x < 300 || x >= 340 || y < 50 || y >= 70)
            return 63;
        return x % 3 == 0 ? 0 : 45;
    };
    std::string island_map = map_file("match_island.vxl", island);
    std::string sea_map = map_file("match_sea.vxl", [](int, int) { return 63; });
    for(uint8_t mode : {GAME_MODE_CTF, GAME_MODE_TC}) {
        SCOPED_TRACE(int(mode));
        Match m(match_options(mode, island_map));
        ASSERT_TRUE(m.ready);
        auto on_island = [&](NetVec3 p, float lift) {
            int x = int(std::floor(p.x)), y = int(std::floor(p.y));
            EXPECT_EQ(island(x, y), 45) << p.x << ", " << p.y;
            EXPECT_FLOAT_EQ(p.z, 45.0F - lift);
        };
        if(mode == GAME_MODE_CTF) {
            for(int t = 0; t < 2; t++) {
                on_island(m.intel(t), 0);
                on_island(m.ctf().base[t], 0);
            }
            // Team 0 in the island's west quarter, team 1 in its east quarter.
            EXPECT_LT(m.ctf().base[0].x, 310);
            EXPECT_GE(m.ctf().base[1].x, 330);
        } else {
            for(int k = 0; k < m.tc().count; k++)
                on_island(m.territory(k), 0);
        }
        for(int8_t team : {int8_t(0), int8_t(1)})
            for(int i = 0; i < 20; i++) {
                NetVec3 s = server_spawn_point(m.server, team);
                on_island(s, 2.4F);
                EXPECT_TRUE(team == 0 ? s.x < 310 : s.x >= 330);
            }
    }
    // Two islands in opposite corners: the middle of each side is water, each
    // team keeps to the island on its side.
    std::string corners = map_file("match_corners.vxl",
                                   [](int x, int y) { return (x < 40 && y < 40) || (x >= 472 && y >= 472) ? 35 : 63; });
    Match two(match_options(GAME_MODE_CTF, corners));
    ASSERT_TRUE(two.ready);
    EXPECT_LT(two.ctf().base[0].x, 40);
    EXPECT_LT(two.intel(0).y, 40);
    EXPECT_GE(two.ctf().base[1].x, 472);
    EXPECT_GE(two.intel(1).y, 472);
    for(int i = 0; i < 10; i++) {
        EXPECT_LT(server_spawn_point(two.server, 0).x, 40);
        EXPECT_GE(server_spawn_point(two.server, 1).y, 472);
    }
    // Spikes on every other column of every other row: never a spot to stand.
    auto spiky = [](int x, int y) {
        if(x < 100 || x >= 300 || y < 100 || y >= 300)
            return 63;
        return x % 2 == 0 && y % 2 == 0 ? 30 : 40;
    };
    Match spikes(match_options(GAME_MODE_CTF, map_file("match_spikes.vxl", spiky)));
    ASSERT_TRUE(spikes.ready);
    for(int t = 0; t < 2; t++) {
        EXPECT_FLOAT_EQ(spikes.intel(t).z, 40);
        EXPECT_FLOAT_EQ(spikes.ctf().base[t].z, 40);
        for(int i = 0; i < 20; i++)
            EXPECT_FLOAT_EQ(server_spawn_point(spikes.server, int8_t(t)).z, 40 - 2.4F);
    }
    // A generated map: land above its water floor, with room to stand.
    Match gen(match_options(GAME_MODE_CTF, ""));
    ASSERT_TRUE(gen.ready);
    auto on_land = [&](NetVec3 p, float lift) {
        int x = int(std::floor(p.x)), y = int(std::floor(p.y)), top = int(std::lround(p.z + lift));
        EXPECT_EQ(server_map_top(gen.server, x, y), top) << p.x << ", " << p.y;
        EXPECT_LT(top, 63);
        EXPECT_GE(top, 3);
    };
    for(int t = 0; t < 2; t++) {
        on_land(gen.intel(t), 0);
        on_land(gen.ctf().base[t], 0);
        for(int i = 0; i < 10; i++)
            on_land(server_spawn_point(gen.server, int8_t(t)), 2.4F);
    }
    EXPECT_LT(gen.ctf().base[0].x, gen.ctf().base[1].x);
    // Without land everything goes on the floor, still on the teams' sides.
    Match sea(match_options(GAME_MODE_CTF, sea_map));
    ASSERT_TRUE(sea.ready);
    EXPECT_FLOAT_EQ(sea.ctf().base[0].z, 63.0F);
    EXPECT_LT(sea.ctf().base[0].x, sea.ctf().base[1].x);
    EXPECT_FLOAT_EQ(server_spawn_point(sea.server, 1).z, 63.0F - 2.4F);
}

TEST(ServerMatch, RotationFoldersNamesAndAMapThatDoesNotLoad) {
    namespace fs = std::filesystem;
    fs::path folder = "match_rotation";
    fs::remove_all(folder);
    fs::create_directories(folder / "sub.vxl");
    map_file((folder / "b_hills.vxl").string(), land_top);
    map_file((folder / "a_coast.VXL").string(), land_top);
    ASSERT_TRUE(file_write_atomic((folder / "notes.txt").string().c_str(), Bytes{'x'}));
    ASSERT_TRUE(file_write_atomic((folder / "broken.vxl").string().c_str(), Bytes{1, 2, 3}));

    std::vector<RotationEntry> rotation{{"", 5, {}}, {folder.string(), 0, {}}, {"match_empty_folder", 0, {}}};
    fs::create_directories("match_empty_folder");
    server_rotation_expand(rotation);
    ASSERT_EQ(rotation.size(), 4u);
    EXPECT_EQ(rotation[0].path, "");
    EXPECT_EQ(rotation[0].seed, 5u);
    EXPECT_EQ(fs::path(rotation[1].path).filename(), "a_coast.VXL");
    EXPECT_EQ(fs::path(rotation[2].path).filename(), "b_hills.vxl");
    EXPECT_EQ(fs::path(rotation[3].path).filename(), "broken.vxl");

    // A folder given to the server directly expands the same way.
    ServerOptions o = match_options(GAME_MODE_CTF);
    o.rotation = {{folder.string(), 0, {}}};
    Match m(o);
    ASSERT_TRUE(m.ready);
    EXPECT_EQ(server_rotation_names(m.server), (std::vector<std::string>{"a_coast", "b_hills", "broken"}));
    EXPECT_EQ(server_rotation_find(m.server, "b_hills"), 1);
    EXPECT_EQ(server_rotation_find(m.server, "nowhere"), -1);

    // The broken map asked for by index: refused, the current map and round stay.
    m.ctf().scores = {3, 1};
    EXPECT_FALSE(server_match_change_map(m.server, 2));
    EXPECT_FALSE(server_match_change_map(m.server, 7));
    EXPECT_EQ(m.server.map.name, "a_coast");
    EXPECT_EQ(m.ctf().scores[0], 3);
    EXPECT_TRUE(server_match_change_map(m.server, 1));
    EXPECT_EQ(m.server.map.name, "b_hills");
    EXPECT_EQ(m.ctf().scores[0], 0);
    // The next after b_hills is broken: skipped to the first.
    EXPECT_TRUE(server_match_change_map(m.server, -1));
    EXPECT_EQ(m.server.map.name, "a_coast");
    fs::remove_all(folder);
    fs::remove_all("match_empty_folder");
}

// ---- Over real ENet ----

namespace {

// Both peers serviced until `t` holds a packet with `id` (bounded).
bool pump_until(TestClient& t, TestClient& other, uint8_t id, double seconds = 5.0) {
    auto until = TestClient::now() + seconds;
    while(TestClient::now() < until) {
        if(t.count(id) > 0)
            return true;
        t.pump(5);
        other.pump(5);
    }
    return t.count(id) > 0;
}

std::vector<uint8_t> ids_of(const TestClient& t, std::initializer_list<uint8_t> wanted) {
    std::vector<uint8_t> out;
    for(const Received& r : t.inbox)
        if(std::find(wanted.begin(), wanted.end(), r.id) != wanted.end())
            out.push_back(r.id);
    return out;
}

struct Pair {
    RunningServer srv;
    TestClient a, b;
    uint8_t a_id = 0, b_id = 0;
    bool ready = false;
    explicit Pair(const ServerOptions& o) : srv(o) {
        if(!srv.prepared)
            return;
        auto ja = a.join(srv.port(), "Anna", 0);
        auto jb = b.join(srv.port(), "Bert", 1);
        ready = ja && jb;
        if(ready) {
            a_id = ja->player_id;
            b_id = jb->player_id;
        }
    }
};

} // namespace

TEST(ServerMatchNet, CaptureReachesClientsAsPickupCaptureThenMoveObject) {
    Pair p(test_options());
    ASSERT_TRUE(p.ready);
    NetVec3 intel1, base0;
    {
        auto lock = p.srv.lock();
        const CtfModeData& c = p.srv.server.state.ctf;
        intel1 = {c.intel[1].x, c.intel[1].y, c.intel[1].z};
        base0 = c.base[0];
    }
    p.b.clear();
    place_player(p.srv, p.a_id, {intel1.x, intel1.y, standing_z(int(intel1.z))});
    ASSERT_TRUE(pump_until(p.b, p.a, PacketIntelPickup::id));
    {
        // A joiner now sees it carried, by her.
        TestClient late;
        ASSERT_TRUE(late.load_map(p.srv.port()));
        EXPECT_EQ(late.game_state.ctf.intel_flags, 2);
        EXPECT_EQ(late.game_state.ctf.intel[1].carrier, p.a_id);
    }
    place_player(p.srv, p.a_id, {base0.x, base0.y, standing_z(int(base0.z))});
    ASSERT_TRUE(pump_until(p.b, p.a, PacketMoveObject::id));
    EXPECT_EQ(ids_of(p.b, {PacketIntelPickup::id, PacketIntelCapture::id, PacketMoveObject::id}),
              (std::vector<uint8_t>{PacketIntelPickup::id, PacketIntelCapture::id, PacketMoveObject::id}));
    auto cap = p.b.wait_for(PacketIntelCapture::id, 0);
    auto move = p.b.wait_for(PacketMoveObject::id, 0);
    PacketIntelCapture c;
    PacketMoveObject mo;
    ASSERT_TRUE(cap && protocol_decode(cap->payload, c));
    ASSERT_TRUE(move && protocol_decode(move->payload, mo));
    EXPECT_EQ(c.player_id, p.a_id);
    EXPECT_EQ(c.winning, 0);
    EXPECT_EQ(mo.object_id, 1);
    EXPECT_FLOAT_EQ(mo.x, intel1.x);
    EXPECT_FLOAT_EQ(mo.z, intel1.z);

    // A late joiner's game state carries the score.
    TestClient late;
    ASSERT_TRUE(late.load_map(p.srv.port()));
    EXPECT_EQ(late.game_state.ctf.scores[0], 1);
    EXPECT_EQ(late.game_state.ctf.intel_flags, 0);
}

// A player digs away the ground under her own intel with the spade: the other
// player sees it move down (PacketMoveObject), and a joiner finds it there.
TEST(ServerMatchNet, DiggingUnderAnIntelMakesItFallForEveryone) {
    Pair p(test_options());
    ASSERT_TRUE(p.ready);
    NetVec3 intel0;
    int top = 0;
    {
        auto lock = p.srv.lock();
        const CtfModeData& c = p.srv.server.state.ctf;
        intel0 = {c.intel[0].x, c.intel[0].y, c.intel[0].z};
        top = server_map_top(p.srv.server, static_cast<int>(intel0.x) + 1, static_cast<int>(intel0.y));
    }
    ASSERT_LT(intel0.z, 62.0F) << "the intel needs land to dig";
    place_player(p.srv, p.a_id, {intel0.x + 1.0F, intel0.y, standing_z(top)});
    p.a.send(PacketSetTool{p.a_id, TOOL_SPADE});
    p.b.clear();
    auto x = static_cast<int32_t>(intel0.x), y = static_cast<int32_t>(intel0.y), z = static_cast<int32_t>(intel0.z);
    p.a.send(PacketBlockAction{p.a_id, BLOCK_ACTION_DESTROY, x, y, z});
    ASSERT_TRUE(pump_until(p.b, p.a, PacketMoveObject::id));
    auto move = p.b.wait_for(PacketMoveObject::id, 0);
    PacketMoveObject mo;
    ASSERT_TRUE(move && protocol_decode(move->payload, mo));
    EXPECT_EQ(mo.object_id, 0);
    EXPECT_EQ(mo.x, intel0.x);
    EXPECT_EQ(mo.y, intel0.y);
    EXPECT_GT(mo.z, intel0.z);
    TestClient late;
    ASSERT_TRUE(late.load_map(p.srv.port()));
    EXPECT_EQ(late.game_state.ctf.intel[0].z, mo.z);
}

namespace {

// Territory control on the test terrain, with a capture of the east
// territory by team 0 under way from `progress`: Anna alone on the spot,
// Bert far away on the west plateau (set all at once).
constexpr int EAST = 7;

void capture_under_way(Pair& p, float progress) {
    auto lock = p.srv.lock();
    Server& s = p.srv.server;
    const TcTerritory& t = s.state.tc.territories[EAST];
    ASSERT_EQ(t.team, 1);
    s.match.territories[EAST].capturing = 0;
    s.match.territories[EAST].progress = progress;
    auto move_to = [&](uint8_t id, NetVec3 wire) {
        Player& m = s.sim.slot[id];
        m.pos = vec3_wire_to_game({wire.x, wire.y, wire.z});
        m.eye = m.pos;
        m.velocity = {};
    };
    move_to(p.b_id, {5.5F, 5.5F, standing_z(40)});
    move_to(p.a_id, {t.x, t.y, standing_z(int(t.z))});
}

ServerOptions tc_options() {
    ServerOptions o = test_options();
    o.mode = GAME_MODE_TC;
    return o;
}

} // namespace

TEST(ServerMatchNet, TerritoryProgressIsSentOnChangeNotEveryTick) {
    Pair p(tc_options());
    ASSERT_TRUE(p.ready);
    constexpr int K = EAST;
    p.b.clear();
    capture_under_way(p, 0.95F);
    ASSERT_TRUE(pump_until(p.b, p.a, PacketTerritoryCapture::id));
    std::vector<PacketProgressBar> bars;
    for(const Received& r : p.b.inbox) {
        PacketProgressBar bar;
        if(r.id == PacketProgressBar::id && protocol_decode(r.payload, bar) && bar.territory == K)
            bars.push_back(bar);
    }
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].capturing_team, 0);
    EXPECT_EQ(bars[0].rate, 1);
    EXPECT_NEAR(bars[0].progress, 0.95F, 1e-6);
    auto r = p.b.wait_for(PacketTerritoryCapture::id, 0);
    PacketTerritoryCapture c;
    ASSERT_TRUE(r && protocol_decode(r->payload, c));
    EXPECT_EQ(c.territory, K);
    EXPECT_EQ(c.team, 0);
    EXPECT_EQ(c.winning, 0);
}

TEST(ServerMatchNet, ALateJoinerSeesACaptureUnderWay) {
    Pair p(tc_options());
    ASSERT_TRUE(p.ready);
    capture_under_way(p, 0.3F);
    ASSERT_TRUE(pump_until(p.b, p.a, PacketProgressBar::id));
    TestClient late;
    ASSERT_TRUE(late.load_map(p.srv.port()));
    auto r = late.wait_for(PacketProgressBar::id);
    PacketProgressBar bar;
    ASSERT_TRUE(r && protocol_decode(r->payload, bar));
    EXPECT_EQ(bar.territory, EAST);
    EXPECT_EQ(bar.capturing_team, 0);
    EXPECT_EQ(bar.rate, 1);
    EXPECT_GE(bar.progress, 0.3F);
    EXPECT_LT(bar.progress, 1.0F);
}

TEST(ServerMatchNet, NextMapIsSentToEveryPlayerWhoJoinsAgain) {
    auto other_top = [](int x, int y) { return x >= 200 && x < 260 && y < 80 ? 20 : 63; };
    std::string other = map_file("match_net_other.vxl", other_top);
    ServerOptions o = test_options();
    o.fog_color = {1, 2, 3}; // the server's sky, for entries without their own
    const WireColor dusk{40, 50, 60};
    o.rotation = {{o.map_path, 0, {}}, {other, 0, dusk}};
    Pair p(o);
    ASSERT_TRUE(p.ready);
    EXPECT_EQ(p.a.game_state.fog_color.blue, 1);
    EXPECT_EQ(p.a.game_state.fog_color.green, 2);
    EXPECT_EQ(p.a.game_state.fog_color.red, 3);
    p.a.clear();
    p.b.clear();
    {
        auto lock = p.srv.lock();
        p.srv.server.state.ctf.scores = {0, 2};
        server_match_end_round(p.srv.server, 1);
    }
    ASSERT_TRUE(pump_until(p.a, p.b, PacketChatMessage::id));
    PacketChatMessage chat;
    ASSERT_TRUE(protocol_decode(p.a.wait_for(PacketChatMessage::id, 0)->payload, chat));
    EXPECT_EQ(chat.message, "Green Team Wins!");
    EXPECT_EQ(chat.chat_type, CHAT_SYSTEM);
    {
        auto lock = p.srv.lock();
        ASSERT_TRUE(server_match_change_map(p.srv.server, -1));
    }
    for(TestClient* t : {&p.a, &p.b}) {
        TestClient& other_peer = t == &p.a ? p.b : p.a;
        ASSERT_TRUE(pump_until(*t, other_peer, PacketMapStart::id));
        // The new sky came first, while the map loads again.
        auto fog = t->wait_for(PacketFogColor::id, 0);
        PacketFogColor f;
        ASSERT_TRUE(fog && protocol_decode(fog->payload, f));
        EXPECT_EQ(f.color.blue, dusk.blue);
        EXPECT_EQ(f.color.green, dusk.green);
        EXPECT_EQ(f.color.red, dusk.red);
        PacketMapStart start;
        ASSERT_TRUE(protocol_decode(t->wait_for(PacketMapStart::id, 0, true)->payload, start));
        EXPECT_EQ(start.map_name, "match_net_other");
        t->send(PacketMapCached{0});
        ASSERT_TRUE(pump_until(*t, other_peer, PacketStateData::id, 10.0));
        Bytes zlib;
        for(const Received& r : t->inbox)
            if(r.id == PacketMapChunk::id)
                zlib.insert(zlib.end(), r.payload.begin(), r.payload.end());
        EXPECT_EQ(zlib.size(), start.map_size);
        PacketStateData state;
        ASSERT_TRUE(protocol_decode(t->wait_for(PacketStateData::id, 0, true)->payload, state));
        EXPECT_EQ(state.ctf.scores[0] + state.ctf.scores[1], 0);
        EXPECT_EQ(state.fog_color.blue, dusk.blue);
        EXPECT_EQ(state.fog_color.red, dusk.red);
        EXPECT_GE(state.ctf.base[0].x, 200);
        EXPECT_LT(state.ctf.base[1].x, 260);
        EXPECT_FLOAT_EQ(state.ctf.base[1].z, 20);
        // Nobody is in the game until they choose again: no existing players.
        EXPECT_EQ(t->count(PacketExistingPlayer::id), 0u);
        Bytes inflated(size_t(16) << 20);
        size_t n = 0;
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        auto result = libdeflate_zlib_decompress(d, zlib.data(), zlib.size(), inflated.data(), inflated.size(), &n);
        libdeflate_free_decompressor(d);
        ASSERT_EQ(result, LIBDEFLATE_SUCCESS);
        EXPECT_EQ(libdeflate_crc32(0, inflated.data(), n), start.crc32);
    }
    // Choosing a team again spawns on the new map's land.
    p.a.send(PacketExistingPlayer{p.a_id, 0, 0, 2, 0, {1, 2, 3}, "Anna"});
    ASSERT_TRUE(pump_until(p.a, p.b, PacketCreatePlayer::id));
    PacketCreatePlayer created;
    ASSERT_TRUE(protocol_decode(p.a.wait_for(PacketCreatePlayer::id, 0)->payload, created));
    EXPECT_EQ(created.player_id, p.a_id);
    EXPECT_GE(created.x, 200);
    EXPECT_LT(created.x, 260);
    EXPECT_FLOAT_EQ(created.z, 20 - 2.4F);
}

TEST(ServerMatchNet, APlayerLoadingTheOldMapGetsTheNewOneAfterward) {
    std::string other = map_file("match_net_later.vxl", [](int x, int) { return x < 100 ? 25 : 63; });
    ServerOptions o = test_options();
    o.rotation = {{o.map_path, 0, {}}, {other, 0, {}}};
    RunningServer srv(o);
    ASSERT_TRUE(srv.prepared);
    TestClient c;
    ASSERT_TRUE(c.connect(srv.port(), PROTOCOL_REVISION_4));
    auto init = c.wait_for(PacketHandshakeInit::id);
    ASSERT_TRUE(init);
    c.send(PacketHandshakeReturn{init->payload});
    ASSERT_TRUE(c.wait_for(PacketMapStart::id));
    {
        auto lock = srv.lock();
        ASSERT_TRUE(server_match_change_map(srv.server, -1));
    }
    // Its answer (the old map found in its cache) gets the old load finished,
    // then the new map's announcement.
    c.send(PacketMapCached{1});
    ASSERT_TRUE(c.wait_for(PacketStateData::id));
    auto again = c.wait_for(PacketMapStart::id);
    PacketMapStart start;
    ASSERT_TRUE(again && protocol_decode(again->payload, start));
    EXPECT_EQ(start.map_name, "match_net_later");
    c.send(PacketMapCached{0});
    auto state = c.wait_for(PacketStateData::id, 10.0);
    PacketStateData s;
    ASSERT_TRUE(state && protocol_decode(state->payload, s));
    EXPECT_LT(s.ctf.base[1].x, 100);
    EXPECT_GT(c.count(PacketMapChunk::id), 0u);
    EXPECT_FALSE(c.wait_for(PacketMapStart::id, 0.3));
}
