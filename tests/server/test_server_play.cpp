// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server play over real ENet on 127.0.0.1: movement from input on the
// server's own step, reported positions checked, fall damage, shots that kill
// after the right number of hits, forged hits that do nothing, grenades,
// floating structures and the map a later joiner downloads, restocks and the
// console commands.
#include <libdeflate.h>

#include <cmath>

#include "server_fixture.h"

using namespace server_test;

namespace {

// Two players: `a` on team 0 and `b` on team 1, both placed by the test.
struct Duel {
    RunningServer srv{test_options()};
    TestClient a, b;
    uint8_t a_id = 0, b_id = 0;
    bool ready = false;
    explicit Duel(int8_t b_team = 1, uint8_t a_weapon = 0) {
        if(!srv.prepared)
            return;
        auto ja = a.join(srv.port(), "Anna", 0, PROTOCOL_REVISION_4, a_weapon);
        auto jb = b.join(srv.port(), "Bert", b_team);
        ready = ja && jb;
        if(ready) {
            a_id = ja->player_id;
            b_id = jb->player_id;
            // Anna has heard of Bert's spawn before anything the test looks for.
            ready = false;
            auto until = TestClient::now() + 3.0;
            while(!ready && TestClient::now() < until) {
                auto r = a.wait_for(PacketCreatePlayer::id, until - TestClient::now());
                ready = r && r->payload.at(0) == b_id;
            }
        }
        a.clear();
        b.clear();
    }
    ServerPlayer& player(uint8_t id) { return srv.server.players[id]; }
    Player& body(uint8_t id) { return srv.server.sim.slot[id]; }
    int health(uint8_t id) {
        auto lock = srv.lock();
        return player(id).health;
    }
    // ENet drops a peer whose host goes unserviced for about 5 s (the server's
    // reliable packets and pings to it go unanswered), and a respawn takes that
    // long: every wait of a duel keeps both peers serviced, queueing what arrives.
    void idle(double seconds) {
        auto until = TestClient::now() + seconds;
        while(TestClient::now() < until) {
            a.pump(5);
            b.pump(5);
        }
    }
    // The first packet with this id at `t` (up to `seconds`), both peers serviced.
    std::optional<Received> wait_for(TestClient& t, uint8_t id, double seconds = 3.0) {
        auto until = TestClient::now() + seconds;
        for(;;) {
            if(auto r = t.wait_for(id, 0.0))
                return r;
            if(TestClient::now() >= until)
                return std::nullopt;
            a.pump(5);
            b.pump(5);
        }
    }
    // A chat line from `from` reaching `to`: everything `from` sent before it
    // has been handled by the server.
    bool settle(TestClient& from, TestClient& to) {
        from.send(PacketChatMessage{0, CHAT_ALL, "marker"});
        auto until = TestClient::now() + 3.0;
        while(TestClient::now() < until) {
            auto r = to.wait_for(PacketChatMessage::id, until - TestClient::now());
            PacketChatMessage c;
            if(r && protocol_decode(r->payload, c) && c.message == "marker")
                return true;
        }
        return false;
    }
};

std::optional<PacketSetHP> next_hp(TestClient& t, double seconds = 2.0) {
    auto r = t.wait_for(PacketSetHP::id, seconds);
    PacketSetHP hp;
    if(!r || !protocol_decode(r->payload, hp))
        return std::nullopt;
    return hp;
}

std::optional<PacketKillAction> next_kill(TestClient& t, double seconds = 2.0) {
    auto r = t.wait_for(PacketKillAction::id, seconds);
    PacketKillAction k;
    if(!r || !protocol_decode(r->payload, k))
        return std::nullopt;
    return k;
}

Bytes inflate(const Bytes& zlib) {
    Bytes out(size_t(64) << 20);
    size_t n = 0;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    auto r = libdeflate_zlib_decompress(d, zlib.data(), zlib.size(), out.data(), out.size(), &n);
    libdeflate_free_decompressor(d);
    out.resize(r == LIBDEFLATE_SUCCESS ? n : 0);
    return out;
}

// Standing in the water between the plateaus (only the bottom layer, wire z
// 63, which the movement tests one higher).
constexpr float FLOOR_Z = 61.75f;

} // namespace

TEST(ServerPlay, WalkingKeysMoveThePlayerOnTheServersStep) {
    Duel d;
    ASSERT_TRUE(d.ready);
    place_player(d.srv, d.a_id, {200.5f, 100.5f, FLOOR_Z});
    d.a.send(PacketOrientationData{1.0f, 0.0f, 0.0f});
    d.a.send(PacketInputData{0, INPUT_FORWARD});
    // The watcher's world updates show the walker moving along +x, on the floor.
    // Updates already on their way from before the placement show the spawn
    // point: the walk is followed from the first update at the placed row.
    float last_x = 0;
    bool placed = false;
    auto until = TestClient::now() + 5.0;
    while(TestClient::now() < until && last_x < 204.0f) {
        auto r = d.b.wait_for(PacketWorldUpdate::id, 1.0, true);
        PacketWorldUpdate u;
        if(!r || !protocol_decode(r->payload, u))
            continue;
        for(const WorldUpdatePlayer& p : u.players)
            if(p.player_id == d.a_id && (placed || std::abs(p.y - 100.5f) < 0.01f)) {
                placed = true;
                EXPECT_GE(p.x, last_x);
                EXPECT_NEAR(p.y, 100.5f, 0.01f);
                EXPECT_NEAR(p.z, FLOOR_Z, 1.2f); // wading bobs a little
                last_x = p.x;
            }
    }
    EXPECT_GE(last_x, 204.0f);
    d.a.send(PacketInputData{0, 0});
    auto lines = [&] {
        auto lock = d.srv.lock();
        return server_console_command(d.srv.server, "status");
    }();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1 + d.a_id].find("pos=20"), std::string::npos) << lines[1 + d.a_id];
}

TEST(ServerPlay, ReportedPositionsOutOfReachAreSentBack) {
    Duel d;
    ASSERT_TRUE(d.ready);
    place_player(d.srv, d.a_id, {60.5f, 70.5f, standing_z(40)});
    struct Case {
        const char* what;
        NetVec3 reported;
        bool taken;
    };
    const Case cases[] = {
        {"one block on", {61.5f, 70.5f, standing_z(40)}, true},
        {"across the map", {300.5f, 70.5f, standing_z(63)}, false},
        {"inside the plateau", {61.5f, 70.5f, 45.0f}, false},
        {"not a number", {NAN, 70.5f, 30.0f}, false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.idle(0.2);
        d.a.clear();
        d.a.send(PacketPositionData{c.reported.x, c.reported.y, c.reported.z});
        ASSERT_TRUE(d.settle(d.a, d.b));
        NetVec3 now = [&] {
            auto lock = d.srv.lock();
            return server_wire_pos(d.srv.server, d.player(d.a_id));
        }();
        if(c.taken) {
            EXPECT_FLOAT_EQ(now.x, c.reported.x);
        } else {
            EXPECT_FLOAT_EQ(now.x, 61.5f);
            if(std::isfinite(c.reported.x)) {
                // The server's own position goes back to the reporter.
                auto back = d.a.wait_for(PacketPositionData::id);
                ASSERT_TRUE(back);
                PacketPositionData p;
                ASSERT_TRUE(protocol_decode(back->payload, p));
                EXPECT_FLOAT_EQ(p.x, 61.5f);
            }
        }
    }
}

TEST(ServerPlay, FallsHurtByTheirHeight) {
    // The fall speed levels off with the air's drag: the longest fall takes a
    // little below 100 health, so it kills only a hurt player.
    struct Case {
        const char* what;
        float drop; // blocks above the standing height
        int health; // before the fall
        bool hurt;
        bool lethal;
    };
    const Case cases[] = {
        {"two blocks", 2.0f, 100, false, false},
        {"eight blocks", 8.0f, 100, false, false},
        {"twelve blocks", 12.0f, 100, true, false},
        {"thirty blocks", 30.0f, 100, true, false},
        {"thirty blocks when hurt", 30.0f, 30, true, true},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Duel d;
        ASSERT_TRUE(d.ready);
        {
            auto lock = d.srv.lock();
            d.player(d.a_id).health = c.health;
        }
        // On Anna's plateau: landing in the water would not hurt.
        place_player(d.srv, d.a_id, {60.5f, 200.5f, standing_z(40) - c.drop});
        if(c.lethal) {
            auto k = next_kill(d.b, 5.0);
            ASSERT_TRUE(k);
            EXPECT_EQ(k->player_id, d.a_id);
            EXPECT_EQ(k->killer_id, d.a_id);
            EXPECT_EQ(k->kill_type, 4); // fell too far
            EXPECT_EQ(k->respawn_time, 5);
            continue;
        }
        auto hp = next_hp(d.a, 3.0);
        EXPECT_EQ(hp.has_value(), c.hurt);
        if(hp) {
            EXPECT_EQ(hp->damage_type, 0);
            EXPECT_GT(hp->health, 0);
            EXPECT_LT(hp->health, 100);
            EXPECT_EQ(d.health(d.a_id), hp->health);
            EXPECT_FLOAT_EQ(hp->source_x, 60.5f); // the own place
        }
        if(c.drop == 30.0f && hp) {
            EXPECT_LT(hp->health, 60);
        }
    }
}

// Anna (rifle, team 0) and Bert (team 1) face each other ten blocks apart on
// the floor between the plateaus.
void face_off(Duel& d) {
    place_player(d.srv, d.a_id, {200.5f, 300.5f, FLOOR_Z});
    place_player(d.srv, d.b_id, {210.5f, 300.5f, FLOOR_Z});
    d.a.send(PacketWeaponInput{0, BUTTON_PRIMARY});
}

// The pause between the two body hits, in seconds: the rifle's delay (0.5 s)
// with a margin, a slower shooter, and one slower still.
class ServerPlayRifle : public ::testing::TestWithParam<double> {};

TEST_P(ServerPlayRifle, RifleKillsWithTwoBodyHitsAndOneToTheHead) {
    Duel d;
    ASSERT_TRUE(d.ready);
    face_off(d);
    d.a.send(PacketHit{d.b_id, 0});
    auto hp = next_hp(d.b);
    ASSERT_TRUE(hp);
    EXPECT_EQ(hp->health, 100 - server_hit_damage(0, 0));
    EXPECT_EQ(hp->damage_type, 1);
    EXPECT_FLOAT_EQ(hp->source_x, 200.5f); // from the shooter
    {
        auto lock = d.srv.lock();
        auto lines = server_console_command(d.srv.server, "status");
        EXPECT_NE(lines[1 + d.b_id].find("health=40"), std::string::npos) << lines[1 + d.b_id];
    }
    d.idle(GetParam());
    d.a.send(PacketHit{d.b_id, 0});
    auto k = next_kill(d.a);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->player_id, d.b_id);
    EXPECT_EQ(k->killer_id, d.a_id);
    EXPECT_EQ(k->kill_type, 0);
    EXPECT_EQ(k->respawn_time, 5);
    {
        auto lock = d.srv.lock();
        EXPECT_EQ(d.body(d.a_id).score, 1);
        EXPECT_FALSE(d.body(d.b_id).alive);
    }
    // Bert comes back after the delay, at full health; a headshot then kills at once.
    auto created = d.wait_for(d.a, PacketCreatePlayer::id, 8.0);
    EXPECT_TRUE(d.b.connected) << "Bert's peer was dropped";
    ASSERT_TRUE(created);
    EXPECT_EQ(created->payload[0], d.b_id);
    EXPECT_EQ(d.health(d.b_id), 100);
    face_off(d);
    d.a.send(PacketHit{d.b_id, 1});
    k = next_kill(d.a);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->kill_type, 1);
}

INSTANTIATE_TEST_SUITE_P(PauseBetweenHits, ServerPlayRifle, ::testing::Values(0.6, 0.9, 2.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "ms" + std::to_string(std::lround(info.param * 1000));
                         });

TEST(ServerPlay, AnEmptyClipShootsAgainOnlyAfterTheReload) {
    Duel d;
    ASSERT_TRUE(d.ready);
    face_off(d);
    {
        auto lock = d.srv.lock();
        d.body(d.a_id).ammo = 0;
    }
    d.a.send(PacketHit{d.b_id, 3});
    // The reload takes shells from the reserve and tells the others the counts.
    d.a.send(PacketWeaponReload{0, 0, 50});
    d.a.send(PacketHit{d.b_id, 3}); // still reloading
    ASSERT_TRUE(d.settle(d.a, d.b));
    EXPECT_EQ(d.health(d.b_id), 100);
    auto r = d.b.wait_for(PacketWeaponReload::id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->payload, (Bytes{d.a_id, 10, 40}));
    d.idle(WEAPON_CLIP_RELOAD_TIME);
    d.a.send(PacketHit{d.b_id, 3});
    ASSERT_TRUE(next_hp(d.b));
    EXPECT_EQ(d.health(d.b_id), 100 - server_hit_damage(0, 3));
}

TEST(ServerPlay, AShotgunBlastCountsItsPelletsAsOneShot) {
    Duel d(1, 2);
    ASSERT_TRUE(d.ready);
    face_off(d);
    // Three pellets on the body: one shot, one shell out of the clip.
    for(int i = 0; i < 3; i++)
        d.a.send(PacketHit{d.b_id, 0});
    ASSERT_TRUE(d.settle(d.a, d.b));
    EXPECT_EQ(d.health(d.b_id), 100 - 3 * server_hit_damage(2, 0));
    {
        auto lock = d.srv.lock();
        EXPECT_EQ(d.body(d.a_id).ammo, 5);
    }
    // The next blast after the shotgun's delay: two more pellets kill.
    d.idle(1.1);
    d.a.send(PacketHit{d.b_id, 0});
    d.a.send(PacketHit{d.b_id, 0});
    auto k = next_kill(d.a);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->player_id, d.b_id);
    EXPECT_EQ(k->kill_type, 0);
}

TEST(ServerPlay, TeamAndWeaponChangesRespawnTheLivingAndWaitForTheDead) {
    Duel d;
    ASSERT_TRUE(d.ready);
    // Anna, alive, changes teams: she dies by her own choice and spawns at once.
    d.a.send(PacketChangeTeam{0, 1});
    auto k = next_kill(d.b);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->player_id, d.a_id);
    EXPECT_EQ(k->kill_type, 5);
    EXPECT_EQ(k->respawn_time, 0);
    auto r = d.b.wait_for(PacketCreatePlayer::id);
    ASSERT_TRUE(r);
    PacketCreatePlayer c;
    ASSERT_TRUE(protocol_decode(r->payload, c));
    EXPECT_EQ(c.player_id, d.a_id);
    EXPECT_EQ(c.team, 1);
    // Bert, dead, picks the SMG: no spawn before his respawn, then with the SMG.
    d.a.send(PacketChangeTeam{0, 0});
    ASSERT_TRUE(next_kill(d.b));
    face_off(d);
    d.a.send(PacketHit{d.b_id, 1});
    ASSERT_TRUE(next_kill(d.b));
    d.b.clear();
    d.b.send(PacketChangeWeapon{0, 1});
    EXPECT_FALSE(d.wait_for(d.b, PacketCreatePlayer::id, 1.0));
    r = d.wait_for(d.b, PacketCreatePlayer::id, 8.0);
    ASSERT_TRUE(r);
    ASSERT_TRUE(protocol_decode(r->payload, c));
    EXPECT_EQ(c.player_id, d.b_id);
    EXPECT_EQ(c.weapon, 1);
    EXPECT_EQ(d.b.count(PacketKillAction::id), 0u);
}

TEST(ServerPlay, JoinRequestsNeedATeamAndAGunThatExist) {
    RunningServer srv(test_options());
    ASSERT_TRUE(srv.prepared);
    TestClient t;
    ASSERT_TRUE(t.load_map(srv.port()));
    struct Case {
        int8_t team;
        uint8_t weapon;
    };
    for(Case c : {Case{2, 0}, Case{-2, 0}, Case{0, 3}}) {
        SCOPED_TRACE(testing::Message() << "team " << int(c.team) << " weapon " << int(c.weapon));
        t.send(PacketExistingPlayer{0, c.team, c.weapon, 2, 0, {}, "Odd"});
        EXPECT_FALSE(t.wait_for(PacketCreatePlayer::id, 0.4));
    }
    // A spectator joins without a body; a team player gets one.
    t.send(PacketExistingPlayer{0, -1, 0, 2, 0, {}, "Looker"});
    auto r = t.wait_for(PacketCreatePlayer::id);
    ASSERT_TRUE(r);
    PacketCreatePlayer c;
    ASSERT_TRUE(protocol_decode(r->payload, c));
    EXPECT_EQ(c.team, -1);
    auto lock = srv.lock();
    EXPECT_FALSE(srv.server.sim.slot[c.player_id].alive);
    EXPECT_FALSE(srv.server.sim.slot[c.player_id].connected);
}

TEST(ServerPlay, TheThreeGunsAndTheSpadeNeedDifferentHitCounts) {
    // Body hits (torso) to kill from full health; the spade counts its strikes.
    struct Row {
        uint8_t weapon, part;
        int hits;
    };
    const Row rows[] = {{0, 0, 2}, {0, 1, 1}, {1, 0, 4}, {1, 1, 2}, {2, 0, 4}, {2, 3, 7}, {0, 4, 2}};
    for(const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "weapon " << int(r.weapon) << " part " << int(r.part));
        int dmg = server_hit_damage(r.weapon, r.part);
        ASSERT_GT(dmg, 0);
        EXPECT_EQ((100 + dmg - 1) / dmg, r.hits);
    }
    EXPECT_EQ(server_hit_damage(3, 0), 0);
    EXPECT_EQ(server_hit_damage(0, 5), 0);
    // Grenades: full next to the blast, falling off, nothing far away.
    EXPECT_EQ(server_grenade_damage(0.5f), 100);
    EXPECT_EQ(server_grenade_damage(1.9f), 100);
    EXPECT_GT(server_grenade_damage(3.0f), server_grenade_damage(5.0f));
    EXPECT_GT(server_grenade_damage(5.0f), 0);
    EXPECT_EQ(server_grenade_damage(8.0f), 0);
    EXPECT_EQ(server_grenade_damage(NAN), 0);
}

TEST(ServerPlay, ForgedHitsDoNothing) {
    struct Case {
        const char* what;
        int8_t b_team;
        float b_x; // Bert's x on the floor row (Anna at 200.5)
        bool wall; // a wall between them
        uint8_t hit_type;
        int ammo;          // Anna's clip, -1 as it is
        bool second_quick; // a legal hit first, then one at once
    };
    const Case cases[] = {
        {"same team", 0, 210.5f, false, 0, -1, false},
        {"out of reach", 1, 370.5f, false, 0, -1, false},
        {"through a wall", 1, 210.5f, true, 0, -1, false},
        {"spade hit from afar", 1, 210.5f, false, 4, -1, false},
        {"empty clip", 1, 210.5f, false, 0, 0, false},
        {"faster than the rifle fires", 1, 210.5f, false, 0, -1, true},
        {"unknown hit type", 1, 210.5f, false, 9, -1, false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Duel d(c.b_team);
        ASSERT_TRUE(d.ready);
        place_player(d.srv, d.a_id, {200.5f, 300.5f, FLOOR_Z});
        place_player(d.srv, d.b_id, {c.b_x, 300.5f, FLOOR_Z});
        {
            auto lock = d.srv.lock();
            if(c.wall)
                for(int z = 55; z < 63; z++)
                    for(int y = 296; y < 305; y++)
                        mapstore_set(d.srv.server.map.world.map, 205, y, z, 0x808080);
            if(c.ammo >= 0)
                d.body(d.a_id).ammo = c.ammo;
        }
        d.a.send(PacketWeaponInput{0, BUTTON_PRIMARY});
        int expected = 100;
        if(c.second_quick) {
            d.a.send(PacketHit{d.b_id, 0});
            expected -= server_hit_damage(0, 0);
        }
        d.a.send(PacketHit{d.b_id, c.hit_type});
        ASSERT_TRUE(d.settle(d.a, d.b));
        EXPECT_EQ(d.health(d.b_id), expected);
        EXPECT_EQ(d.b.count(PacketKillAction::id), 0u);
    }
}

TEST(ServerPlay, GrenadeRemovesBlocksForEveryoneAndHurtsByDistance) {
    Duel d;
    ASSERT_TRUE(d.ready);
    // Anna on her plateau, Bert four blocks off on the same plateau.
    place_player(d.srv, d.a_id, {20.5f, 20.5f, standing_z(40)});
    place_player(d.srv, d.b_id, {24.5f, 20.5f, standing_z(40)});
    d.a.send(PacketSetTool{0, TOOL_GRENADE});
    // Dropped at her feet (wire z 39.5) with the fuse run out.
    d.a.send(PacketGrenade{0, 0.0f, 20.5f, 20.5f, 39.5f, 0.0f, 0.0f, 0.0f});
    // Bert sees the grenade itself, then both see the blast's block action.
    ASSERT_TRUE(d.b.wait_for(PacketGrenade::id));
    for(TestClient* t : {&d.a, &d.b}) {
        auto r = t->wait_for(PacketBlockAction::id, 3.0);
        ASSERT_TRUE(r);
        PacketBlockAction b;
        ASSERT_TRUE(protocol_decode(r->payload, b));
        EXPECT_EQ(b.action, BLOCK_ACTION_GRENADE);
        EXPECT_EQ(b.player_id, d.a_id);
        EXPECT_EQ(b.x, 20);
        EXPECT_EQ(b.y, 20);
        EXPECT_EQ(b.z, 39);
    }
    // Anna at the centre dies by her own grenade; Bert is hurt, not killed.
    auto k = next_kill(d.b);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->player_id, d.a_id);
    EXPECT_EQ(k->kill_type, 3);
    auto hp = next_hp(d.b);
    ASSERT_TRUE(hp);
    EXPECT_GT(hp->health, 0);
    EXPECT_LT(hp->health, 100);
    auto lock = d.srv.lock();
    const Map& m = d.srv.server.map.world.map;
    for(int x = 19; x <= 21; x++)
        for(int y = 19; y <= 21; y++) {
            EXPECT_FALSE(mapstore_is_solid(m, x, y, 40)) << x << "," << y;
            EXPECT_TRUE(mapstore_is_solid(m, x, y, 41)) << x << "," << y;
        }
    EXPECT_TRUE(mapstore_is_solid(m, 22, 20, 40));
    EXPECT_EQ(d.player(d.a_id).grenades, GRENADES_FULL - 1);
}

TEST(ServerPlay, GrenadesThatCannotBeThrownAreRefused) {
    struct Case {
        const char* what;
        uint8_t tool;
        int grenades;
        PacketGrenade g;
    };
    const Case cases[] = {
        {"holding the gun", TOOL_GUN, 3, {0, 1.0f, 20.5f, 20.5f, 36.0f, 0, 0, 0}},
        {"none left", TOOL_GRENADE, 0, {0, 1.0f, 20.5f, 20.5f, 36.0f, 0, 0, 0}},
        {"far from the thrower", TOOL_GRENADE, 3, {0, 1.0f, 90.5f, 20.5f, 36.0f, 0, 0, 0}},
        {"infinite fuse", TOOL_GRENADE, 3, {0, INFINITY, 20.5f, 20.5f, 36.0f, 0, 0, 0}},
        {"not-a-number velocity", TOOL_GRENADE, 3, {0, 1.0f, 20.5f, 20.5f, 36.0f, NAN, 0, 0}},
    };
    Duel d;
    ASSERT_TRUE(d.ready);
    place_player(d.srv, d.a_id, {20.5f, 20.5f, standing_z(40)});
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto lock = d.srv.lock();
            d.player(d.a_id).grenades = c.grenades;
        }
        d.a.send(PacketSetTool{0, c.tool});
        d.a.send(c.g);
        ASSERT_TRUE(d.settle(d.a, d.b));
        EXPECT_EQ(d.b.count(PacketGrenade::id), 0u);
        auto lock = d.srv.lock();
        EXPECT_TRUE(d.srv.server.grenades.empty());
    }
}

TEST(ServerPlay, DugBlocksBuiltLinesAndFallenStructuresReachALaterJoiner) {
    Duel d;
    ASSERT_TRUE(d.ready);
    // At the east edge of Anna's plateau: a line out over the floor, held by the edge.
    place_player(d.srv, d.a_id, {126.5f, 100.5f, standing_z(40)});
    d.a.send(PacketSetTool{0, TOOL_BLOCK});
    d.a.send(PacketBlockLine{0, 128, 100, 40, 130, 100, 40});
    // A line standing on the plateau, and a dug block.
    d.a.send(PacketBlockLine{0, 124, 102, 39, 124, 102, 37});
    d.a.send(PacketSetTool{0, TOOL_SPADE});
    d.a.send(PacketBlockAction{0, BLOCK_ACTION_DESTROY, 125, 98, 40});
    ASSERT_TRUE(d.settle(d.a, d.b));
    {
        auto lock = d.srv.lock();
        EXPECT_TRUE(mapstore_is_solid(d.srv.server.map.world.map, 130, 100, 40));
    }
    // Cutting the line's first cell leaves the rest floating: the server removes it.
    d.a.send(PacketBlockAction{0, BLOCK_ACTION_DESTROY, 128, 100, 40});
    ASSERT_TRUE(d.settle(d.a, d.b));
    {
        auto lock = d.srv.lock();
        server_map_refresh(d.srv.server); // the copy a joiner gets, brought up to date
    }

    TestClient late;
    ASSERT_TRUE(late.load_map(d.srv.port()));
    Bytes vxl = inflate(late.map_bytes);
    ASSERT_FALSE(vxl.empty());
    Map m;
    ASSERT_TRUE(mapstore_create(m, 512, 512, 64, std::span<const uint8_t>(vxl)));
    for(int z : {37, 38, 39})
        EXPECT_TRUE(mapstore_is_solid(m, 124, 102, z)) << z;
    EXPECT_EQ(mapstore_get_color(m, 124, 102, 37) & 0xFFFFFF, 0x302010u);
    EXPECT_FALSE(mapstore_is_solid(m, 125, 98, 40));
    EXPECT_TRUE(mapstore_is_solid(m, 125, 98, 41));
    for(int x : {128, 129, 130})
        EXPECT_FALSE(mapstore_is_solid(m, x, 100, 40)) << x;
    EXPECT_TRUE(mapstore_is_solid(m, 127, 100, 40));
    mapstore_free(m);
}

TEST(ServerPlay, TheTeamsBaseRestocksWhatWasUsed) {
    Duel d;
    ASSERT_TRUE(d.ready);
    NetVec3 base = d.a.game_state.ctf.base[0];
    {
        auto lock = d.srv.lock();
        d.player(d.a_id).blocks = 10;
    }
    place_player(d.srv, d.a_id, {base.x + 1.0f, base.y, base.z - 2.4f});
    auto r = d.a.wait_for(PacketRestock::id, 3.0);
    ASSERT_TRUE(r);
    {
        auto lock = d.srv.lock();
        EXPECT_EQ(d.player(d.a_id).blocks, BLOCKS_FULL);
    }
    // Full again: no second restock while standing there; Bert's base is not his.
    EXPECT_FALSE(d.a.wait_for(PacketRestock::id, 0.5));
    {
        auto lock = d.srv.lock();
        d.player(d.b_id).blocks = 10;
    }
    place_player(d.srv, d.b_id, {base.x - 1.0f, base.y, base.z - 2.4f});
    EXPECT_FALSE(d.b.wait_for(PacketRestock::id, 0.5));
}

TEST(ServerConsole, CommandsAndTheirReplies) {
    Duel d;
    ASSERT_TRUE(d.ready);
    struct Case {
        std::string line;
        std::string first; // start of the first reply line
    };
    const Case cases[] = {
        {"help", "commands:"},
        {"status", "players 2 of 32"},
        {"say", "usage: say TEXT"},
        {"kick", "usage: kick ID [REASON]"},
        {"kick 31", "no player #31"},
        {"kick -1", "usage: kick ID [REASON]"},
        {"kick 1x", "usage: kick ID [REASON]"},
        {"frobnicate", "unknown command 'frobnicate'"},
        {"say hello all", "said: hello all"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto lock = d.srv.lock();
        auto out = server_console_command(d.srv.server, c.line);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0].rfind(c.first, 0), 0u) << out[0];
    }
    {
        auto lock = d.srv.lock();
        EXPECT_TRUE(server_console_command(d.srv.server, "   ").empty());
        auto status = server_console_command(d.srv.server, "status");
        ASSERT_EQ(status.size(), 3u);
        EXPECT_EQ(status[1 + d.b_id].rfind("#" + std::to_string(d.b_id) + " team=1 weapon=rifle health=100 pos=", 0),
                  0u)
            << status[1 + d.b_id];
        EXPECT_NE(status[1 + d.b_id].find(" name=Bert"), std::string::npos);
    }
    // `say` reaches every player as a system line from no player's id.
    auto said = d.b.wait_for(PacketChatMessage::id);
    ASSERT_TRUE(said);
    PacketChatMessage c;
    ASSERT_TRUE(protocol_decode(said->payload, c));
    EXPECT_EQ(c.player_id, SERVER_SAY_SENDER);
    EXPECT_EQ(c.chat_type, CHAT_SYSTEM);
    EXPECT_EQ(c.message, "hello all");
    // `kick` announces its reason, then disconnects with the kick code.
    {
        auto lock = d.srv.lock();
        auto out = server_console_command(d.srv.server, "kick " + std::to_string(d.b_id) + " camping the base");
        EXPECT_EQ(out.at(0), "kicked #" + std::to_string(d.b_id) + ": camping the base");
    }
    auto reason = d.b.wait_for(PacketChatMessage::id);
    ASSERT_TRUE(reason);
    ASSERT_TRUE(protocol_decode(reason->payload, c));
    EXPECT_EQ(c.player_id, PLAYER_ID_SERVER);
    EXPECT_EQ(c.message, "camping the base");
    EXPECT_EQ(d.b.wait_disconnect(), static_cast<uint32_t>(DisconnectCode::Kicked));
}
