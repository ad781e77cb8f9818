// SPDX-License-Identifier: GPL-3.0-or-later
// Playing on a real korvid-server, whole programs: the real korvid under a
// private virtual X server joins from its command line, picks a team in the
// team menu with a key, spawns in first person and walks with the forward
// key; a second connection speaking the protocol on 127.0.0.1 watches it
// spawn and move in the server's world updates. Every wait is bounded.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../client/test_network_support.h"
#include "../common/protocol_peer.h"
#include "base/file.h"
#include "protocol/protocol.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Flat land: every column's top voxel at store z 50 (game height 13).
Bytes land_vxl() {
    Bytes out;
    out.reserve(512 * 512 * 8);
    for(int i = 0; i < 512 * 512; i++)
        for(uint8_t b : {uint8_t(0), uint8_t(50), uint8_t(50), uint8_t(0), uint8_t(0x40), uint8_t(0x90), uint8_t(0x50),
                         uint8_t(0x7F)})
            out.push_back(b);
    return out;
}

// A scratch runtime directory with the asset folders linked in and a
// config.ini that names the player and keeps LAN discovery on loopback.
std::string play_runtime(const std::string& name) {
    fs::path dir = fs::current_path() / ("play_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for(const char* assets : {"kv6", "png", "wav", "fonts"}) {
        fs::path target = fs::path(KORVID_RUNTIME_DIR) / assets;
        if(fs::exists(target))
            fs::create_directory_symlink(target, dir / assets);
    }
    std::ofstream(dir / "config.ini") << "[client]\nname = Walker\nlan_address = 127.0.0.1\n";
    Bytes vxl = land_vxl();
    EXPECT_TRUE(file_write_atomic((dir / "land.vxl").c_str(), vxl));
    return dir.string();
}

std::string client_log(const std::string& dir) {
    std::string all;
    if(fs::exists(dir + "/logs"))
        for(auto& f : fs::directory_iterator(dir + "/logs"))
            all += nettest::read_text(f.path().string());
    return all;
}

bool log_has(const std::string& dir, const std::string& text, double seconds) {
    return nettest::wait_until([&] { return client_log(dir).find(text) != std::string::npos; }, seconds);
}

// xdotool on the client's window: `what` is e.g. "key 1" or "keydown w".
bool press(const nettest::XServer& x, int pid, const std::string& what) {
    std::string cmd = "DISPLAY=" + x.display + " timeout 20 xdotool search --sync --onlyvisible --pid " +
                      std::to_string(pid) + " windowfocus " + what + " > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Services the peer for `seconds`; the newest world-update position of
// `player` (wire frame) seen meanwhile, if any. The packets are dropped.
std::optional<NetVec3> watch(ProtocolPeer& watcher, uint8_t player, double seconds) {
    std::optional<NetVec3> seen;
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while(Clock::now() < until) {
        watcher.pump();
        for(const PeerPacket& p : watcher.inbox) {
            PacketWorldUpdate u;
            if(p.id != PacketWorldUpdate::id || !protocol_decode(p.payload, u))
                continue;
            for(const WorldUpdatePlayer& r : u.players)
                if(r.player_id == player && (r.x != 0 || r.y != 0 || r.z != 0))
                    seen = NetVec3{r.x, r.y, r.z};
        }
        watcher.inbox.clear();
    }
    return seen;
}

TEST(Play, JoinsATeamSpawnsAndWalksWhileAnotherPlayerWatches) {
    if(!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    for(const char* binary : {"korvid", "korvid-server"})
        ASSERT_TRUE(fs::exists(nettest::runtime_path(binary))) << binary << " not built";
    std::string dir = play_runtime("walk");
    nettest::XServer x;
    ASSERT_TRUE(x.start(dir)) << "Xvfb did not start";
    nettest::TestServer server;
    ASSERT_TRUE(server.start(dir, {"--map", dir + "/land.vxl"}, "server.log"));

    ProtocolPeer watcher;
    ASSERT_TRUE(watcher.join(server.port, 1, "Watcher")) << nettest::read_text(dir + "/server.log");

    nettest::Child client;
    ASSERT_TRUE(client.start({nettest::runtime_path("korvid"), "-" + server.address()}, dir,
                             dir + "/client_console.log", {"ALSOFT_DRIVERS=null", "DISPLAY=" + x.display}));
    ASSERT_TRUE(log_has(dir, " successful", 30.0)) << client_log(dir);
    ASSERT_TRUE(log_has(dir, "map data was", 20.0)) << client_log(dir);
    // The watcher who joined first is announced to the client.
    EXPECT_TRUE(log_has(dir, "Watcher joined the Green team", 10.0)) << client_log(dir);

    // The team menu is open: "1" picks team 0, then "1" in the weapon menu the rifle.
    ASSERT_TRUE(press(x, client.pid, "key 1"));
    ASSERT_TRUE(press(x, client.pid, "key 1"));
    std::optional<PacketCreatePlayer> spawn;
    auto until = Clock::now() + std::chrono::seconds(10);
    while(!spawn && Clock::now() < until) {
        auto p = watcher.wait_for(PacketCreatePlayer::id, 1.0);
        PacketCreatePlayer c;
        if(p && protocol_decode(p->payload, c) && c.name == "Walker")
            spawn = c;
    }
    ASSERT_TRUE(spawn) << client_log(dir) << nettest::read_text(dir + "/server.log");
    EXPECT_EQ(spawn->team, 0);
    EXPECT_TRUE(log_has(dir, "Walker joined the Blue team", 10.0)) << client_log(dir);
    // Both announced the player properties: the spawn's clip and reserve
    // reach the watcher (the walker's client gets its own in full).
    std::optional<PacketPlayerProperties> props;
    for(auto until_props = Clock::now() + std::chrono::seconds(3); !props && Clock::now() < until_props;) {
        auto p = watcher.wait_for(PacketPlayerProperties::id, 1.0);
        PacketPlayerProperties d;
        if(p && protocol_decode(p->payload, d) && d.player_id == spawn->player_id)
            props = d;
    }
    ASSERT_TRUE(props) << nettest::read_text(dir + "/server.log");
    EXPECT_EQ(props->clip, weapon_full_clip(spawn->weapon));
    EXPECT_EQ(props->reserve, weapon_full_reserve(spawn->weapon));

    // Standing still, then walking east (team 0 looks along +x) for a while.
    std::optional<NetVec3> still = watch(watcher, spawn->player_id, 2.0);
    ASSERT_TRUE(press(x, client.pid, "keydown w"));
    std::optional<NetVec3> walked = watch(watcher, spawn->player_id, 3.5);
    press(x, client.pid, "keyup w");
    ASSERT_TRUE(walked) << "no world update carried the walker";
    const NetVec3 from = still ? *still : NetVec3{spawn->x, spawn->y, spawn->z};
    EXPECT_GT(walked->x - from.x, 3.0F) << "from x " << from.x << " to " << walked->x;
    EXPECT_NEAR(walked->y, from.y, 1.0F) << "straight ahead";
    EXPECT_TRUE(client.running());
}

// The mouse and the tool keys in first person: a left click with the rifle
// tells the server the primary button, which it passes on to the other player;
// the grenade key then a click and release throw a grenade the server accepts
// and passes on.
TEST(Play, LeftClickShootsAndTheGrenadeKeyThrowsWhileAnotherPlayerWatches) {
    if(!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    for(const char* binary : {"korvid", "korvid-server"})
        ASSERT_TRUE(fs::exists(nettest::runtime_path(binary))) << binary << " not built";
    std::string dir = play_runtime("shoot");
    nettest::XServer x;
    ASSERT_TRUE(x.start(dir)) << "Xvfb did not start";
    nettest::TestServer server;
    ASSERT_TRUE(server.start(dir, {"--map", dir + "/land.vxl"}, "server.log"));
    ProtocolPeer watcher;
    ASSERT_TRUE(watcher.join(server.port, 1, "Watcher")) << nettest::read_text(dir + "/server.log");
    nettest::Child client;
    ASSERT_TRUE(client.start({nettest::runtime_path("korvid"), "-" + server.address()}, dir,
                             dir + "/client_console.log", {"ALSOFT_DRIVERS=null", "DISPLAY=" + x.display}));
    ASSERT_TRUE(log_has(dir, "map data was", 30.0)) << client_log(dir);
    ASSERT_TRUE(press(x, client.pid, "key 1"));
    ASSERT_TRUE(press(x, client.pid, "key 1"));
    std::optional<PacketCreatePlayer> spawn;
    auto until = Clock::now() + std::chrono::seconds(10);
    while(!spawn && Clock::now() < until) {
        auto p = watcher.wait_for(PacketCreatePlayer::id, 1.0);
        PacketCreatePlayer c;
        if(p && protocol_decode(p->payload, c) && c.name == "Walker")
            spawn = c;
    }
    ASSERT_TRUE(spawn) << client_log(dir) << nettest::read_text(dir + "/server.log");
    watch(watcher, spawn->player_id, 1.5); // the rifle is raised after the spawn
    watcher.inbox.clear();

    // Holding the left button: the primary bit reaches the other player.
    ASSERT_TRUE(press(x, client.pid, "mousedown 1"));
    std::optional<PacketWeaponInput> shot;
    until = Clock::now() + std::chrono::seconds(10);
    while(!shot && Clock::now() < until) {
        auto p = watcher.wait_for(PacketWeaponInput::id, 1.0);
        PacketWeaponInput w;
        if(p && protocol_decode(p->payload, w) && w.player_id == spawn->player_id && (w.buttons & 1))
            shot = w;
    }
    press(x, client.pid, "mouseup 1");
    ASSERT_TRUE(shot) << client_log(dir) << nettest::read_text(dir + "/server.log");

    // The grenade key (4), a moment for the tool to be told and raised, then a throw.
    ASSERT_TRUE(press(x, client.pid, "key 4"));
    watch(watcher, spawn->player_id, 1.5);
    watcher.inbox.clear();
    ASSERT_TRUE(press(x, client.pid, "mousedown 1"));
    watch(watcher, spawn->player_id, 0.5);
    ASSERT_TRUE(press(x, client.pid, "mouseup 1"));
    std::optional<PacketGrenade> thrown;
    until = Clock::now() + std::chrono::seconds(10);
    while(!thrown && Clock::now() < until) {
        auto p = watcher.wait_for(PacketGrenade::id, 1.0);
        PacketGrenade g;
        if(p && protocol_decode(p->payload, g) && g.player_id == spawn->player_id)
            thrown = g;
    }
    ASSERT_TRUE(thrown) << client_log(dir) << nettest::read_text(dir + "/server.log");
    EXPECT_TRUE(std::isfinite(thrown->fuse) && thrown->fuse > 0.0F);
    EXPECT_TRUE(client.running());
}

} // namespace
