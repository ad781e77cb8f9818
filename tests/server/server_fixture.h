// SPDX-License-Identifier: GPL-3.0-or-later
// Server test fixture: a small terrain built in code, the server loop on a
// thread bound to a free 127.0.0.1 port, and a protocol-level ENet client
// built on the shared codec. Every wait is bounded.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <enet/enet.h>

#include "base/file.h"
#include "protocol/protocol.h"
#include "server/server.h"

namespace server_test {

using Bytes = std::vector<uint8_t>;

// Column tops of the test terrain: a plateau at z = 40 on team 0's side (west
// quarter), one at z = 50 on team 1's side (east quarter), the bare floor between.
inline int terrain_top(int x, int /*y*/) {
    return x < 128 ? 40 : x >= 384 ? 50 : 63;
}

// The VXL bytes of that terrain: one span per column, the top voxel coloured.
inline Bytes terrain_vxl() {
    Bytes out;
    out.reserve(512 * 512 * 8);
    for(int y = 0; y < 512; y++)
        for(int x = 0; x < 512; x++) {
            uint8_t top = static_cast<uint8_t>(terrain_top(x, y));
            for(uint8_t b :
                {uint8_t(0), top, top, uint8_t(0), uint8_t(0x30), uint8_t(0x80), uint8_t(0x30), uint8_t(0x7F)})
                out.push_back(b);
        }
    return out;
}

inline std::string terrain_file() {
    static const std::string path = [] {
        std::string p = "server_test_terrain.vxl";
        Bytes vxl = terrain_vxl();
        EXPECT_TRUE(file_write_atomic(p.c_str(), vxl));
        return p;
    }();
    return path;
}

inline ServerOptions test_options() {
    ServerOptions o;
    o.port = 0; // any free port
    o.bind_address = "127.0.0.1";
    o.map_path = terrain_file();
    o.seed = 7;
    o.seed_given = true;
    o.name = "Test server";
    // Tests mark their steps with chat lines and connect many peers from
    // loopback; the tests of these limits set them back.
    o.chat_limit = {1e6, 1e6};
    o.connect_limit = {1e6, 1e6};
    return o;
}

// The server loop on its own thread; `lock()` pauses it to inspect state.
class RunningServer {
  public:
    explicit RunningServer(const ServerOptions& options) {
        enet_initialize();
        prepared = server_prepare(server, options) && server_listen(server);
        if(prepared)
            thread = std::thread([this] {
                while(!stop) {
                    {
                        std::lock_guard l(mutex);
                        server_service(server, 2);
                    }
                    // A mutex is not fair: a test waiting in lock() gets it
                    // before the next service, or it could wait for seconds.
                    while(waiting > 0 && !stop)
                        std::this_thread::yield();
                }
            });
    }
    ~RunningServer() {
        stop = true;
        if(thread.joinable())
            thread.join();
        server_shutdown(server);
    }
    uint16_t port() const { return server.bound_port; }
    std::unique_lock<std::mutex> lock() {
        ++waiting;
        std::unique_lock l(mutex);
        --waiting;
        return l;
    }

    Server server;
    bool prepared = false;

  private:
    std::mutex mutex;
    std::atomic<int> waiting = 0; // threads blocked in lock()
    std::atomic<bool> stop{false};
    std::thread thread;
};

// Puts a player's body at a wire-frame point on the server (at rest), as if
// it had walked there; its view along +x. Pauses the server loop meanwhile.
inline void place_player(RunningServer& srv, uint8_t id, NetVec3 wire) {
    auto lock = srv.lock();
    Player& m = srv.server.sim.slot[id];
    m.pos = vec3_wire_to_game({wire.x, wire.y, wire.z});
    m.eye = m.pos;
    m.velocity = {};
    m.orientation = {1.0F, 0.0F, 0.0F};
    server_fair_spawned(srv.server, srv.server.players[id]); // reports go on from here
}

// Where a body stands on a column whose top solid cell is `top` (wire z).
inline float standing_z(int top) {
    return static_cast<float>(top) - 2.4F;
}

struct Received {
    uint8_t id;
    Bytes payload;
};

// A protocol-level peer: connects with a revision, keeps every received packet.
class TestClient {
  public:
    TestClient() {
        host = enet_host_create(nullptr, 1, 1, 0, 0);
        if(host)
            enet_host_compress_with_range_coder(host);
    }
    ~TestClient() {
        if(peer && connected) {
            enet_peer_disconnect(peer, 0);
            ENetEvent e;
            auto until = now() + 0.5;
            while(now() < until && enet_host_service(host, &e, 20) >= 0)
                if(e.type == ENET_EVENT_TYPE_DISCONNECT)
                    break;
                else if(e.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(e.packet);
        }
        if(host)
            enet_host_destroy(host);
    }

    static double now() { return server_clock(); }

    // True once ENet reports the connection (the server may still refuse it).
    bool connect(uint16_t port, uint32_t revision) {
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        peer = enet_host_connect(host, &a, 1, revision);
        if(!peer)
            return false;
        ENetEvent e;
        auto until = now() + 3.0;
        while(now() < until)
            if(enet_host_service(host, &e, 20) > 0 && e.type == ENET_EVENT_TYPE_CONNECT)
                return connected = true;
        return false;
    }

    // Services the host once, queueing packets; records a disconnect.
    void pump(uint32_t timeout_ms = 10) {
        ENetEvent e;
        int r = enet_host_service(host, &e, timeout_ms);
        while(r > 0) {
            if(e.type == ENET_EVENT_TYPE_RECEIVE) {
                if(e.packet->dataLength > 0)
                    inbox.push_back(
                        {e.packet->data[0], Bytes(e.packet->data + 1, e.packet->data + e.packet->dataLength)});
                enet_packet_destroy(e.packet);
            } else if(e.type == ENET_EVENT_TYPE_DISCONNECT) {
                connected = false;
                disconnect_code = e.data;
            }
            r = enet_host_check_events(host, &e);
        }
    }

    // The first queued packet with this id (waiting up to `seconds`); earlier
    // packets of other ids stay queued unless `drop_others`.
    std::optional<Received> wait_for(uint8_t id, double seconds = 3.0, bool drop_others = false) {
        auto until = now() + seconds;
        for(;;) {
            for(auto it = inbox.begin(); it != inbox.end(); ++it)
                if(it->id == id) {
                    Received r = *it;
                    inbox.erase(drop_others ? inbox.begin() : it, it + 1);
                    return r;
                }
            if(now() >= until)
                return std::nullopt;
            pump(10);
        }
    }

    // Waits for the disconnect; its code, or nothing after `seconds`.
    std::optional<uint32_t> wait_disconnect(double seconds = 3.0) {
        auto until = now() + seconds;
        while(connected && now() < until)
            pump(10);
        if(connected)
            return std::nullopt;
        return disconnect_code;
    }

    template <class P>
    void send(const P& packet) {
        Bytes b = protocol_packet(packet);
        enet_peer_send(peer, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }

    size_t count(uint8_t id) const {
        size_t n = 0;
        for(const Received& r : inbox)
            n += r.id == id;
        return n;
    }

    // Connects, answers the handshake and the map start, waits for the game state.
    // With `cached` on revision 4 the client claims the map from its cache.
    bool load_map(uint16_t port, uint32_t revision = PROTOCOL_REVISION_4, bool cached = false,
                  bool announce_extensions = true) {
        if(!connect(port, revision))
            return false;
        auto init = wait_for(PacketHandshakeInit::id);
        if(!init)
            return false;
        send(PacketHandshakeReturn{init->payload});
        if(announce_extensions)
            send(protocol_client_extensions());
        auto start = wait_for(PacketMapStart::id);
        if(!start || !protocol_decode(start->payload, map_start))
            return false;
        if(map_start.has_crc)
            send(PacketMapCached{static_cast<uint8_t>(cached ? 1 : 0)});
        auto state = wait_for(PacketStateData::id, 10.0);
        if(!state || !protocol_decode(state->payload, game_state))
            return false;
        for(const Received& r : inbox)
            if(r.id == PacketMapChunk::id)
                map_bytes.insert(map_bytes.end(), r.payload.begin(), r.payload.end());
        return true;
    }

    // load_map, then the join request; the CreatePlayer for the own id.
    std::optional<PacketCreatePlayer> join(uint16_t port, const std::string& name, int8_t team,
                                           uint32_t revision = PROTOCOL_REVISION_4, uint8_t weapon = 0) {
        if(!load_map(port, revision))
            return std::nullopt;
        send(PacketExistingPlayer{game_state.player_id, team, weapon, 2, 0, {0x10, 0x20, 0x30}, name});
        auto until = now() + 3.0;
        while(now() < until) {
            auto r = wait_for(PacketCreatePlayer::id, until - now());
            PacketCreatePlayer c;
            if(r && protocol_decode(r->payload, c) && c.player_id == game_state.player_id)
                return c;
        }
        return std::nullopt;
    }

    void clear() { inbox.clear(); }

    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    uint32_t disconnect_code = 0;
    std::deque<Received> inbox;
    PacketMapStart map_start;
    PacketStateData game_state;
    Bytes map_bytes;
};

} // namespace server_test
