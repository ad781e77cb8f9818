// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server join cost: 32 bare ENet clients (range coder on, as the
// client has it) join a server on a generated map over 127.0.0.1 at once; the
// server runs its own service loop on a thread as korvid-server does. Each
// repetition joins the same 32 clients twice, paired: once with the old send
// (range coder on every datagram, every piece queued at once) and once with
// paced pieces and the compressor that skips them. Reported per repetition
// (medians over repetitions): seconds until the last of the 32 has the map,
// and, in a second pair of runs where one player is in the game before 31
// others join at once, the longest gap between the world updates it receives
// meanwhile (updates go out every 0.1 s: one period late is a 0.2 s gap),
// and the server thread's CPU seconds for the 32 joins.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <time.h>

#include "server/server.h"

namespace {

constexpr int JOINERS = SERVER_MAX_PLAYERS;
constexpr double GIVE_UP = 120.0; // seconds; a join slower than this counts as failed

// The server loop on its own thread.
class ServerThread {
  public:
    explicit ServerThread(bool unpaced) {
        ServerOptions o;
        o.port = 0;
        o.bind_address = "127.0.0.1";
        o.seed = 11;
        o.seed_given = true;
        o.max_per_address = 0; // every client comes from 127.0.0.1
        o.map_send_unpaced = unpaced;
        ok = server_prepare(server, o) && server_listen(server);
        if(ok)
            thread = std::thread([this] {
                while(!stop)
                    server_service(server, 10); // as korvid-server's loop
                timespec t{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
                cpu_seconds = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
            });
    }
    ~ServerThread() {
        finish();
        server_shutdown(server);
    }
    // Stops the loop; its thread's CPU time is then in `cpu_seconds`.
    void finish() {
        stop = true;
        if(thread.joinable())
            thread.join();
    }
    Server server;
    bool ok = false;
    double cpu_seconds = 0;

  private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

struct Joiner {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool has_map = false;
    double map_time = 0;    // seconds from the start to the game state
    double last_update = 0; // server clock of the last world update, once in the game
    double worst_gap = 0;   // longest gap between world updates while others still load
    uint8_t id = 0;
};

void send(Joiner& j, const std::vector<uint8_t>& packet) {
    enet_peer_send(j.peer, 0, enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_RELIABLE));
}

// One received packet: answers the handshake and the map start, joins the
// game after the state data, times world updates.
void on_packet(Joiner& j, const ENetPacket* p, double start, bool others_loading) {
    if(p->dataLength == 0)
        return;
    uint8_t id = p->data[0];
    std::span<const uint8_t> payload(p->data + 1, p->dataLength - 1);
    double now = server_clock();
    if(id == PacketHandshakeInit::id) {
        PacketHandshakeInit init;
        if(protocol_decode(payload, init))
            send(j, protocol_packet(PacketHandshakeReturn{init.challenge}));
    } else if(id == PacketMapStart::id) {
        send(j, protocol_packet(PacketMapCached{0}));
    } else if(id == PacketStateData::id) {
        PacketStateData state;
        if(protocol_decode(payload, state))
            j.id = state.player_id;
        j.has_map = true;
        j.map_time = now - start;
        send(j, protocol_packet(PacketExistingPlayer{j.id, static_cast<int8_t>(j.id % 2), 0, 2, 0, {1, 2, 3}, "J"}));
    } else if(id == PacketWorldUpdate::id) {
        if(j.last_update > 0 && others_loading)
            j.worst_gap = std::max(j.worst_gap, now - j.last_update);
        j.last_update = now;
    }
}

struct JoinResult {
    double last_map = -1;  // seconds until the last joiner had the map; -1: not all did
    double worst_gap = 0;  // of the player in the game before, when there is one
    double server_cpu = 0; // seconds of the server thread's CPU time
};

bool connect(Joiner& j, uint16_t port) {
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    j.host = enet_host_create(nullptr, 1, 1, 0, 0);
    if(!j.host)
        return false;
    enet_host_compress_with_range_coder(j.host);
    j.peer = enet_host_connect(j.host, &a, 1, PROTOCOL_REVISION_4);
    return j.peer != nullptr;
}

// Services every host once; the joiners that got the map by this call.
int pump(std::vector<Joiner>& all, double start, bool loading) {
    int loaded = 0;
    for(Joiner& j : all) {
        ENetEvent e;
        while(j.host && enet_host_service(j.host, &e, 0) > 0)
            if(e.type == ENET_EVENT_TYPE_RECEIVE) {
                bool had = j.has_map;
                on_packet(j, e.packet, start, loading);
                loaded += !had && j.has_map;
                enet_packet_destroy(e.packet);
            }
    }
    return loaded;
}

// `joiners` clients connect at once; with `observer`, one more is in the game first.
JoinResult join_all(bool unpaced, int joiners, bool observer) {
    JoinResult result;
    ServerThread srv(unpaced);
    if(!srv.ok)
        return result;
    std::vector<Joiner> all(joiners + (observer ? 1 : 0));
    uint16_t port = srv.server.bound_port;
    double start = server_clock();
    if(observer) {
        std::vector<Joiner> first(1);
        if(!connect(first[0], port))
            return result;
        while(first[0].last_update == 0 && server_clock() - start < GIVE_UP)
            pump(first, start, false);
        all.back() = first[0];
    }
    start = server_clock();
    for(int i = 0; i < joiners; i++)
        if(!connect(all[i], port))
            return result;
    int loaded = 0;
    while(loaded < joiners && server_clock() - start < GIVE_UP)
        loaded += pump(all, start, true);
    if(loaded >= joiners)
        for(int i = 0; i < joiners; i++)
            result.last_map = std::max(result.last_map, all[i].map_time);
    if(observer)
        result.worst_gap = all.back().worst_gap;
    srv.finish();
    result.server_cpu = srv.cpu_seconds;
    for(Joiner& j : all) {
        if(j.peer)
            enet_peer_reset(j.peer);
        if(j.host)
            enet_host_destroy(j.host);
    }
    return result;
}

// The 32-client join, then the 31 joins beside a player in the game.
JoinResult measure(bool unpaced) {
    JoinResult r = join_all(unpaced, JOINERS, false);
    r.worst_gap = join_all(unpaced, JOINERS - 1, true).worst_gap;
    return r;
}

// Both ways in every repetition, the order alternating so neither always goes first.
void BM_Join32(benchmark::State& state) {
    enet_initialize();
    int round = 0;
    for(auto _ : state) {
        JoinResult old_way, new_way;
        if(round++ % 2 == 0) {
            old_way = measure(true);
            new_way = measure(false);
        } else {
            new_way = measure(false);
            old_way = measure(true);
        }
        if(old_way.last_map < 0 || new_way.last_map < 0) {
            state.SkipWithError("not every client got the map");
            break;
        }
        state.SetIterationTime(new_way.last_map);
        state.counters["old_last_map_s"] = old_way.last_map;
        state.counters["new_last_map_s"] = new_way.last_map;
        state.counters["old_over_new"] = old_way.last_map / new_way.last_map;
        state.counters["old_update_gap_s"] = old_way.worst_gap;
        state.counters["new_update_gap_s"] = new_way.worst_gap;
        state.counters["old_server_cpu_s"] = old_way.server_cpu;
        state.counters["new_server_cpu_s"] = new_way.server_cpu;
    }
}
BENCHMARK(BM_Join32)->Iterations(1)->Repetitions(5)->UseManualTime()->ReportAggregatesOnly(true)->Unit(
    benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
