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
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../client/test_network_support.h"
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

struct Packet {
    uint8_t id;
    Bytes payload;
};

// A second player speaking the protocol: joins team 1 and keeps every packet.
class Watcher {
  public:
    ~Watcher() {
        if(host)
            enet_host_destroy(host);
    }

    bool join(uint16_t port) {
        host = enet_host_create(nullptr, 1, 1, 0, 0);
        if(!host)
            return false;
        enet_host_compress_with_range_coder(host);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        peer = enet_host_connect(host, &a, 1, PROTOCOL_REVISION_4);
        bool connected = false;
        auto until = Clock::now() + std::chrono::seconds(5);
        ENetEvent e;
        while(peer && !connected && Clock::now() < until)
            if(enet_host_service(host, &e, 20) > 0 && e.type == ENET_EVENT_TYPE_CONNECT)
                connected = true;
        if(!connected)
            return false;
        auto init = wait_for(PacketHandshakeInit::id, 5.0);
        if(!init)
            return false;
        send(PacketHandshakeReturn{init->payload});
        send(protocol_client_extensions());
        PacketMapStart start;
        auto s = wait_for(PacketMapStart::id, 5.0);
        if(!s || !protocol_decode(s->payload, start))
            return false;
        if(start.has_crc)
            send(PacketMapCached{0});
        PacketStateData state;
        auto st = wait_for(PacketStateData::id, 20.0);
        if(!st || !protocol_decode(st->payload, state))
            return false;
        id = state.player_id;
        send(PacketExistingPlayer{id, 1, 0, 2, 0, {1, 2, 3}, "Watcher"});
        return true;
    }

    template <class P>
    void send(const P& packet) {
        Bytes b = protocol_packet(packet);
        enet_peer_send(peer, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }

    void pump() {
        ENetEvent e;
        while(enet_host_service(host, &e, 5) > 0) {
            if(e.type == ENET_EVENT_TYPE_RECEIVE) {
                if(e.packet->dataLength > 0)
                    inbox.push_back(
                        {e.packet->data[0], Bytes(e.packet->data + 1, e.packet->data + e.packet->dataLength)});
                enet_packet_destroy(e.packet);
            }
        }
    }

    // The first queued packet with this id, waiting up to `seconds`.
    std::optional<Packet> wait_for(uint8_t wanted, double seconds) {
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        for(;;) {
            for(auto it = inbox.begin(); it != inbox.end(); ++it)
                if(it->id == wanted) {
                    Packet p = *it;
                    inbox.erase(it);
                    return p;
                }
            if(Clock::now() >= until)
                return std::nullopt;
            pump();
        }
    }

    // Services the connection for `seconds`; the newest world-update position
    // of `player` (wire frame) seen meanwhile, if any.
    std::optional<NetVec3> watch(uint8_t player, double seconds) {
        std::optional<NetVec3> seen;
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while(Clock::now() < until) {
            pump();
            for(const Packet& p : inbox) {
                PacketWorldUpdate u;
                if(p.id != PacketWorldUpdate::id || !protocol_decode(p.payload, u))
                    continue;
                for(const WorldUpdatePlayer& r : u.players)
                    if(r.player_id == player && (r.x != 0 || r.y != 0 || r.z != 0))
                        seen = NetVec3{r.x, r.y, r.z};
            }
            inbox.clear();
        }
        return seen;
    }

    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    uint8_t id = 0;
    std::deque<Packet> inbox;
};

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

    Watcher watcher;
    ASSERT_TRUE(watcher.join(server.port)) << nettest::read_text(dir + "/server.log");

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

    // Standing still, then walking east (team 0 looks along +x) for a while.
    std::optional<NetVec3> still = watcher.watch(spawn->player_id, 2.0);
    ASSERT_TRUE(press(x, client.pid, "keydown w"));
    std::optional<NetVec3> walked = watcher.watch(spawn->player_id, 3.5);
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
    Watcher watcher;
    ASSERT_TRUE(watcher.join(server.port)) << nettest::read_text(dir + "/server.log");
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
    watcher.watch(spawn->player_id, 1.5); // the rifle is raised after the spawn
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
    watcher.watch(spawn->player_id, 1.5);
    watcher.inbox.clear();
    ASSERT_TRUE(press(x, client.pid, "mousedown 1"));
    watcher.watch(spawn->player_id, 0.5);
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
