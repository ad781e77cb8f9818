// SPDX-License-Identifier: GPL-3.0-or-later
// Whole matches with bots and the real programs: korvid-server with four bots
// on one small island plays a round of each mode to its end without anyone
// connected, and the next map loads; the real korvid joined to such a server
// hears of the bots, while a spectator speaking the protocol on 127.0.0.1
// sees them move, shoot and die. Live bots are not deterministic: the
// screenshots taken meanwhile are kept as artifacts, never compared. Every
// wait is bounded.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../client/test_network_support.h"
#include "../common/protocol_peer.h"
#include "base/file.h"
#include "protocol/protocol.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Water everywhere but one island of 56 x 32 columns in the middle, its top
// at store z 55, with a ridge two blocks high across its middle (jumped) and
// a wall with a gap (gone round or dug through): the bases are close, a round is short.
Bytes island_vxl() {
    std::vector<uint64_t> columns(size_t(512) * 512, uint64_t(1) << 63);
    for(int y = 240; y < 272; y++)
        for(int x = 228; x < 284; x++) {
            uint64_t& c = columns[size_t(y) * 512 + x];
            c |= ~uint64_t(0) << 55;
            if(x == 256 || x == 257)
                c |= uint64_t(3) << 53;
            if(x == 246 && (y < 250 || y > 254))
                c |= uint64_t(0x3F) << 49;
        }
    Map map;
    auto colour = [](const void*, uint32_t x, uint32_t, uint32_t z) -> uint32_t {
        return z >= 55 ? 0x3A7A2Au + (x % 4) * 0x010101u : 0x806040u;
    };
    Bytes out;
    if(mapstore_create_columns(map, 512, 512, 64, columns, colour, nullptr))
        out = mapstore_encode(map);
    mapstore_free(map);
    return out;
}

// A scratch runtime directory with the asset folders linked in, the island
// map and a config.ini that names the player and keeps LAN discovery on loopback.
std::string match_runtime(const std::string& name) {
    fs::path dir = fs::current_path() / ("match_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for(const char* assets : {"kv6", "png", "wav", "fonts"}) {
        fs::path target = fs::path(KORVID_RUNTIME_DIR) / assets;
        if(fs::exists(target))
            fs::create_directory_symlink(target, dir / assets);
    }
    std::ofstream(dir / "config.ini") << "[client]\nname = Lookout\nlan_address = 127.0.0.1\n";
    Bytes vxl = island_vxl();
    EXPECT_FALSE(vxl.empty());
    EXPECT_TRUE(file_write_atomic((dir / "island.vxl").c_str(), vxl));
    return dir.string();
}

std::string server_log(const std::string& dir) {
    return nettest::read_text(dir + "/server.log");
}

std::string client_log(const std::string& dir) {
    std::string all;
    if(fs::exists(dir + "/logs"))
        for(auto& f : fs::directory_iterator(dir + "/logs"))
            all += nettest::read_text(f.path().string());
    return all;
}

// The text's first occurrence of `a` comes before one of `b` after it.
bool in_order(const std::string& text, const std::string& a, const std::string& b) {
    size_t i = text.find(a);
    return i != std::string::npos && text.find(b, i) != std::string::npos;
}

// What the spectator learnt of the bots: who they are, how far each moved,
// who fired and who died.
struct BotSightings {
    std::map<uint8_t, std::string> bots; // id -> name, from the players announced
    std::map<uint8_t, NetVec3> first, last;
    std::map<uint8_t, bool> fired, died;

    void take(const PeerPacket& p) {
        if(p.id == PacketExistingPlayer::id) {
            PacketExistingPlayer e;
            if(protocol_decode(p.payload, e) && e.name.rfind("[B] ", 0) == 0)
                bots[e.player_id] = e.name;
        } else if(p.id == PacketCreatePlayer::id) {
            PacketCreatePlayer c;
            if(protocol_decode(p.payload, c) && c.name.rfind("[B] ", 0) == 0)
                bots[c.player_id] = c.name;
        } else if(p.id == PacketWorldUpdate::id) {
            PacketWorldUpdate u;
            if(protocol_decode(p.payload, u))
                for(const WorldUpdatePlayer& r : u.players)
                    if(bots.count(r.player_id) && (r.x != 0 || r.y != 0)) {
                        NetVec3 at{r.x, r.y, r.z};
                        if(!first.count(r.player_id))
                            first[r.player_id] = at;
                        last[r.player_id] = at;
                    }
        } else if(p.id == PacketWeaponInput::id) {
            PacketWeaponInput w;
            if(protocol_decode(p.payload, w) && bots.count(w.player_id) && (w.buttons & 1))
                fired[w.player_id] = true;
        } else if(p.id == PacketKillAction::id) {
            PacketKillAction k;
            if(protocol_decode(p.payload, k) && bots.count(k.player_id))
                died[k.player_id] = true;
        }
    }
    float farthest_move() const {
        float best = 0;
        for(const auto& [id, a] : first) {
            const NetVec3& b = last.at(id);
            best = std::max(best, std::hypot(b.x - a.x, b.y - a.y));
        }
        return best;
    }
    bool done() const { return farthest_move() > 5.0F && !fired.empty() && !died.empty(); }
};

struct ModeCase {
    const char* mode;
    std::vector<std::string> flags;
    const char* progress; // a log line of the mode's rules that shows the bots at work
};

} // namespace

// No client at all: the bots alone play a round to its end, and the next
// map of the rotation loads and a new round starts.
TEST(Match, BotsAlonePlayARoundToItsEndAndTheNextMapLoads) {
    ASSERT_TRUE(fs::exists(nettest::runtime_path("korvid-server")));
    const std::vector<ModeCase> cases = {
        // Easy bots: a carrier gets home more often than it is shot on the way;
        // the time limit ends the round should the defenders always win.
        {"ctf", {"--capture-limit", "1", "--bot-difficulty", "easy", "--time-limit", "2"}, "has the"},
        // Territory control between even teams may never be decided: the time limit ends it.
        {"tc", {"--time-limit", "0.25"}, "time limit of"},
    };
    for(const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        std::string dir = match_runtime(c.mode);
        std::vector<std::string> args = {"--bind", "127.0.0.1", "--map",  dir + "/island.vxl",
                                         "--mode", c.mode,      "--bots", "4"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        nettest::TestServer server;
        ASSERT_TRUE(server.start(dir, args, "server.log")) << server_log(dir);
        bool next_map = nettest::wait_until(
            [&] { return in_order(server_log(dir), "round over on map 'island'", "round started on map 'island'"); },
            150.0);
        std::string log = server_log(dir);
        EXPECT_TRUE(next_map) << log;
        EXPECT_TRUE(server.child.running());
        EXPECT_EQ(nettest::count_of(log, "joins as '[B] "), 4) << log;
        EXPECT_NE(log.find(c.progress), std::string::npos) << log;
        EXPECT_GE(nettest::count_of(log, "loaded map '"), 2) << log;
    }
}

// The real client joined to a server with bots: it is told of each bot as of
// any player, and a spectator on the same server sees them move, fire and die.
TEST(Match, ClientSeesTheBotsMoveShootAndDie) {
    if(!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    for(const char* binary : {"korvid", "korvid-server"})
        ASSERT_TRUE(fs::exists(nettest::runtime_path(binary))) << binary << " not built";
    std::string dir = match_runtime("client");
    nettest::XServer x;
    ASSERT_TRUE(x.start(dir)) << "Xvfb did not start";
    nettest::TestServer server;
    ASSERT_TRUE(server.start(dir,
                             {"--bind", "127.0.0.1", "--map", dir + "/island.vxl", "--bots", "4", "--respawn-time", "2",
                              "--bot-difficulty", "hard"},
                             "server.log"))
        << server_log(dir);
    ProtocolPeer spectator;
    ASSERT_TRUE(spectator.join(server.port, TEAM_SPECTATOR, "Spectator")) << server_log(dir);

    nettest::Child client;
    ASSERT_TRUE(client.start({nettest::runtime_path("korvid"), "-" + server.address()}, dir,
                             dir + "/client_console.log", {"ALSOFT_DRIVERS=null", "DISPLAY=" + x.display}));
    ASSERT_TRUE(nettest::wait_until([&] { return client_log(dir).find("map data was") != std::string::npos; }, 40.0))
        << client_log(dir);
    // The bots were in the game before the client: each is announced to it.
    EXPECT_TRUE(nettest::wait_until([&] { return nettest::count_of(client_log(dir), "[B] ") >= 4; }, 10.0))
        << client_log(dir);
    auto key = [&](const std::string& what) {
        std::string cmd = "DISPLAY=" + x.display + " timeout 20 xdotool search --sync --onlyvisible --pid " +
                          std::to_string(client.pid) + " windowfocus " + what + " > /dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    };
    // Team 0 with the rifle: the client plays among the bots.
    EXPECT_TRUE(key("key 1"));
    EXPECT_TRUE(key("key 1"));

    BotSightings seen;
    int shots = 0;
    auto until = Clock::now() + std::chrono::seconds(90);
    auto next_shot = Clock::now() + std::chrono::seconds(3);
    while((!seen.done() || shots < 3) && Clock::now() < until) {
        spectator.pump();
        for(const PeerPacket& p : spectator.inbox)
            seen.take(p);
        spectator.inbox.clear();
        if(Clock::now() >= next_shot && shots < 6) { // F5: a screenshot of what the client shows now
            key("key F5");
            shots++;
            next_shot = Clock::now() + std::chrono::seconds(5);
        }
    }
    EXPECT_EQ(seen.bots.size(), 4u);
    EXPECT_GT(seen.farthest_move(), 5.0F) << "no bot moved";
    EXPECT_FALSE(seen.fired.empty()) << "no bot fired";
    EXPECT_FALSE(seen.died.empty()) << "no bot died\n" << server_log(dir);
    EXPECT_TRUE(client.running()) << client_log(dir);
    EXPECT_TRUE(nettest::wait_until(
        [&] { return nettest::count_of(client_log(dir), "Saved screenshot as " + dir + "/screenshots/") >= 1; }, 10.0))
        << client_log(dir);
    std::printf("screenshots of the match with bots kept in %s/screenshots\n", dir.c_str());
}
