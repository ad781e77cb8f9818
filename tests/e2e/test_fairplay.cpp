// SPDX-License-Identifier: GPL-3.0-or-later
// Fair play on the real korvid-server, whole program: cheating peers that
// speak the protocol, one cheat a row (what the cheat is, what the server
// does, what the other player sees), and an honest player behind a slow,
// lossy UDP relay on 127.0.0.1 who runs the shared movement step as the
// client does and is never corrected, and whose fair hits count.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../client/test_network_support.h"
#include "../common/protocol_peer.h"
#include "base/file.h"
#include "protocol/protocol.h"
#include "sim/hitscan.h"
#include "sim/player.h"
#include "sim/worldquery.h"
#include "world/mapstore.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// An island of flat land (top at store z 50) in water: x 200..263, y
// 200..231, so the two teams spawn in its quarters some 30 to 60 blocks
// apart. `platform`: a block 6 high in the middle (x 232..239, y 212..219)
// with stairs up its west side (x 226..231), where no one spawns.
int island_top(int x, int y, bool platform) {
    if(x < 200 || x > 263 || y < 200 || y > 231)
        return 63;
    if(platform && y >= 212 && y <= 219) {
        if(x >= 232 && x <= 239)
            return 44;
        if(x >= 226 && x <= 231)
            return 49 - (x - 226);
    }
    return 50;
}

Bytes island_vxl(bool platform) {
    Bytes out;
    for(int y = 0; y < 512; y++)
        for(int x = 0; x < 512; x++) {
            auto top = static_cast<uint8_t>(island_top(x, y, platform));
            for(uint8_t b :
                {uint8_t(0), top, top, uint8_t(0), uint8_t(0x40), uint8_t(0x90), uint8_t(0x50), uint8_t(0x7F)})
                out.push_back(b);
        }
    return out;
}

std::string scratch(const std::string& name, bool platform) {
    fs::path dir = fs::current_path() / ("fairplay_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    Bytes vxl = island_vxl(platform);
    EXPECT_TRUE(file_write_atomic((dir / "island.vxl").c_str(), vxl));
    return dir.string();
}

std::string server_log(const std::string& dir) {
    return nettest::read_text(dir + "/server.log");
}

size_t lines_of(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A player's own spawn, from the PacketCreatePlayer that names it.
std::optional<PacketCreatePlayer> spawn_of(ProtocolPeer& peer, uint8_t id, double seconds = 5.0) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while(Clock::now() < until) {
        auto r = peer.wait_for(PacketCreatePlayer::id, 0.2);
        PacketCreatePlayer c;
        if(r && protocol_decode(r->payload, c) && c.player_id == id)
            return c;
    }
    return std::nullopt;
}

// Services every peer for `seconds`, keeping what arrives.
void idle(std::initializer_list<ProtocolPeer*> peers, double seconds) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while(Clock::now() < until)
        for(ProtocolPeer* p : peers)
            p->pump();
}

// Takes out every queued packet with this id, decoded.
template <class P>
std::vector<P> take_all(ProtocolPeer& peer) {
    std::vector<P> out;
    for(auto it = peer.inbox.begin(); it != peer.inbox.end();) {
        P d;
        if(it->id == P::id && protocol_decode(it->payload, d)) {
            out.push_back(d);
            it = peer.inbox.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

// Where the world updates in `peer`'s inbox put player `id` (wire frame).
std::vector<NetVec3> seen_positions(ProtocolPeer& peer, uint8_t id) {
    std::vector<NetVec3> out;
    for(const PacketWorldUpdate& u : take_all<PacketWorldUpdate>(peer))
        for(size_t i = 0; i < u.players.size(); i++) {
            const WorldUpdatePlayer& p = u.players[i];
            if((u.long_form ? p.player_id : i) == id)
                out.push_back({p.x, p.y, p.z});
        }
    return out;
}

// Honest position reports along a straight line over flat ground at 8
// blocks a second, four a second, the others serviced meanwhile.
NetVec3 walk_reports(ProtocolPeer& walker, std::initializer_list<ProtocolPeer*> others, NetVec3 from, NetVec3 to) {
    float dx = to.x - from.x, dy = to.y - from.y;
    float d = std::hypot(dx, dy);
    int steps = std::max(1, static_cast<int>(std::ceil(d / 2.0F)));
    NetVec3 at = from;
    for(int i = 1; i <= steps; i++) {
        float k = static_cast<float>(i) / static_cast<float>(steps);
        at = {from.x + dx * k, from.y + dy * k, from.z};
        walker.send(PacketPositionData{at.x, at.y, at.z});
        auto until = Clock::now() + std::chrono::milliseconds(250);
        while(Clock::now() < until) {
            walker.pump();
            for(ProtocolPeer* p : others)
                p->pump();
        }
    }
    return at;
}

struct Scene {
    std::string dir;
    nettest::TestServer server;
    ProtocolPeer cheater, other; // team 0 and team 1
    PacketCreatePlayer cheater_spawn, other_spawn;
};

bool set_up(Scene& s, const std::string& name) {
    s.dir = scratch(name, false);
    if(!s.server.start(s.dir, {"--bind", "127.0.0.1", "--map", s.dir + "/island.vxl"}, "server.log"))
        return false;
    if(!s.other.join(s.server.port, 1, "Other") || !s.cheater.join(s.server.port, 0, "Cheater"))
        return false;
    auto a = spawn_of(s.cheater, s.cheater.id);
    auto b = spawn_of(s.other, s.other.id);
    if(!a || !b)
        return false;
    s.cheater_spawn = *a;
    s.other_spawn = *b;
    idle({&s.cheater, &s.other}, 0.3);
    s.cheater.inbox.clear();
    s.other.inbox.clear();
    return true;
}

struct CheatRow {
    const char* cheat;
    const char* server_does;
    const char* other_sees;
    std::function<void(Scene&)> run;
};

const CheatRow CHEATS[] = {
    {"speed: 50 position reports a second, 1.48 blocks apart (74 blocks/s)",
     "refuses them past the movement budget and sends its own position back",
     "the cheater never farther than 12 blocks/s plus 18 blocks from the start",
     [](Scene& s) {
         NetVec3 at{s.cheater_spawn.x, s.cheater_spawn.y, s.cheater_spawn.z};
         auto start = Clock::now();
         for(int i = 0; i < 100; i++) {
             at.x -= 1.48F; // west, over the water
             s.cheater.send(PacketPositionData{at.x, at.y, at.z});
             idle({&s.cheater, &s.other}, 0.02);
         }
         idle({&s.cheater, &s.other}, 0.3);
         double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
         EXPECT_GE(take_all<PacketPositionData>(s.cheater).size(), 1u) << "no correction";
         float farthest = 0;
         for(const NetVec3& p : seen_positions(s.other, s.cheater.id))
             farthest = std::max(farthest, std::fabs(p.x - s.cheater_spawn.x));
         EXPECT_LE(farthest, 12.0 * elapsed + 18.0 + 1.0);
         EXPECT_GT(farthest, 10.0F) << "the budget let nothing through";
     }},
    {"flight: 50 reports a second, each 0.88 blocks higher (44 blocks/s up)",
     "refuses every one more than a jump above the ground", "the cheater never more than a jump above its spawn",
     [](Scene& s) {
         NetVec3 at{s.cheater_spawn.x, s.cheater_spawn.y, s.cheater_spawn.z};
         for(int i = 0; i < 50; i++) {
             at.z -= 0.88F; // the wire frame's z points down
             s.cheater.send(PacketPositionData{at.x, at.y, at.z});
             idle({&s.cheater, &s.other}, 0.02);
         }
         idle({&s.cheater, &s.other}, 0.3);
         EXPECT_GE(take_all<PacketPositionData>(s.cheater).size(), 1u);
         float highest = s.cheater_spawn.z;
         for(const NetVec3& p : seen_positions(s.other, s.cheater.id))
             highest = std::min(highest, p.z);
         EXPECT_GE(highest, s.cheater_spawn.z - 2.5F);
     }},
    {"aim: a headshot claimed while looking straight up at the enemy",
     "refuses the hit (not along the shooter's view); the same claim looking at the head counts",
     "no damage from the cheat, a kill from the fair shot",
     [](Scene& s) {
         s.cheater.send(PacketOrientationData{0, 0, -1});
         s.cheater.send(PacketHit{s.other.id, HIT_HEAD});
         idle({&s.cheater, &s.other}, 0.8);
         EXPECT_EQ(take_all<PacketSetHP>(s.other).size(), 0u);
         EXPECT_EQ(take_all<PacketKillAction>(s.other).size(), 0u);
         NetVec3 d{s.other_spawn.x - s.cheater_spawn.x, s.other_spawn.y - s.cheater_spawn.y,
                   s.other_spawn.z - s.cheater_spawn.z};
         s.cheater.send(PacketOrientationData{d.x, d.y, d.z});
         s.cheater.send(PacketHit{s.other.id, HIT_HEAD});
         idle({&s.cheater, &s.other}, 0.8);
         auto kills = take_all<PacketKillAction>(s.other);
         ASSERT_EQ(kills.size(), 1u);
         EXPECT_EQ(kills[0].player_id, s.other.id);
         EXPECT_EQ(kills[0].killer_id, s.cheater.id);
     }},
    {"refill: grenades thrown, then the weapon changed twice and more thrown",
     "kills the changer once (changed weapons), refuses grenades while dead, spawns it after the respawn wait",
     "three grenades, one kill line, the new weapon only after the wait",
     [](Scene& s) {
         s.cheater.send(PacketSetTool{s.cheater.id, TOOL_GRENADE});
         auto throw_one = [&] {
             s.cheater.send(PacketGrenade{s.cheater.id, 3.0F, s.cheater_spawn.x, s.cheater_spawn.y,
                                          s.cheater_spawn.z - 1.0F, -1.0F, 0.0F, -0.3F});
         };
         for(int i = 0; i < 3; i++)
             throw_one();
         s.cheater.send(PacketChangeWeapon{s.cheater.id, 1});
         s.cheater.send(PacketChangeWeapon{s.cheater.id, 2});
         s.cheater.send(PacketSetTool{s.cheater.id, TOOL_GRENADE});
         for(int i = 0; i < 6; i++)
             throw_one();
         auto changed = Clock::now();
         idle({&s.cheater, &s.other}, 1.0);
         EXPECT_EQ(take_all<PacketGrenade>(s.other).size(), 3u);
         auto kills = take_all<PacketKillAction>(s.other);
         ASSERT_EQ(kills.size(), 1u);
         EXPECT_EQ(kills[0].player_id, s.cheater.id);
         EXPECT_EQ(kills[0].kill_type, 6);
         EXPECT_EQ(kills[0].respawn_time, 5);
         auto again = spawn_of(s.other, s.cheater.id, 7.0);
         ASSERT_TRUE(again);
         EXPECT_EQ(again->weapon, 2);
         EXPECT_GE(std::chrono::duration<double>(Clock::now() - changed).count(), 4.5);
     }},
    {"chat flood: 2000 lines as fast as they go",
     "relays a burst of 8 and then a line a second, tells the sender its lines were not sent",
     "a handful of the cheater's lines",
     [](Scene& s) {
         auto start = Clock::now();
         for(int i = 0; i < 2000; i++) {
             s.cheater.send(PacketChatMessage{s.cheater.id, CHAT_ALL, "flood " + std::to_string(i)});
             if(i % 50 == 0)
                 s.other.pump();
         }
         idle({&s.cheater, &s.other}, 1.0);
         double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
         size_t relayed = 0;
         for(const PacketChatMessage& c : take_all<PacketChatMessage>(s.other))
             relayed += c.player_id == s.cheater.id;
         EXPECT_GE(relayed, 8u);
         EXPECT_LE(relayed, static_cast<size_t>(8 + elapsed + 1));
         bool told = false;
         for(const PacketChatMessage& c : take_all<PacketChatMessage>(s.cheater))
             told = told || (c.player_id == 254 && c.message.find("not sent") != std::string::npos);
         EXPECT_TRUE(told);
     }},
    {"entombing: a block placed in the cell of the other player's legs",
     "refuses it (a player is there); the cell beside the body is built", "no block in its body, the one beside it",
     [](Scene& s) {
         // Walk up honestly to a block and a half west of the other player.
         NetVec3 near{s.other_spawn.x - 1.5F, s.other_spawn.y, s.cheater_spawn.z};
         walk_reports(s.cheater, {&s.other}, {s.cheater_spawn.x, s.cheater_spawn.y, s.cheater_spawn.z}, near);
         idle({&s.cheater, &s.other}, 0.3);
         ASSERT_EQ(take_all<PacketPositionData>(s.cheater).size(), 0u) << server_log(s.dir);
         s.other.inbox.clear();
         auto cx = static_cast<int32_t>(std::floor(s.other_spawn.x));
         auto cy = static_cast<int32_t>(std::floor(s.other_spawn.y));
         s.cheater.send(PacketSetTool{s.cheater.id, TOOL_BLOCK});
         s.cheater.send(PacketBlockAction{s.cheater.id, BLOCK_ACTION_BUILD, cx, cy, 49});
         s.cheater.send(PacketBlockAction{s.cheater.id, BLOCK_ACTION_BUILD, cx + 1, cy, 49});
         idle({&s.cheater, &s.other}, 0.6);
         auto built = take_all<PacketBlockAction>(s.other);
         ASSERT_EQ(built.size(), 1u) << server_log(s.dir);
         EXPECT_EQ(built[0].x, cx + 1);
     }},
};

class FairPlayCheats : public ::testing::TestWithParam<size_t> {};

TEST_P(FairPlayCheats, TheServerRefusesAndTheOtherPlayerSeesNothingOfIt) {
    const CheatRow& row = CHEATS[GetParam()];
    SCOPED_TRACE(std::string(row.cheat) + " | server: " + row.server_does +
                 " | the other player sees: " + row.other_sees);
    Scene s;
    ASSERT_TRUE(set_up(s, "cheat" + std::to_string(GetParam()))) << server_log(s.dir);
    row.run(s);
    EXPECT_TRUE(s.server.child.running()) << server_log(s.dir);
}

INSTANTIATE_TEST_SUITE_P(Rows, FairPlayCheats, ::testing::Range(size_t{0}, std::size(CHEATS)));

TEST(FairPlay, AReconnectLoopIsLimitedPerAddress) {
    // The cheat: 40 connect, load the map and leave cycles from one address.
    // The server: a burst of connects, then one every 6 s, refused past it,
    // and the address keeps its log limits across the connections. The
    // other player: a few joins of the looper, not 40.
    std::string dir = scratch("reconnect", false);
    nettest::TestServer server;
    ASSERT_TRUE(server.start(dir, {"--bind", "127.0.0.1", "--map", dir + "/island.vxl"}, "server.log"));
    ProtocolPeer other;
    ASSERT_TRUE(other.join(server.port, 1, "Other")) << server_log(dir);
    idle({&other}, 0.3);
    size_t before = lines_of(server_log(dir));
    auto start = Clock::now();
    int joined = 0;
    for(int i = 0; i < 40; i++) {
        ProtocolPeer looper;
        if(looper.join(server.port, 0, "Looper") && spawn_of(looper, looper.id, 3.0))
            joined++;
        looper.leave();
        other.pump();
    }
    idle({&other}, 0.5);
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::string log = server_log(dir);
    size_t written = lines_of(log) - before;
    EXPECT_GE(joined, 3);
    EXPECT_LE(joined, static_cast<int>(8 + elapsed / 6.0 + 1)) << log;
    EXPECT_LE(written, 100u) << log;
    size_t seen_joins = 0;
    for(const PacketCreatePlayer& c : take_all<PacketCreatePlayer>(other))
        seen_joins += c.name.rfind("Looper", 0) == 0;
    EXPECT_EQ(seen_joins, static_cast<size_t>(joined));
    std::printf("40 cycles in %.1f s: %i joins, %zu log lines\n", elapsed, joined, written);
}

// A UDP relay on 127.0.0.1 between one client and the server: each
// datagram waits 100 ms (plus or minus 20 ms) each way, and 5 % are lost,
// from a fixed seed.
class LossyRelay {
  public:
    bool start(uint16_t server_port) {
        front_ = socket(AF_INET, SOCK_DGRAM, 0);
        back_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if(front_ < 0 || back_ < 0 || bind(front_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
           bind(back_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return false;
        socklen_t n = sizeof a;
        getsockname(front_, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        server_ = {};
        server_.sin_family = AF_INET;
        server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server_.sin_port = htons(server_port);
        thread_ = std::thread([this] { run(); });
        return true;
    }
    ~LossyRelay() {
        stop_ = true;
        if(thread_.joinable())
            thread_.join();
        if(front_ >= 0)
            close(front_);
        if(back_ >= 0)
            close(back_);
    }
    uint16_t port = 0;
    std::atomic<int> dropped{0}, passed{0};

  private:
    struct Held {
        Clock::time_point at;
        bool to_server;
        Bytes data;
    };
    void take(int fd, bool to_server) {
        uint8_t buf[4096];
        sockaddr_in from{};
        socklen_t n = sizeof from;
        ssize_t got = recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &n);
        if(got <= 0)
            return;
        if(to_server) {
            client_ = from;
            have_client_ = true;
        }
        if(std::uniform_real_distribution<double>(0, 1)(rng_) < 0.05) {
            dropped++;
            return;
        }
        auto delay = std::chrono::microseconds(100000 + std::uniform_int_distribution<int>(-20000, 20000)(rng_));
        held_.push_back({Clock::now() + delay, to_server, Bytes(buf, buf + got)});
        passed++;
    }
    void run() {
        while(!stop_) {
            pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
            poll(fds, 2, 1);
            if(fds[0].revents & POLLIN)
                take(front_, true);
            if(fds[1].revents & POLLIN)
                take(back_, false);
            auto now = Clock::now();
            for(auto it = held_.begin(); it != held_.end();) {
                if(it->at > now) {
                    ++it;
                    continue;
                }
                if(it->to_server)
                    sendto(back_, it->data.data(), it->data.size(), 0, reinterpret_cast<sockaddr*>(&server_),
                           sizeof server_);
                else if(have_client_)
                    sendto(front_, it->data.data(), it->data.size(), 0, reinterpret_cast<sockaddr*>(&client_),
                           sizeof client_);
                it = held_.erase(it);
            }
        }
    }
    int front_ = -1, back_ = -1;
    sockaddr_in server_{}, client_{};
    bool have_client_ = false;
    std::mt19937 rng_{20270103};
    std::deque<Held> held_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// The honest player: the shared movement step at 60 Hz on its own copy of
// the map, sending what the client sends (input bits on change, the view on
// a turn, the position at most once a second), in real time.
struct HonestPlayer {
    ProtocolPeer& peer;
    const WorldQuery& world;
    Player body;
    uint8_t sent_keys = 0;
    Vec3 sent_view{};
    Clock::time_point last_report = Clock::now();
    Vec3 last_reported{};
    float now = 0;
    int corrections = 0;

    void send_view() {
        Vec3 w = vec3_game_to_wire_dir(body.orientation);
        peer.send(PacketOrientationData{w.x, w.y, w.z});
        sent_view = body.orientation;
    }
    // Runs `seconds` of play with the keys `keys(t)` asks for while looking
    // along `look(body)`; `others` are serviced too.
    void play(double seconds, const std::function<uint8_t(float)>& keys, const std::function<Vec3(const Player&)>& look,
              std::initializer_list<ProtocolPeer*> others) {
        auto start = Clock::now();
        auto next = start;
        const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(PLAYER_STEP));
        while(Clock::now() - start < std::chrono::duration<double>(seconds)) {
            peer.pump();
            for(ProtocolPeer* p : others)
                p->pump();
            corrections += static_cast<int>(take_all<PacketPositionData>(peer).size());
            while(next <= Clock::now()) {
                next += step;
                now += PLAYER_STEP;
                float t = std::chrono::duration<float>(next - start).count();
                uint8_t k = keys(t);
                body.orientation = vec3_normalize_or(look(body), body.orientation);
                body.orientation_smooth = body.orientation;
                if((k & INPUT_JUMP) && !(sent_keys & INPUT_JUMP) && !body.airborne)
                    body.jump_request = 1;
                body.input_keys = k;
                player_physics_step(body, world, now);
                if(k != sent_keys) {
                    peer.send(PacketInputData{peer.id, k});
                    sent_keys = k;
                }
                if(std::acos(std::clamp(vec3_dot(body.orientation, sent_view), -1.0F, 1.0F)) > 0.0087F)
                    send_view();
                Vec3 moved = body.pos - last_reported;
                if(Clock::now() - last_report > std::chrono::seconds(1) && vec3_dot(moved, moved) > 0.01F) {
                    Vec3 w = vec3_game_to_wire(body.pos);
                    peer.send(PacketPositionData{w.x, w.y, w.z});
                    last_report = Clock::now();
                    last_reported = body.pos;
                }
            }
        }
    }
};

Vec3 toward(const Player& p, Vec3 target) {
    Vec3 d = target - p.pos;
    d.y = 0;
    return vec3_normalize_or(d, p.orientation);
}

TEST(FairPlay, AnHonestPlayerOnASlowLossyLinkIsNeverCorrectedAndItsHitsCount) {
    std::string dir = scratch("lossy", true);
    nettest::TestServer server;
    ASSERT_TRUE(server.start(dir, {"--bind", "127.0.0.1", "--map", dir + "/island.vxl"}, "server.log"));
    LossyRelay relay;
    ASSERT_TRUE(relay.start(server.port));
    ProtocolPeer target, honest;
    ASSERT_TRUE(target.join(server.port, 1, "Target")) << server_log(dir);
    ASSERT_TRUE(honest.join(relay.port, 0, "Honest")) << server_log(dir);
    auto own = spawn_of(honest, honest.id, 10.0);
    auto them = spawn_of(target, target.id, 10.0);
    ASSERT_TRUE(own && them) << server_log(dir);

    Map map;
    auto vxl = file_read_all((dir + "/island.vxl").c_str());
    ASSERT_TRUE(vxl && mapstore_create(map, 512, 512, 64, std::span<const uint8_t>(*vxl)));
    MapWorld world(map);
    HonestPlayer player{honest, world, {}};
    Player& b = player.body;
    b.connected = b.alive = 1;
    b.team = 0;
    b.held_tool = TOOL_GUN;
    b.pos = b.eye = vec3_wire_to_game({own->x, own->y, own->z});
    b.orientation = b.orientation_smooth = {1, 0, 0};
    b.last_climb_time = -100.0F;
    player.last_reported = b.pos;
    player.send_view();

    auto presses = [](uint8_t held, float every) {
        return [held, every](float t) {
            return static_cast<uint8_t>(held | (std::fmod(t, every) < 0.15F ? INPUT_JUMP : 0));
        };
    };
    const Vec3 west_of_stairs = vec3_wire_to_game({222.5F, 215.5F, 0});
    const Vec3 east = vec3_wire_to_game({246.5F, 215.5F, 0});
    // Walking and jumping to the foot of the stairs, walking up them, then
    // sprinting over the platform and off its east edge, six blocks down.
    player.play(7.0, presses(INPUT_FORWARD, 1.1F), [&](const Player& p) { return toward(p, west_of_stairs); },
                {&target});
    EXPECT_LT(std::hypot(b.pos.x - west_of_stairs.x, b.pos.z - west_of_stairs.z), 3.0F);
    float highest = b.pos.y;
    player.play(
        2.5, [](float) { return INPUT_FORWARD; }, [&](const Player& p) { return toward(p, east); }, {&target});
    highest = std::max(highest, b.pos.y);
    EXPECT_GT(highest, 63.0F - 44.0F + 2.0F) << "never got onto the platform";
    player.play(
        2.5, [](float) { return static_cast<uint8_t>(INPUT_FORWARD | INPUT_SPRINT); },
        [&](const Player& p) { return toward(p, east); }, {&target});
    EXPECT_GT(b.pos.x, 240.5F) << "never left the platform";
    EXPECT_LT(b.pos.y, 63.0F - 50.0F + 2.5F) << "never fell from it";
    player.play(
        1.5, [](float) { return uint8_t{0}; }, [&](const Player& p) { return p.orientation; }, {&target});
    EXPECT_EQ(player.corrections, 0) << server_log(dir);

    // Two fair torso hits on the standing target, the second while strafing: a kill.
    const Vec3 chest = vec3_wire_to_game({them->x, them->y, them->z}) + Vec3{0, 0.85F - 0.5F, 0};
    auto at_chest = [&](const Player& p) { return chest - player_view_point(p); };
    player.play(0.3, [](float) { return uint8_t{0}; }, at_chest, {&target});
    honest.send(PacketHit{target.id, HIT_TORSO});
    player.play(0.8, [](float) { return INPUT_RIGHT; }, at_chest, {&target});
    honest.send(PacketHit{target.id, HIT_TORSO});
    player.play(1.0, [](float) { return uint8_t{0}; }, at_chest, {&target});
    auto hp = take_all<PacketSetHP>(target);
    auto kills = take_all<PacketKillAction>(target);
    // Each hit counts: the first leaves 40, the second kills. A target that
    // spawned within reach of its base is restocked between them, and then
    // the second leaves 40 again.
    ASSERT_EQ(hp.size() + kills.size(), 2u) << server_log(dir);
    for(const PacketSetHP& h : hp)
        EXPECT_EQ(h.health, 40);
    if(kills.empty())
        EXPECT_NE(server_log(dir).find("player #" + std::to_string(target.id) + " restocked at the base"),
                  std::string::npos)
            << server_log(dir);
    else
        EXPECT_EQ(kills[0].killer_id, honest.id);
    EXPECT_EQ(player.corrections, 0);
    EXPECT_EQ(server_log(dir).find("position ("), std::string::npos) << server_log(dir);
    EXPECT_GT(relay.dropped.load(), 0) << "the relay lost nothing";
    std::printf("relay: %i datagrams passed, %i lost; %i corrections\n", relay.passed.load(), relay.dropped.load(),
                player.corrections);
    mapstore_free(map);
}

} // namespace
