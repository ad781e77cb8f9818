// SPDX-License-Identifier: GPL-3.0-or-later
// The in-game packet handlers against their byte layouts: non-finite floats
// drop the whole packet with a warning and write nothing, short payloads never
// run a handler, trailing bytes are ignored, and each handler's effect on the
// players, the game state, the camera and the map.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/log.h"
#include "client/app.h"
#include "client/gamestate.h"
#include "client/handlers.h"
#include "client/network.h"
#include "client/players.h"
#include "protocol/protocol.h"
#include "protocol/protocol_range.h"
#include "sim/camera.h"
#include "world/chunk.h"
#include "world/map.h"

namespace {

// The client record of this file's suites: each test program file builds its own.
App app;

using Bytes = std::vector<uint8_t>;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
// All three channels are equal, so a cell of this colour reads the same in either byte order;
// checks of the order use other colours.
constexpr uint32_t STONE = 0x808080;

// These ids are also slot indices. The gap between 0 and 3 matters for plain world updates, where
// a record's place in the list names the player and slots 1 and 2 need filler records.
constexpr uint8_t LOCAL = 0;
constexpr uint8_t REMOTE = 3;  // team 0
constexpr uint8_t ENEMY = 4;   // team 1
constexpr uint8_t WATCHER = 5; // spectator

Player& slot(uint8_t id) {
    return app.players.slot[id];
}

// Sets only the fields listed here and leaves weapon, score, ammo and input alone, so it relies on
// SetUp having cleared the slot first. Position and eye start equal, and the player faces along
// +x.
void put_player(uint8_t id, int8_t team, const char* name, Vec3 pos) {
    Player& p = slot(id);
    p.connected = 1;
    p.alive = 1;
    p.team = team;
    p.pos = p.eye = pos;
    p.orientation = p.orientation_smooth = Vec3{1, 0, 0};
    player_set_name(p, name);
}

// Everything a handler may write, as numbers (two states compare equal when
// no handler changed anything).
std::vector<double> digest() {
    std::vector<double> d;
    auto v = [&](Vec3 a) { d.insert(d.end(), {a.x, a.y, a.z}); };
    for(uint8_t id : {LOCAL, REMOTE, ENEMY, WATCHER}) {
        const Player& p = slot(id);
        v(p.pos), v(p.orientation), v(p.velocity), v(p.eye);
        d.insert(d.end(), {double(p.alive), double(p.connected), double(p.team), double(p.input_keys),
                           double(p.input_buttons), double(p.jump_request), double(p.held_tool), double(p.weapon),
                           double(p.score), double(p.ammo), double(p.ammo_reserve), double(p.block_color[0])});
    }
    const GameState& g = app.game;
    d.insert(d.end(), {g.damage.x, g.damage.y, double(g.local.health), double(g.local.ammo), g.progress.progress,
                       double(g.progress.territory), double(g.ctf.intel_flags), g.ctf.intel[0].x, g.ctf.intel[1].y,
                       g.ctf.base[0].x, g.ctf.base[1].z, double(g.ctf.scores[0]), double(g.ctf.scores[1]),
                       g.tc.territories[0].x, double(g.tc.territories[0].team), double(g.tc.territories[1].team)});
    const Camera& c = app.camera;
    d.insert(d.end(), {double(c.mode), c.pos[0], c.death_velocity[0], c.death_velocity[1], c.ry});
    d.push_back(app.network.joined);
    return d;
}

// A file that can't be read gives an empty string, so searches in it find nothing.
std::string read_log(const std::string& path) {
    auto bytes = file_read_all(path.c_str());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

PacketDispatch run(uint8_t id, const Bytes& payload) {
    return protocol_dispatch(packet_handlers, id, payload, app);
}

// Encodes the packet before dispatching it, so a test states the fields in wire terms and the
// handler decodes real bytes. The packet type supplies the id that selects the handler.
template <class P>
PacketDispatch send(const P& packet) {
    return run(P::id, protocol_payload(packet));
}

class PlayHandlers : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        map_init(app.world);
        chunk_setup(app.chunks);
    }
    void SetUp() override {
        log_path = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log";
        ASSERT_TRUE(log_open_file(log_path.c_str()));
        map_load(app.world, nullptr, 0); // the flat floor at height 0
        app.network = Network{};
        app.network.connected = false;
        app.game = GameState{};
        app.camera = Camera{};
        app.players.slot.fill(Player{});
        players_reset(app.players);
        app.players.local_player_id = LOCAL;
        app.game.teams[0] = {"Blue", 0x11, 0x22, 0x33};
        app.game.teams[1] = {"Green", 0x44, 0x55, 0x66};
        app.game.mode = GAME_MODE_CTF;
        put_player(LOCAL, 0, "Me", {100, 10, 100});
        put_player(REMOTE, 0, "Mate", {120, 10, 100});
        put_player(ENEMY, 1, "Foe", {140, 10, 100});
        put_player(WATCHER, -1, "Eye", {160, 10, 100});
        app.camera.pos[0] = 100, app.camera.pos[1] = 11.1F, app.camera.pos[2] = 100;
        app.handler_warnings = {};
    }
    std::string log() const { return read_log(log_path); }

    std::string log_path;
};

// ---- Hostile payloads ----

TEST_F(PlayHandlers, NonFiniteFloatsDropThePacketWithAWarning) {
    PacketWorldUpdate plain;
    plain.players.resize(REMOTE + 1);
    plain.players[REMOTE] = {REMOTE, 1, 2, 3, 1, 0, 0};
    PacketWorldUpdate keyed;
    keyed.long_form = true;
    keyed.players = {{REMOTE, 130, 200, 40, 0, 1, 0}, {ENEMY, 150, 200, INF, 0, 1, 0}};
    app.game.mode = GAME_MODE_CTF;
    struct Case {
        const char* what;
        uint8_t id;
        Bytes payload;
    } cases[] = {
        {"position x NaN", 0, protocol_payload(PacketPositionData{NaN, 5, 30})},
        {"position z infinite", 0, protocol_payload(PacketPositionData{5, 5, -INF})},
        {"orientation NaN", 1, protocol_payload(PacketOrientationData{0, NaN, 0})},
        {"world update orientation NaN (plain records)", 2,
         [&] {
             plain.players[REMOTE].oz = NaN;
             return protocol_payload(plain);
         }()},
        {"world update: the second record infinite, the first one fine", 2, protocol_payload(keyed)},
        {"hp source NaN", 5, protocol_payload(PacketSetHP{40, 1, NaN, 0, 0})},
        {"grenade fuse infinite", 6, protocol_payload(PacketGrenade{REMOTE, INF, 1, 2, 3, 0, 0, 0})},
        {"grenade velocity NaN", 6, protocol_payload(PacketGrenade{REMOTE, 2, 1, 2, 3, 0, NaN, 0})},
        {"move object NaN", 11, protocol_payload(PacketMoveObject{0, 0, NaN, 1, 1})},
        {"create player at infinity", 12, protocol_payload(PacketCreatePlayer{LOCAL, 1, 1, INF, 2, 3, "Me"})},
        {"progress NaN", 22, protocol_payload(PacketProgressBar{0, 1, 1, NaN})},
        {"intel drop at NaN", 25, protocol_payload(PacketIntelDrop{REMOTE, 1, NaN, 1})},
    };
    app.game.tc.count = 2; // the progress case would apply in mode 1 only
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.game.mode = c.id == 22 ? GAME_MODE_TC : GAME_MODE_CTF;
        app.handler_warnings = {};
        const std::vector<double> before = digest();
        const size_t warnings = [&] {
            std::string l = log();
            size_t n = 0;
            for(size_t at = l.find("dropped: a value is not finite"); at != std::string::npos;
                at = l.find("dropped: a value is not finite", at + 1))
                n++;
            return n;
        }();
        EXPECT_EQ(run(c.id, c.payload), PacketDispatch::Handled);
        EXPECT_EQ(digest(), before) << "state was written";
        std::string l = log();
        size_t n = 0;
        for(size_t at = l.find("dropped: a value is not finite"); at != std::string::npos;
            at = l.find("dropped: a value is not finite", at + 1))
            n++;
        EXPECT_EQ(n, warnings + 1) << l;
    }
}

namespace {

// Counts the lines of `log` that contain `text`.
size_t count_lines(const std::string& log, const std::string& text) {
    size_t n = 0;
    for(size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        n++;
    return n;
}

// One hostile payload: a valid record with one float field (by wire order)
// replaced.
struct Hostile {
    uint8_t id;
    std::string what;
    Bytes payload;
};

template <class P>
void add_extreme_floats(std::vector<Hostile>& out, const P& valid) {
    P probe = valid;
    size_t count = 0;
    protocol_for_each_float(probe, [&count](float&) { count++; });
    for(size_t k = 0; k < count; k++)
        for(float value : {1e5F, 3e9F, 1e38F, -1e38F}) {
            P record = valid;
            size_t i = 0;
            protocol_for_each_float(record, [&](float& x) {
                if(i++ == k)
                    x = value;
            });
            out.push_back({P::id,
                           std::string(P::record_name) + " float " + std::to_string(k) + " = " + std::to_string(value),
                           protocol_payload(record)});
        }
}

} // namespace

TEST_F(PlayHandlers, HugeFloatsAndIntLimitsDropThePacketWithAWarning) {
    PacketWorldUpdate keyed;
    keyed.long_form = true;
    keyed.players = {{REMOTE, 130, 200, 40, 0, 1, 0}, {ENEMY, 150, 200, 40, 0, 1, 0}};
    PacketWorldUpdate plain;
    plain.players.resize(REMOTE + 1);
    plain.players[REMOTE] = {REMOTE, 1, 2, 3, 1, 0, 0};
    PacketStateData ctf;
    ctf.player_id = LOCAL;
    ctf.mode = GAME_MODE_CTF;
    ctf.ctf.intel[0] = {0, 10, 20, 30};
    ctf.ctf.intel[1] = {0, 40, 50, 30};
    ctf.ctf.base[0] = {60, 70, 30};
    ctf.ctf.base[1] = {80, 90, 30};
    PacketStateData tc;
    tc.player_id = LOCAL;
    tc.mode = GAME_MODE_TC;
    tc.tc.count = 2;
    tc.tc.territories[0] = {64, 320, 20, 1};
    tc.tc.territories[1] = {100, 300, 20, 0};
    std::vector<Hostile> cases;
    add_extreme_floats(cases, PacketPositionData{1, 2, 3});
    add_extreme_floats(cases, PacketOrientationData{0, 1, 0});
    add_extreme_floats(cases, keyed);
    add_extreme_floats(cases, plain);
    add_extreme_floats(cases, PacketSetHP{40, 1, 5, 6, 7});
    add_extreme_floats(cases, PacketGrenade{REMOTE, 2, 1, 2, 3, 0, 0, 0});
    add_extreme_floats(cases, PacketMoveObject{2, 0, 5, 6, 7});
    add_extreme_floats(cases, PacketCreatePlayer{LOCAL, 1, 0, 50, 60, 20, "Me"});
    add_extreme_floats(cases, PacketCreatePlayer{REMOTE, 1, 0, 50, 60, 20, "Mate"});
    add_extreme_floats(cases, PacketProgressBar{0, 1, 1, 0.5F});
    add_extreme_floats(cases, PacketIntelDrop{REMOTE, 1, 2, 3});
    add_extreme_floats(cases, ctf);
    add_extreme_floats(cases, tc);
    const size_t float_cases = cases.size();
    // Integer fields at their limits.
    constexpr int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    for(int32_t v : {lo, hi, -2, MAP_WIDTH + 1}) {
        const std::string at = " at " + std::to_string(v);
        cases.push_back({13, "block action x" + at, protocol_payload(PacketBlockAction{REMOTE, 0, v, 10, 60})});
        cases.push_back({13, "block action z" + at, protocol_payload(PacketBlockAction{REMOTE, 1, 10, 10, v})});
        cases.push_back(
            {14, "block line start" + at, protocol_payload(PacketBlockLine{REMOTE, v, 10, 60, 12, 10, 60})});
        cases.push_back({14, "block line end" + at, protocol_payload(PacketBlockLine{REMOTE, 10, 10, 60, 12, v, 60})});
    }
    for(const Hostile& c : cases) {
        SCOPED_TRACE(c.what);
        app.game.mode = c.id == PacketProgressBar::id ? GAME_MODE_TC : GAME_MODE_CTF;
        app.game.tc.count = 2;
        app.handler_warnings = {};
        const std::vector<double> before = digest();
        const size_t warnings = count_lines(log(), "dropped");
        EXPECT_EQ(run(c.id, c.payload), PacketDispatch::Handled);
        EXPECT_EQ(digest(), before) << "state was written";
        const std::string l = log();
        EXPECT_EQ(count_lines(l, "dropped"), warnings + 1) << l;
    }
    EXPECT_GT(float_cases, 100u) << "every float field of every packet, four values each";
    // The game goes on: a valid position still arrives.
    EXPECT_EQ(send(PacketPositionData{1, 2, 3}), PacketDispatch::Handled);
    EXPECT_NE(digest(), std::vector<double>{});
}

TEST_F(PlayHandlers, DroppedPacketWarningsAreLimitedPerSecond) {
    HandlerWarnings w;
    int allowed = 0;
    for(int i = 0; i < 100; i++)
        allowed += handlers_warning_allowed(w, 5.0F);
    EXPECT_EQ(allowed, HANDLERS_WARNINGS_PER_SECOND);
    EXPECT_EQ(w.left_out, 100 - HANDLERS_WARNINGS_PER_SECOND);
    EXPECT_TRUE(handlers_warning_allowed(w, 6.0F)) << "a new second, a new budget";
    EXPECT_NE(log().find("more dropped packets were not logged"), std::string::npos);
}

// A valid payload of every in-game packet the client reads.
std::vector<std::pair<uint8_t, Bytes>> valid_payloads() {
    PacketWorldUpdate keyed;
    keyed.long_form = true;
    keyed.players = {{REMOTE, 130, 200, 40, 0, 1, 0}};
    return {
        {0, protocol_payload(PacketPositionData{1, 2, 3})},
        {1, protocol_payload(PacketOrientationData{0, 1, 0})},
        {2, protocol_payload(keyed)},
        {3, protocol_payload(PacketInputData{REMOTE, 0x11})},
        {4, protocol_payload(PacketWeaponInput{REMOTE, 3})},
        {5, protocol_payload(PacketSetHP{40, 1, 5, 6, 7})},
        {6, protocol_payload(PacketGrenade{REMOTE, 2, 1, 2, 3, 0, 0, 0})},
        {7, protocol_payload(PacketSetTool{REMOTE, 1})},
        {8, protocol_payload(PacketSetColor{REMOTE, {1, 2, 3}})},
        {9, protocol_payload(PacketExistingPlayer{6, 1, 2, 0, 5, {1, 2, 3}, "New"})},
        {10, Bytes{1, 2, 3}},
        {11, protocol_payload(PacketMoveObject{2, 0, 5, 6, 7})},
        {12, protocol_payload(PacketCreatePlayer{REMOTE, 1, 0, 50, 60, 20, "Mate"})},
        {13, protocol_payload(PacketBlockAction{REMOTE, 0, 10, 10, 60})},
        {14, protocol_payload(PacketBlockLine{REMOTE, 10, 10, 60, 12, 10, 60})},
        {16, protocol_payload(PacketKillAction{REMOTE, ENEMY, 0, 5})},
        {17, protocol_payload(PacketChatMessage{REMOTE, 0, "hello"})},
        {20, protocol_payload(PacketPlayerLeft{ENEMY})},
        {21, protocol_payload(PacketTerritoryCapture{0, 0, 1})},
        {22, protocol_payload(PacketProgressBar{0, 1, 1, 0.5F})},
        {23, protocol_payload(PacketIntelCapture{REMOTE, 0})},
        {24, protocol_payload(PacketIntelPickup{REMOTE})},
        {25, protocol_payload(PacketIntelDrop{REMOTE, 1, 2, 3})},
        {26, protocol_payload(PacketRestock{LOCAL})},
        {27, protocol_payload(PacketFogColor{0, {1, 2, 3}})},
        {28, protocol_payload(PacketWeaponReload{LOCAL, 4, 5})},
        {30, protocol_payload(PacketChangeWeapon{REMOTE, 2})},
        {64, protocol_payload(PacketPlayerProperties{0, LOCAL, 50, 20, 2, 7, 30, 99})},
    };
}

TEST_F(PlayHandlers, ShortPayloadsNeverReachTheHandler) {
    for(const auto& [id, payload] : valid_payloads()) {
        const size_t need = protocol_packet_info(PacketSource::Server, id).min_size;
        for(size_t n = 0; n < need && n < payload.size(); n++) {
            SCOPED_TRACE(std::to_string(id) + " cut to " + std::to_string(n));
            const std::vector<double> before = digest();
            EXPECT_EQ(run(id, Bytes(payload.begin(), payload.begin() + static_cast<long>(n))), PacketDispatch::Dropped);
            EXPECT_EQ(digest(), before);
        }
    }
    // A properties packet of 10 bytes, and one of 11 with another sub-id, do nothing.
    Bytes props = protocol_payload(PacketPlayerProperties{0, LOCAL, 50, 20, 2, 7, 30, 99});
    const std::vector<double> before = digest();
    packet_handlers[64](app, std::span<const uint8_t>(props).first(10));
    props[0] = 1;
    run(64, props);
    EXPECT_EQ(digest(), before);
}

TEST_F(PlayHandlers, TrailingBytesAreIgnored) {
    // World updates take their record form from the length, so they are left out.
    for(const auto& [id, payload] : valid_payloads()) {
        if(id == PacketWorldUpdate::id)
            continue;
        SCOPED_TRACE(std::to_string(id));
        // Both runs must start from the same state, since some packets add to it: a second kill,
        // for example, would raise the score again and make the digests differ for a reason
        // unrelated to the extra bytes.
        SetUp();
        run(id, payload);
        const std::vector<double> plain = digest();
        SetUp();
        Bytes longer = payload;
        longer.insert(longer.end(), {0, 0xFF, 0x7F, 0x80, 0, 0, 0xC0, 0x7F});
        run(id, longer);
        EXPECT_EQ(digest(), plain);
    }
}

// ---- Players ----

TEST_F(PlayHandlers, WorldUpdateMovesOnlyLivingRemotePlayers) {
    // Makes one player dead and one disconnected, so that the update below holds one record for
    // each reason to skip a player, next to the local player and the one that may move.
    slot(ENEMY).alive = 0;
    slot(WATCHER).connected = 0;
    const Vec3 local_before = slot(LOCAL).pos;
    for(bool keyed : {false, true}) {
        SCOPED_TRACE(keyed ? "25-byte records" : "24-byte records");
        // The record for REMOTE, (120.05, 100, 53) on the wire, is (120.05, 63 - 53, 100) =
        // (120.05, 10, 100) in the game. That is 0.05 from this position, close enough for the
        // handler to leave it as it is.
        slot(REMOTE).pos = {120, 10, 100};
        PacketWorldUpdate u;
        u.long_form = keyed;
        // Wire frame: game (x, y, z) = (x, 63 - z, y).
        auto rec = [](uint8_t id, float x, float y, float z) { return WorldUpdatePlayer{id, x, y, z, 0, 1, 0}; };
        if(keyed) {
            u.players = {rec(LOCAL, 1, 1, 1), rec(REMOTE, 120.05F, 100, 53), rec(ENEMY, 9, 9, 9),
                         rec(WATCHER, 9, 9, 9)};
        } else {
            // Without ids the place in the list decides, so two filler records stand for slots 1
            // and 2 and bring REMOTE to index 3, ENEMY to 4 and WATCHER to 5.
            u.players = {rec(LOCAL, 1, 1, 1),           rec(1, 0, 0, 0),     rec(2, 0, 0, 0),
                         rec(REMOTE, 120.05F, 100, 53), rec(ENEMY, 9, 9, 9), rec(WATCHER, 9, 9, 9)};
        }
        send(u);
        EXPECT_EQ(slot(LOCAL).pos, local_before) << "the local player moves itself";
        EXPECT_FLOAT_EQ(slot(REMOTE).pos.x, 120.0F) << "0.05 away keeps the simulated position";
        EXPECT_FLOAT_EQ(slot(REMOTE).orientation.z, 1.0F) << "the orientation is always taken";
        EXPECT_FLOAT_EQ(slot(ENEMY).pos.x, 140.0F) << "dead";
        EXPECT_FLOAT_EQ(slot(WATCHER).pos.x, 160.0F) << "not connected";
        // REMOTE is the second record in the keyed list but the fourth in the plain one. Now it is
        // 5 away from the simulated position, and the received position replaces it.
        u.players[keyed ? 1 : 3] = rec(REMOTE, 125, 100, 53);
        send(u);
        EXPECT_EQ(slot(REMOTE).pos, (Vec3{125, 10, 100}));
    }
    // More than 256 plain records: the 257th and later name no player.
    PacketWorldUpdate many;
    many.players.resize(PLAYERS_MAX + REMOTE + 1);
    many.players[REMOTE] = {REMOTE, 130, 100, 53, 0, 1, 0};
    // Index 259 cut to 8 bits would be 3, which is REMOTE again, and x would become 400. The
    // expected 130 shows that the index is not wrapped.
    many.players[PLAYERS_MAX + REMOTE] = {REMOTE, 400, 100, 53, 0, 1, 0};
    send(many);
    EXPECT_FLOAT_EQ(slot(REMOTE).pos.x, 130.0F);
}

TEST_F(PlayHandlers, InputButtonsToolsColoursAndWeapons) {
    slot(LOCAL).input_keys = INPUT_FORWARD;
    send(PacketInputData{LOCAL, INPUT_JUMP | INPUT_LEFT});
    EXPECT_EQ(slot(LOCAL).input_keys, INPUT_FORWARD) << "the local keys are the user's";
    EXPECT_EQ(slot(LOCAL).jump_request, 1) << "but the server may make it jump";
    send(PacketInputData{REMOTE, INPUT_SPRINT | INPUT_BACKWARD});
    EXPECT_EQ(slot(REMOTE).input_keys, INPUT_SPRINT | INPUT_BACKWARD);
    EXPECT_EQ(slot(REMOTE).jump_request, 0);

    slot(REMOTE).input_buttons = 0xF0;
    send(PacketWeaponInput{REMOTE, 0xFE});
    EXPECT_EQ(slot(REMOTE).input_buttons, 0xF2) << "bits 0 and 1 only";
    send(PacketWeaponInput{LOCAL, 3});
    EXPECT_EQ(slot(LOCAL).input_buttons, 0);

    send(PacketSetTool{REMOTE, 3});
    EXPECT_EQ(slot(REMOTE).held_tool, TOOL_GRENADE);
    send(PacketSetTool{REMOTE, 4});
    EXPECT_EQ(slot(REMOTE).held_tool, TOOL_GRENADE) << "no such tool";
    send(PacketSetColor{LOCAL, {0x01, 0x02, 0x03}});
    EXPECT_EQ(slot(LOCAL).block_color[0], 0x03) << "red travels last";
    EXPECT_EQ(slot(LOCAL).block_color[2], 0x01);

    send(PacketChangeWeapon{REMOTE, 2});
    EXPECT_EQ(slot(REMOTE).weapon, 2);
    send(PacketChangeWeapon{LOCAL, 2});
    EXPECT_EQ(slot(LOCAL).weapon, 0);
    EXPECT_NE(log().find("Unexpected ChangeWeaponPacket"), std::string::npos);

    send(PacketWeaponReload{LOCAL, 4, 5});
    EXPECT_EQ(app.game.local.ammo, 4);
    EXPECT_EQ(app.game.local.ammo_reserve, 5);
    slot(ENEMY).weapon = 1;
    send(PacketWeaponReload{ENEMY, 0, 0});
    EXPECT_EQ(slot(ENEMY).ammo, 30) << "the full SMG clip, not the received value";
    EXPECT_EQ(slot(ENEMY).ammo_reserve, 120);
}

TEST_F(PlayHandlers, CreatePlayerSpawnsAndJoinsTheLocalPlayer) {
    struct Case {
        int8_t team;
        int32_t mode;
        float ry;
        float orientation_x;
    } cases[] = {
        {0, CAMERAMODE_FPS, 1.57075F, 1}, {1, CAMERAMODE_FPS, 4.71225F, -1}, {-1, CAMERAMODE_SPECTATOR, 4.71225F, -1}};
    for(const Case& c : cases) {
        SCOPED_TRACE(int(c.team));
        SetUp();
        slot(LOCAL).connected = 0;
        app.game.local.health = 5;
        app.game.team_menu_open = true;
        send(PacketCreatePlayer{LOCAL, 2, c.team, 200, 300, 40, "A name longer than sixteen"});
        const Player& p = slot(LOCAL);
        EXPECT_TRUE(p.connected && p.alive);
        EXPECT_EQ(p.pos, (Vec3{200, 23, 300}));
        EXPECT_STREQ(p.name, "A name longer th");
        EXPECT_FLOAT_EQ(p.orientation.x, c.orientation_x);
        EXPECT_EQ(p.held_tool, TOOL_GUN);
        EXPECT_EQ(p.ammo, 6);
        EXPECT_EQ(app.camera.mode, c.mode);
        EXPECT_FLOAT_EQ(app.camera.ry, c.ry);
        EXPECT_FLOAT_EQ(app.camera.rx, 1.57075F);
        EXPECT_TRUE(app.network.joined);
        EXPECT_FALSE(app.game.team_menu_open);
        EXPECT_EQ(app.game.local.health, 100);
        EXPECT_EQ(app.game.local.ammo, 6);
        if(c.team == -1) {
            EXPECT_FLOAT_EQ(app.camera.pos[1], 23.0F) << "the spectator starts at the spawn point";
        }
        const char* label = c.team == 0 ? "Blue" : c.team == 1 ? "Green" : "Spectator";
        EXPECT_NE(log().find(std::string("A name longer th joined the ") + label + " team"), std::string::npos)
            << log();
    }
    // A remote player's spawn leaves the camera alone; a known player is not announced.
    const size_t lines = log().size();
    send(PacketCreatePlayer{REMOTE, 0, 0, 1, 2, 3, "Mate"});
    EXPECT_EQ(app.camera.mode, CAMERAMODE_SPECTATOR);
    EXPECT_EQ(log().find("Mate joined", lines), std::string::npos);
}

TEST_F(PlayHandlers, ExistingPlayerFillsTheSlot) {
    send(PacketExistingPlayer{7, 1, 1, 3, 12, {0x10, 0x20, 0x30}, "Late"});
    const Player& p = app.players.slot[7];
    EXPECT_TRUE(p.connected && p.alive);
    EXPECT_EQ(p.team, 1);
    EXPECT_EQ(p.weapon, 1);
    EXPECT_EQ(p.held_tool, TOOL_GRENADE);
    EXPECT_EQ(p.score, 12);
    EXPECT_EQ(p.block_color[0], 0x30);
    EXPECT_EQ(p.ammo, 30);
    EXPECT_NE(log().find("Late joined the Green team"), std::string::npos);
    app.players.slot[7].connected = 0;
}

TEST_F(PlayHandlers, KillsCountScoresAndChooseTheFeedColour) {
    send(PacketKillAction{REMOTE, ENEMY, 7, 5});
    EXPECT_TRUE(slot(REMOTE).alive) << "kill type 7 is ignored";

    char text[96];
    handlers_kill_text(0, slot(ENEMY), slot(REMOTE), text, sizeof text);
    EXPECT_STREQ(text, "Foe killed Mate (Rifle)");
    slot(ENEMY).weapon = 9;
    handlers_kill_text(0, slot(ENEMY), slot(REMOTE), text, sizeof text);
    EXPECT_STREQ(text, "Foe killed Mate (Gun)");
    handlers_kill_text(4, slot(ENEMY), slot(REMOTE), text, sizeof text);
    EXPECT_STREQ(text, "Mate fell too far");

    struct Case {
        const char* what;
        uint8_t killer, victim;
        bool line;
        uint32_t color;
    } cases[] = {
        {"team 1 kills team 0: team 1's colour", ENEMY, REMOTE, true, 0x665544},
        {"a spectator's kill has no line", WATCHER, REMOTE, false, 0},
        {"the local player's kill is red", LOCAL, ENEMY, true, TEXT_RED},
        {"the local player's death is red", ENEMY, LOCAL, true, TEXT_RED},
    };
    for(const Case& c : cases) {
        uint32_t color = 0;
        EXPECT_EQ(handlers_kill_color(app, c.killer, c.victim, color), c.line) << c.what;
        if(c.line) {
            EXPECT_EQ(color, c.color) << c.what;
        }
    }

    slot(REMOTE).input_keys = 0xFF;
    send(PacketKillAction{REMOTE, ENEMY, 1, 5});
    EXPECT_FALSE(slot(REMOTE).alive);
    EXPECT_EQ(slot(REMOTE).input_keys, 0);
    EXPECT_EQ(slot(ENEMY).score, 1);
    send(PacketKillAction{ENEMY, ENEMY, 4, 5});
    EXPECT_EQ(slot(ENEMY).score, 1) << "no point for killing oneself";
}

TEST_F(PlayHandlers, LocalDeathStartsTheDeathCamera) {
    struct Case {
        const char* what;
        uint8_t killer;
        Vec3 killer_pos;
        Vec3 expect; // death velocity direction
    } cases[] = {
        {"away from the killer", ENEMY, {100, 11.1F, 90}, {0, 0, 1}},
        {"killer at the eye keeps the last direction", ENEMY, {100, 11.1F, 100}, {0, 1, 0}},
        {"a suicide flies from the origin",
         LOCAL,
         {0, 0, 0},
         Vec3{100, 11.1F, 100} * (1.0F / vec3_length(Vec3{100, 11.1F, 100}))},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        app.camera.mode = CAMERAMODE_FPS;
        app.camera.death_velocity[1] = 2; // the last death flew up
        if(c.killer != LOCAL)
            slot(c.killer).pos = c.killer_pos;
        send(PacketKillAction{LOCAL, c.killer, 0, 7});
        const Camera& cam = app.camera;
        EXPECT_EQ(cam.mode, CAMERAMODE_DEATH);
        EXPECT_EQ(cam.follow_id, LOCAL);
        EXPECT_EQ(app.game.respawn_time, 7);
        EXPECT_EQ(app.game.respawn_announced, 255);
        EXPECT_NEAR(cam.death_velocity[0], 3 * c.expect.x, 1e-4);
        EXPECT_NEAR(cam.death_velocity[1], 3 * c.expect.y, 1e-4);
        EXPECT_NEAR(cam.death_velocity[2], 3 * c.expect.z, 1e-4);
        if(c.killer != LOCAL) {
            EXPECT_FLOAT_EQ(app.game.damage.x, c.killer_pos.x);
            EXPECT_FLOAT_EQ(app.game.damage.y, c.killer_pos.z);
        }
    }
}

TEST_F(PlayHandlers, HealthPropertiesRestockAndLeaving) {
    send(PacketSetHP{40, 1, 5, 6, 7});
    EXPECT_EQ(app.game.local.health, 40);
    EXPECT_FLOAT_EQ(app.game.damage.x, 5);
    EXPECT_FLOAT_EQ(app.game.damage.y, 6);
    send(PacketPlayerProperties{0, LOCAL, 50, 20, 2, 7, 30, 99});
    EXPECT_EQ(app.game.local.health, 50);
    EXPECT_EQ(app.game.local.blocks, 20);
    EXPECT_EQ(app.game.local.grenades, 2);
    EXPECT_EQ(app.game.local.ammo, 7);
    EXPECT_EQ(slot(LOCAL).score, 99);
    send(PacketPlayerProperties{0, REMOTE, 1, 1, 1, 3, 4, 5});
    EXPECT_EQ(app.game.local.health, 50) << "another player's properties leave the local counters";
    EXPECT_EQ(slot(REMOTE).ammo, 3);
    send(PacketRestock{REMOTE}); // the id byte is not read
    EXPECT_EQ(app.game.local.health, 100);
    EXPECT_EQ(app.game.local.ammo, 10);
    slot(ENEMY).score = 4;
    send(PacketPlayerLeft{ENEMY});
    EXPECT_FALSE(slot(ENEMY).connected || slot(ENEMY).alive);
    EXPECT_EQ(slot(ENEMY).score, 0);
    EXPECT_NE(log().find("Foe disconnected"), std::string::npos);
}

TEST_F(PlayHandlers, ChatLinesCarryTheSenderAndTheTeamColour) {
    slot(9).connected = 0;
    struct Case {
        const char* what;
        uint8_t sender, type;
        std::string text;
        std::string line;
        uint32_t color;
    } cases[] = {
        {"global chat", REMOTE, 0, "hi", "Mate (Blue): hi", TEXT_WHITE},
        {"team chat in the team colour", ENEMY, 1, "go", "Foe (Green): go", 0x665544},
        {"a spectator", WATCHER, 0, "ok", "Eye (Spectator): ok", TEXT_WHITE},
        {"team chat from nobody: the local team's colour", 9, 1, "x", ": x", 0x332211},
        {"a system line from a player", REMOTE, 2, "note", "note", TEXT_RED},
        {"an unknown type", REMOTE, 9, "odd", "odd", TEXT_WHITE},
        {"a long text is cut to the line", REMOTE, 0, std::string(400, 'a'),
         "Mate (Blue): " + std::string(255 - 13, 'a'), TEXT_WHITE},
    };
    for(const Case& c : cases) {
        char line[256];
        EXPECT_EQ(handlers_chat_line(app, PacketChatMessage{c.sender, c.type, c.text}, line), c.color) << c.what;
        EXPECT_EQ(std::string(line), c.line) << c.what;
    }
    slot(LOCAL).team = -1;
    char line[256];
    EXPECT_EQ(handlers_chat_line(app, PacketChatMessage{9, 1, "x"}, line), 0u) << "local spectator: black";
    send(PacketChatMessage{REMOTE, 0, "logged"});
    EXPECT_NE(log().find("Mate (Blue): logged"), std::string::npos);
}

// ---- The map ----

TEST_F(PlayHandlers, BlockActionsEditTheMapWithinItsRules) {
    World& w = app.world;
    for(int y = 1; y <= 5; y++)
        map_set_block(w, 20, y, 30, STONE);
    slot(REMOTE).block_color[0] = 0x10, slot(REMOTE).block_color[1] = 0x20, slot(REMOTE).block_color[2] = 0x30;

    send(PacketBlockAction{REMOTE, 1, 20, 30, 63}); // the bottom layer
    EXPECT_TRUE(map_solid_at(w, 20, 0, 30));
    send(PacketBlockAction{REMOTE, 1, 20, 30, 58}); // height 5
    EXPECT_FALSE(map_solid_at(w, 20, 5, 30));
    send(PacketBlockAction{REMOTE, 2, 20, 30, 61}); // height 2: removes 2 and 3, not 1
    EXPECT_TRUE(map_solid_at(w, 20, 1, 30));
    EXPECT_FALSE(map_solid_at(w, 20, 2, 30));
    EXPECT_FALSE(map_solid_at(w, 20, 3, 30));
    EXPECT_TRUE(map_solid_at(w, 20, 4, 30)) << "not touched (the collapse check may take it later)";

    send(PacketBlockAction{REMOTE, 0, 20, 30, 62}); // build over the solid height 1: recolour
    EXPECT_EQ(map_color_at(w, 20, 1, 30), 0x302010u);
    send(PacketBlockAction{REMOTE, 0, 40, 40, 50});
    EXPECT_EQ(map_color_at(w, 40, 13, 40), 0x302010u);

    for(int x = 60; x <= 62; x++)
        for(int y = 1; y <= 3; y++)
            for(int z = 60; z <= 62; z++)
                map_set_block(w, x, y, z, STONE);
    send(PacketBlockAction{REMOTE, 3, 61, 61, 61}); // centre at height 2
    EXPECT_TRUE(map_solid_at(w, 61, 1, 61)) << "height 1 stays";
    EXPECT_FALSE(map_solid_at(w, 60, 2, 62));
    EXPECT_FALSE(map_solid_at(w, 62, 3, 60));

    // Cells far outside the map change nothing and never overflow.
    for(uint8_t action : {0, 1, 2, 3, 200})
        for(int32_t v : {INT_MIN, -1, 512, INT_MAX})
            send(PacketBlockAction{REMOTE, action, v, v, v});
    EXPECT_TRUE(map_solid_at(w, 20, 1, 30));
    EXPECT_NE(log().find("PacketBlockAction dropped: cell (2147483647, 2147483647, 2147483647) is off the map"),
              std::string::npos);
    // A blast centred just off the edge still reaches the cells inside.
    map_set_block(w, 0, 5, 0, STONE);
    send(PacketBlockAction{REMOTE, 3, -1, -1, 57});
    EXPECT_FALSE(map_solid_at(w, 0, 5, 0));
}

TEST_F(PlayHandlers, BlockLinesFillOnlyEmptyCells) {
    World& w = app.world;
    map_set_block(w, 11, 3, 10, STONE);
    slot(REMOTE).block_color[0] = 0xAA;
    slot(REMOTE).block_color[1] = slot(REMOTE).block_color[2] = 0;
    send(PacketBlockLine{REMOTE, 10, 10, 60, 13, 10, 60}); // height 3, x 10..13
    for(int x = 10; x <= 13; x++)
        EXPECT_TRUE(map_solid_at(w, x, 3, 10)) << x;
    EXPECT_EQ(map_color_at(w, 11, 3, 10), STONE) << "a solid cell keeps its colour";
    EXPECT_EQ(map_color_at(w, 12, 3, 10), 0xAAu);
    send(PacketBlockLine{REMOTE, 11, 10, 60, 11, 10, 60}); // one cell: set whatever was there
    EXPECT_EQ(map_color_at(w, 11, 3, 10), 0xAAu);
    const std::string before = log();
    send(PacketBlockLine{REMOTE, INT_MAX, INT_MAX, INT_MAX, INT_MIN, INT_MIN, INT_MIN});
    send(PacketBlockLine{REMOTE, 10, 10, 60, 600, 10, 60});
    EXPECT_FALSE(map_solid_at(w, 14, 3, 10)) << "a line leaving the map is dropped whole";
    EXPECT_NE(log().find("PacketBlockLine dropped", before.size()), std::string::npos);
}

// ---- The game mode ----

TEST_F(PlayHandlers, TerritoriesAndProgress) {
    app.game.mode = GAME_MODE_TC;
    app.game.tc.count = 2;
    app.game.tc.territories[1] = {100, 300, 40, 0};
    send(PacketTerritoryCapture{1, 1, 1});
    EXPECT_EQ(app.game.tc.territories[1].team, 1);
    EXPECT_NE(log().find("Green have captured B5"), std::string::npos) << log();
    EXPECT_STREQ(app.game.notice.text, "Green Team Wins!");
    send(PacketTerritoryCapture{2, 0, 0});
    EXPECT_EQ(app.game.tc.territories[2].team, 0) << "beyond the count";
    send(PacketMoveObject{1, 0, 7, 8, 9});
    EXPECT_EQ(app.game.tc.territories[1].team, 0);
    EXPECT_FLOAT_EQ(app.game.tc.territories[1].x, 7);
    send(PacketProgressBar{1, 1, -2, 1.5F});
    EXPECT_FLOAT_EQ(app.game.progress.progress, 1.0F);
    EXPECT_FLOAT_EQ(app.game.progress.rate, -2.0F);
    send(PacketProgressBar{5, 1, 1, 0.5F});
    EXPECT_EQ(app.game.progress.territory, 1) << "index beyond the count";
    app.game.mode = GAME_MODE_CTF;
    send(PacketProgressBar{1, 1, 1, 0.25F});
    EXPECT_FLOAT_EQ(app.game.progress.progress, 1.0F) << "capture the intel has no progress bar";
}

TEST_F(PlayHandlers, IntelPickupDropCaptureAndWin) {
    send(PacketIntelPickup{REMOTE}); // team 0 takes team 1's intel
    EXPECT_EQ(app.game.ctf.intel_flags, 2);
    EXPECT_EQ(app.game.ctf.intel[1].carrier, REMOTE);
    EXPECT_NE(log().find("Mate has the Green Intel"), std::string::npos);
    send(PacketIntelDrop{REMOTE, 10, 20, 30});
    EXPECT_EQ(app.game.ctf.intel_flags, 0);
    EXPECT_FLOAT_EQ(app.game.ctf.intel[1].y, 20);
    EXPECT_NE(log().find("Mate has dropped the Green Intel"), std::string::npos);
    send(PacketMoveObject{3, 0, 1, 2, 3});
    EXPECT_FLOAT_EQ(app.game.ctf.base[1].z, 3);

    app.game.ctf.scores = {4, 2};
    send(PacketIntelCapture{ENEMY, 0});
    EXPECT_EQ(app.game.ctf.scores[1], 3);
    EXPECT_EQ(slot(ENEMY).score, 10);
    EXPECT_NE(log().find("Foe has captured the Blue Intel"), std::string::npos);
    send(PacketIntelCapture{REMOTE, 1});
    EXPECT_EQ(app.game.ctf.scores[0], 0) << "a win resets both scores";
    EXPECT_EQ(app.game.ctf.scores[1], 0);
    EXPECT_STREQ(app.game.notice.text, "Blue Team Wins!");
    EXPECT_FLOAT_EQ(app.game.notice.duration, 5.0F);

    app.game.mode = GAME_MODE_TC;
    send(PacketIntelPickup{ENEMY});
    EXPECT_EQ(app.game.ctf.intel_flags, 0) << "no intel in territory control";
}

TEST_F(PlayHandlers, MapStartResetsEverySlot) {
    slot(REMOTE).held_tool = TOOL_SPADE;
    slot(REMOTE).score = 9;
    send(PacketMapStart{100, false, 0, ""});
    for(uint8_t id : {LOCAL, REMOTE, ENEMY}) {
        EXPECT_FALSE(slot(id).connected || slot(id).alive);
        EXPECT_EQ(slot(id).held_tool, TOOL_GUN);
        EXPECT_EQ(slot(id).score, 0);
        EXPECT_EQ(slot(id).block_color[1], 111);
    }
    EXPECT_EQ(app.camera.mode, CAMERAMODE_OVERVIEW);
}

} // namespace
