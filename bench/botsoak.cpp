// SPDX-License-Identifier: GPL-3.0-or-later
// Reliability soak of korvid-server with 32 players: 28 bots and 4 bare ENet
// peers on 127.0.0.1 that join, play along and rejoin every new map, for
// several minutes (KORVID_SOAK_SECONDS, default 240) on an island built in
// code, with rounds of capture the intel cut by a one-minute time limit. The
// resident memory is sampled all along: from the second round on it must stay
// flat, every round must end, the peers must stay connected. The program
// exits non-zero when any of that fails, so the benchmark step fails with it.
#include <benchmark/benchmark.h>

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/file.h"
#include "server/bots.h"
#include "server/server.h"
#include "world/mapstore.h"

namespace {

bool soak_failed = false;

// An island of 80 x 48 columns at store z 54 in the water, a ridge across it.
bool write_island(const char* path) {
    std::vector<uint64_t> columns(size_t(MAP_WIDTH) * MAP_LENGTH, uint64_t(1) << 63);
    for(int y = 232; y < 280; y++)
        for(int x = 216; x < 296; x++) {
            columns[size_t(y) * MAP_WIDTH + x] |= ~uint64_t(0) << 54;
            if(x == 256 && y % 8 != 0)
                columns[size_t(y) * MAP_WIDTH + x] |= uint64_t(3) << 52;
        }
    Map map;
    auto colour = [](const void*, uint32_t, uint32_t, uint32_t z) -> uint32_t { return 0x407030u + z; };
    bool ok = mapstore_create_columns(map, MAP_WIDTH, MAP_LENGTH, MAP_DEPTH, columns, colour, nullptr);
    std::vector<uint8_t> vxl = ok ? mapstore_encode(map) : std::vector<uint8_t>{};
    mapstore_free(map);
    return ok && file_write_atomic(path, vxl);
}

double resident_mib() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if(!f)
        return 0;
    if(std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(f);
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A bare client: the handshake, the map (claimed from a cache after the
// first load), a team, and again at every new map.
struct SoakPeer {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    int8_t team = 0;
    int joins = 0;

    bool connect(uint16_t port) {
        host = enet_host_create(nullptr, 1, 1, 0, 0);
        if(!host)
            return false;
        enet_host_compress_with_range_coder(host);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        peer = enet_host_connect(host, &a, 1, PROTOCOL_REVISION_4);
        return peer != nullptr;
    }
    template <class P>
    void send(const P& packet) {
        std::vector<uint8_t> b = protocol_packet(packet);
        enet_peer_send(peer, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
    }
    void handle(uint8_t id, std::span<const uint8_t> payload) {
        if(id == PacketHandshakeInit::id) {
            PacketHandshakeInit init;
            if(protocol_decode(payload, init))
                send(PacketHandshakeReturn{init.challenge});
            send(protocol_client_extensions());
        } else if(id == PacketMapStart::id) {
            PacketMapStart start;
            if(protocol_decode(payload, start) && start.has_crc)
                send(PacketMapCached{static_cast<uint8_t>(joins > 0 ? 1 : 0)});
        } else if(id == PacketStateData::id) {
            PacketStateData state;
            if(protocol_decode(payload, state)) {
                send(PacketExistingPlayer{state.player_id, team, 1, 2, 0, {9, 9, 9}, "Soak"});
                joins++;
            }
        }
    }
    void pump() {
        ENetEvent e;
        while(host && enet_host_service(host, &e, 0) > 0) {
            if(e.type == ENET_EVENT_TYPE_CONNECT)
                connected = true;
            else if(e.type == ENET_EVENT_TYPE_DISCONNECT)
                connected = false;
            else if(e.type == ENET_EVENT_TYPE_RECEIVE) {
                if(e.packet->dataLength > 0)
                    handle(e.packet->data[0], {e.packet->data + 1, e.packet->dataLength - 1});
                enet_packet_destroy(e.packet);
            }
        }
        if(host)
            enet_host_flush(host);
    }
    ~SoakPeer() {
        if(host)
            enet_host_destroy(host);
    }
};

void BM_Soak32Players(benchmark::State& state) {
    const char* env = std::getenv("KORVID_SOAK_SECONDS");
    double seconds = env ? std::atof(env) : 240.0;
    if(!write_island("soak_island.vxl")) {
        state.SkipWithError("cannot write the island map");
        soak_failed = true;
        return;
    }
    enet_initialize();
    Server server;
    ServerOptions o;
    o.port = 0;
    o.bind_address = "127.0.0.1";
    o.map_path = "soak_island.vxl";
    o.seed = 3;
    o.seed_given = true;
    o.capture_limit = 3;
    o.time_limit = 60;
    o.bots = 28;
    std::mutex lock;
    std::atomic<bool> stop{false};
    if(!server_prepare(server, o) || !server_listen(server)) {
        state.SkipWithError("the server did not start");
        soak_failed = true;
        return;
    }
    std::thread loop([&] {
        while(!stop) {
            std::lock_guard l(lock);
            server_service(server, 2);
        }
    });
    std::vector<SoakPeer> peers(4);
    for(size_t i = 0; i < peers.size(); i++) {
        peers[i].team = static_cast<int8_t>(i % 2);
        peers[i].connect(server.bound_port);
    }
    int rounds_ended = 0, rounds_started = 1;
    bool was_over = false;
    double baseline = -1, peak = 0, longest_round = 0, round_since = server_clock();
    auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        double next_sample = 0;
        for(;;) {
            double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if(t >= seconds)
                break;
            for(SoakPeer& p : peers)
                p.pump();
            if(t >= next_sample) {
                next_sample = t + 1.0;
                std::lock_guard l(lock);
                bool over = server.match.round_over;
                if(over && !was_over) {
                    rounds_ended++;
                    longest_round = std::max(longest_round, server_clock() - round_since);
                }
                if(!over && was_over) {
                    rounds_started++;
                    round_since = server_clock();
                }
                was_over = over;
                double rss = resident_mib();
                if(baseline < 0 && rounds_started >= 2 && server_clock() - round_since > 5.0)
                    baseline = rss; // a map changed once: every buffer has had its size
                if(baseline >= 0)
                    peak = std::max(peak, rss);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    int connected = 0, players = 0;
    {
        std::lock_guard l(lock);
        for(const SoakPeer& p : peers)
            connected += p.connected;
        players = server_player_count(server);
    }
    stop = true;
    loop.join();
    server_shutdown(server);
    double growth = baseline < 0 ? 0 : peak - baseline;
    state.counters["seconds"] = seconds;
    state.counters["players"] = players;
    state.counters["peers_connected"] = connected;
    state.counters["rounds_ended"] = rounds_ended;
    state.counters["longest_round_s"] = longest_round;
    state.counters["rss_mib"] = peak;
    state.counters["rss_growth_mib"] = growth;
    // A round lasts at most its time limit; the pause before the next map adds 8 s.
    int expected = static_cast<int>(seconds / (o.time_limit + 10.0));
    bool ok = players == SERVER_MAX_PLAYERS && connected == 4 && rounds_ended >= expected && growth < 16.0 &&
              longest_round <= o.time_limit + 2.0;
    if(!ok) {
        soak_failed = true;
        state.SkipWithError("soak failed: players, peers, rounds or memory out of bounds");
    }
}
BENCHMARK(BM_Soak32Players)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return soak_failed ? 1 : 0;
}
