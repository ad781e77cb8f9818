// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server bots on the server library with maps built in code: joining
// as marked players, giving a person their slot, walking to objectives over
// steps, ledges and walls (dug through when closed), moving only through the
// shared movement step, killing with the shared weapon rules and hit check,
// reloading, grenades, difficulty, and the goals of both modes.
#include <cmath>
#include <set>

#include "bot_fixture.h"
#include "server/match.h"
#include "sim/weapon.h"

using namespace bot_test;

namespace {

constexpr float BX = 150.5F, BY = 200.5F; // where the bot starts
constexpr float GX = 170.5F, GY = 200.5F; // the objective, twenty columns on

bool in_column(NetVec3 p, float x, float y) {
    return std::floor(p.x) == std::floor(x) && std::floor(p.y) == std::floor(y);
}

// A closed square of wall around the objective, `height` cells above the plain.
void ring(Terrain& t, int height) {
    int gx = static_cast<int>(GX), gy = static_cast<int>(GY), top = PLAIN - height;
    t.block(gx - 4, gy - 4, gx + 4, gy - 4, top, PLAIN - 1);
    t.block(gx - 4, gy + 4, gx + 4, gy + 4, top, PLAIN - 1);
    t.block(gx - 4, gy - 4, gx - 4, gy + 4, top, PLAIN - 1);
    t.block(gx + 4, gy - 4, gx + 4, gy + 4, top, PLAIN - 1);
}

int wall_cells(BotServer& w, int x0, int y0, int x1, int y1, int z0, int z1) {
    int n = 0;
    for(int x = x0; x <= x1; x++)
        for(int y = y0; y <= y1; y++)
            for(int z = z0; z <= z1; z++)
                n += w.solid(x, y, z);
    return n;
}

} // namespace

TEST(ServerBots, JoinAsMarkedPlayersOfBothTeams) {
    BotServer w(plain());
    ASSERT_TRUE(w.ready);
    server_bots_start(w.s(), 6);
    EXPECT_EQ(server_bots_count(w.s()), 6);
    std::set<std::string> names;
    int teams[2] = {0, 0};
    for(int i = 0; i < SERVER_MAX_PLAYERS; i++) {
        if(!server_bots_is_bot(w.s(), i))
            continue;
        const ServerPlayer& p = w.player(i);
        EXPECT_EQ(p.state, SlotState::Playing);
        EXPECT_EQ(p.peer, nullptr);
        EXPECT_EQ(p.name.rfind("[B] ", 0), 0u) << p.name;
        EXPECT_LE(p.name.size(), SERVER_NAME_MAX);
        EXPECT_LE(w.body(i).weapon, 2);
        EXPECT_TRUE(w.body(i).connected && w.body(i).alive);
        names.insert(p.name);
        teams[w.body(i).team]++;
    }
    EXPECT_EQ(names.size(), 6u);
    EXPECT_EQ(teams[0], 3);
    EXPECT_EQ(teams[1], 3);
    // Bots keep the low slots free for people.
    EXPECT_FALSE(server_bots_is_bot(w.s(), 0));
    EXPECT_TRUE(server_bots_is_bot(w.s(), SERVER_MAX_PLAYERS - 1));

    EXPECT_TRUE(server_bots_remove(w.s()));
    EXPECT_EQ(server_bots_count(w.s()), 5);
    EXPECT_FALSE(server_bots_add(w.s(), 2)) << "no such team";
    EXPECT_FALSE(server_bots_add(w.s(), TEAM_SPECTATOR));
    while(server_bots_remove(w.s())) {
    }
    EXPECT_EQ(server_bots_count(w.s()), 0);
    EXPECT_EQ(w.player(SERVER_MAX_PLAYERS - 1).state, SlotState::Free);
}

// A full server: a person's connection takes a bot's slot; the bot comes back
// once a slot is free again; a server full of people has no room to make.
TEST(ServerBots, PersonTakesTheSlotOfABot) {
    BotServer w(plain());
    ASSERT_TRUE(w.ready);
    w.s().options.max_players = 4;
    server_bots_start(w.s(), 4);
    ASSERT_EQ(server_bots_count(w.s()), 4);
    EXPECT_TRUE(server_bots_make_room(w.s()));
    EXPECT_EQ(server_bots_count(w.s()), 3);
    int person = w.add_dummy(0, BX, BY);
    ASSERT_GE(person, 0);
    ASSERT_LT(person, 4);
    EXPECT_FALSE(w.run_until(3.0, [&] { return server_bots_count(w.s()) > 3; })) << "no free slot for the bot";
    server_drop_player(w.s(), w.player(person));
    EXPECT_TRUE(w.run_until(3.0, [&] { return server_bots_count(w.s()) == 4; }));

    while(server_bots_remove(w.s())) {
    }
    for(int i = 0; i < 4; i++)
        w.add_dummy(static_cast<int8_t>(i % 2), BX, BY + i);
    EXPECT_FALSE(server_bots_make_room(w.s()));
}

struct WalkCase {
    const char* name;
    std::function<void(Terrain&)> shape;
    int goal_top; // ground under the objective
    bool digs;    // blocks must be removed on the way
};

// The bot walks to the enemy intel twenty columns away over each shape.
TEST(ServerBots, WalksToTheEnemyIntel) {
    const std::vector<WalkCase> cases = {
        {"level ground", [](Terrain&) {}, PLAIN, false},
        {"a step of one block", [](Terrain& t) { t.block(160, 128, 383, 383, PLAIN - 1, PLAIN - 1); }, PLAIN - 1,
         false},
        {"a ledge of two blocks, by jumping", [](Terrain& t) { t.block(160, 128, 383, 383, PLAIN - 2, PLAIN - 1); },
         PLAIN - 2, false},
        {"around a wall", [](Terrain& t) { t.block(160, 190, 160, 210, PLAIN - 6, PLAIN - 1); }, PLAIN, false},
        {"through a closed ring", [](Terrain& t) { ring(t, 6); }, PLAIN, true},
    };
    for(const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Terrain t = plain();
        c.shape(t);
        BotServer w(t);
        ASSERT_TRUE(w.ready);
        int bot = w.add_bot(0, BX, BY);
        ASSERT_GE(bot, 0);
        w.intel_at(1, GX, GY, c.goal_top);
        int before = wall_cells(w, 155, 190, 175, 210, PLAIN - 6, PLAIN - 1);
        // There when it stands on the intel's column, or when the match's rules
        // have given it the intel for touching it on the way.
        bool there = w.run_until(40.0, [&] { return in_column(w.pos(bot), GX, GY) || w.carries(bot, 1); });
        EXPECT_TRUE(there) << "at " << w.pos(bot).x << ", " << w.pos(bot).y;
        EXPECT_TRUE(w.body(bot).alive);
        float feet = w.pos(bot).z + 2.25F;
        EXPECT_NEAR(feet, static_cast<float>(c.goal_top), 0.6F);
        EXPECT_LT(std::hypot(w.pos(bot).x - GX, w.pos(bot).y - GY), 4.0F);
        int after = wall_cells(w, 155, 190, 175, 210, PLAIN - 6, PLAIN - 1);
        EXPECT_EQ(after < before, c.digs) << before << " cells before, " << after << " after";
    }
}

// Every step of the bot is the shared movement step applied to its record as
// the bot left it: replaying that step on a copy gives the same position.
TEST(ServerBots, MoveOnlyThroughTheSharedStep) {
    struct Shape {
        const char* name;
        std::function<void(Terrain&)> shape;
        bool jumps;
    };
    const std::vector<Shape> shapes = {
        {"up a ledge", [](Terrain& t) { t.block(160, 128, 383, 383, PLAIN - 2, PLAIN - 1); }, true},
        {"through a ring", [](Terrain& t) { ring(t, 6); }, false},
    };
    for(const auto& [name, shape, jumped] : shapes) {
        SCOPED_TRACE(name);
        Terrain t = plain();
        shape(t);
        BotServer w(t);
        ASSERT_TRUE(w.ready);
        int bot = w.add_bot(0, BX, BY);
        w.intel_at(1, GX, GY, PLAIN);
        int compared = 0, jumps = 0;
        bool took = false;
        w.step(); // the server's clock starts
        for(int i = 0; i < 60 * 25 && !took; i++) {
            w.now += PLAYER_STEP;
            server_bots_update(w.s(), w.now); // the bot's inputs for this step
            Player replay = w.body(bot);
            double clock = w.s().sim_clock;
            server_play_update(w.s(), w.now); // its own call to the bots does nothing more
            if(!w.body(bot).alive || !replay.alive)
                continue;
            MapWorld world(w.s().map.world.map);
            while(clock + PLAYER_STEP <= w.now) {
                clock += PLAYER_STEP;
                jumps += player_physics_step(replay, world, server_sim_time(w.s(), clock)).jump;
            }
            ASSERT_EQ(replay.pos, w.body(bot).pos) << "step " << i;
            ASSERT_EQ(replay.velocity, w.body(bot).velocity) << "step " << i;
            compared++;
            took = w.carries(bot, 1);
        }
        EXPECT_GT(compared, 100);
        EXPECT_EQ(jumps > 0, jumped);
        EXPECT_TRUE(took);
    }
}

// With each gun: a standing enemy in sight dies within a bounded time, shot
// through the hitscan and the hit check the server uses; a teammate in the
// line of fire takes nothing.
TEST(ServerBots, KillAStandingEnemyWithEachGun) {
    for(uint8_t weapon : {WEAPON_RIFLE, WEAPON_SMG, WEAPON_SHOTGUN}) {
        SCOPED_TRACE(weapon_info(weapon).name);
        BotServer w(plain());
        ASSERT_TRUE(w.ready);
        int bot = w.add_bot(0, BX, BY);
        ServerPlayer& b = w.player(bot);
        w.body(bot).weapon = weapon;
        server_fill_stock(w.s(), b);
        w.guard(bot); // its objective is where it stands
        int enemy = w.add_dummy(1, BX + 12, BY);
        int mate = w.add_dummy(0, BX + 5, BY);
        bool dead = w.run_until(30.0, [&] { return !w.body(enemy).alive; });
        EXPECT_TRUE(dead) << "enemy health " << w.player(enemy).health;
        EXPECT_EQ(w.body(bot).score, 1);
        EXPECT_EQ(w.player(mate).health, HEALTH_FULL);
        EXPECT_TRUE(w.body(mate).alive);
        const ServerBot& mind = w.s().bots.bot[bot];
        EXPECT_GE(mind.hits, 1);
        EXPECT_GE(mind.shots, 1);
        EXPECT_LE(w.body(bot).ammo + w.body(bot).ammo_reserve,
                  weapon_info(weapon).clip_size + weapon_info(weapon).reserve_at_spawn - mind.shots);
    }
}

// The first shot comes later the easier the bot: the reaction time runs from
// the moment the enemy comes into sight.
TEST(ServerBots, DifficultyChangesReactionTime) {
    std::vector<int> first_shot;
    for(BotDifficulty d : {BotDifficulty::Easy, BotDifficulty::Normal, BotDifficulty::Hard}) {
        BotServer w(plain(), GAME_MODE_CTF, d);
        ASSERT_TRUE(w.ready);
        int bot = w.add_bot(0, BX, BY);
        w.guard(bot);
        int enemy = w.add_dummy(1, BX + 20, BY);
        int steps = 0;
        bool shot = w.run_until(10.0, [&] {
            steps++;
            w.player(enemy).health = HEALTH_FULL;
            return w.s().bots.bot[bot].shots > 0;
        });
        ASSERT_TRUE(shot);
        first_shot.push_back(steps);
    }
    EXPECT_GT(first_shot[0], first_shot[1] + 10);
    EXPECT_GT(first_shot[1], first_shot[2] + 5);
}

// An empty clip is reloaded with the weapon's own timing; no shot counts meanwhile.
TEST(ServerBots, ReloadsAnEmptyClip) {
    BotServer w(plain());
    ASSERT_TRUE(w.ready);
    int bot = w.add_bot(0, BX, BY);
    ServerPlayer& b = w.player(bot);
    w.body(bot).weapon = WEAPON_RIFLE;
    server_fill_stock(w.s(), b);
    w.body(bot).ammo = 1;
    w.guard(bot);
    int enemy = w.add_dummy(1, BX + 20, BY);
    auto keep_alive = [&] { w.player(enemy).health = HEALTH_FULL; };
    ASSERT_TRUE(w.run_until(10.0, [&] { return keep_alive(), w.body(bot).ammo == 0; }));
    const ServerBot& mind = w.s().bots.bot[bot];
    EXPECT_EQ(mind.shots, 1);
    int steps = 0;
    ASSERT_TRUE(w.run_until(5.0, [&] { return keep_alive(), ++steps, w.body(bot).ammo > 0; }));
    EXPECT_GE(steps, static_cast<int>(WEAPON_CLIP_RELOAD_TIME * 60) - 10);
    EXPECT_EQ(mind.shots, 1);
    EXPECT_EQ(w.body(bot).ammo, 10);
    EXPECT_EQ(w.body(bot).ammo_reserve, 40);
}

// A group of enemies in sight gets a grenade that lands near it.
TEST(ServerBots, ThrowsAGrenadeAtAGroup) {
    BotServer w(plain());
    ASSERT_TRUE(w.ready);
    int bot = w.add_bot(0, BX, BY);
    ServerPlayer& b = w.player(bot);
    w.body(bot).weapon = WEAPON_SMG; // no single shot kills: the enemies stay for the test
    server_fill_stock(w.s(), b);
    w.guard(bot);
    int e1 = w.add_dummy(1, BX + 22, BY); // beyond the range a bot comes closer to hunt
    int e2 = w.add_dummy(1, BX + 22, BY + 2);
    Vec3 last{};
    bool exploded = w.run_until(25.0, [&] {
        w.player(e1).health = w.player(e2).health = HEALTH_FULL;
        bool flying = !w.s().grenades.empty();
        if(flying)
            last = vec3_game_to_wire(w.s().grenades.front().grenade.position);
        return !flying && last.x != 0.0F;
    });
    ASSERT_TRUE(exploded);
    EXPECT_EQ(b.grenades, GRENADES_FULL - 1);
    EXPECT_LT(std::hypot(last.x - (BX + 22), last.y - (BY + 1)), 6.0F) << last.x << ", " << last.y;
}

struct GoalCase {
    const char* name;
    uint8_t mode;
    std::function<void(BotServer&, int bot)> state;
    std::function<bool(BotServer&, int bot)> done; // the match's rules saw the bot do its part
    float x, y;                                    // where the bot is then
};

// What each mode's state sends a bot to do, as the match's rules see it done.
TEST(ServerBots, GoalsOfBothModes) {
    const std::vector<GoalCase> cases = {
        {"takes the enemy intel", GAME_MODE_CTF, [](BotServer& w, int) { w.intel_at(1, GX, GY); },
         [](BotServer& w, int bot) { return w.carries(bot, 1); }, GX, GY},
        {"carries the intel home", GAME_MODE_CTF,
         [](BotServer& w, int bot) {
             CtfModeData& ctf = w.s().state.ctf;
             ctf.intel_flags = 2;
             ctf.intel[1].carrier = static_cast<uint8_t>(bot);
             ctf.base[0] = {GX, BY - 12, static_cast<float>(PLAIN)};
         },
         [](BotServer& w, int) { return w.s().state.ctf.scores[0] == 1; }, GX, BY - 12},
        {"holds the territory not held", GAME_MODE_TC,
         [](BotServer& w, int) {
             TcModeData& tc = w.s().state.tc;
             tc.count = 3;
             tc.territories[0] = {BX, BY, static_cast<float>(PLAIN), 0};
             tc.territories[1] = {GX, GY, static_cast<float>(PLAIN), 2};
             tc.territories[2] = {BX - 15, BY, static_cast<float>(PLAIN), 0};
             server_match_reset(w.s());
         },
         [](BotServer& w, int) { return w.s().state.tc.territories[1].team == 0; }, GX, GY},
    };
    for(const GoalCase& c : cases) {
        SCOPED_TRACE(c.name);
        BotServer w(plain(), c.mode);
        ASSERT_TRUE(w.ready);
        int bot = w.add_bot(0, BX, BY);
        c.state(w, bot);
        // Within reach of the spot the whole time it takes, once there.
        bool arrived = false;
        int away = 0;
        bool done = w.run_until(60.0, [&] {
            bool near = std::hypot(w.pos(bot).x - c.x, w.pos(bot).y - c.y) < 4.0F;
            arrived |= near;
            away += arrived && !near;
            return c.done(w, bot);
        });
        EXPECT_TRUE(done);
        EXPECT_TRUE(arrived);
        EXPECT_EQ(away, 0);
    }
}
