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
// and the server thread's CPU seconds for the 32 joins. Then the real way:
// a korvid-server process on a free 127.0.0.1 port (the per-address limit on),
// 32 joiner processes, each on its own loopback address 127.0.0.x, released
// at once; each inflates the map and checks its CRC-32 against the map start.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <time.h>

#include "../tests/common/child_process.h"
#include "bench_stats.h"
#include "server/server.h"
#include "bench_net.h"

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

// ---- the real way ---------------------------------------------------------

double monotonic() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct RealJoin {
    double seconds = -1; // from the release to the map inflated and checked; -1: failed
    int crc_ok = 0;
};

// One joiner process: waits for the release on `go`, joins from 127.0.0.`host`,
// inflates the pieces after the game state, checks the CRC-32, reports on `out`.
[[noreturn]] void real_joiner(int go, int out, int host, uint16_t port) {
    RealJoin r;
    char byte = 0;
    double start = 0;
    enet_initialize();
    ENetAddress self{};
    const std::string mine = "127.0.0." + std::to_string(host);
    enet_address_set_host_ip(&self, mine.c_str());
    ENetHost* h = enet_host_create(&self, 1, 1, 0, 0);
    if(h && read(go, &byte, 1) == 1) {
        start = monotonic();
        enet_host_compress_with_range_coder(h);
        ENetAddress server{};
        enet_address_set_host_ip(&server, "127.0.0.1");
        server.port = port;
        ENetPeer* peer = enet_host_connect(h, &server, 1, PROTOCOL_REVISION_4);
        PacketMapStart announced;
        std::vector<uint8_t> pieces;
        bool done = false;
        auto reply = [&](const std::vector<uint8_t>& b) {
            enet_peer_send(peer, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
        };
        while(peer && !done && monotonic() - start < GIVE_UP) {
            ENetEvent e;
            if(enet_host_service(h, &e, 5) <= 0)
                continue;
            if(e.type == ENET_EVENT_TYPE_DISCONNECT)
                break;
            if(e.type != ENET_EVENT_TYPE_RECEIVE)
                continue;
            const ENetPacket* p = e.packet;
            std::span<const uint8_t> payload(p->data + 1, p->dataLength > 0 ? p->dataLength - 1 : 0);
            const uint8_t id = p->dataLength > 0 ? p->data[0] : 0;
            PacketHandshakeInit init;
            if(id == PacketHandshakeInit::id && protocol_decode(payload, init)) {
                reply(protocol_packet(PacketHandshakeReturn{init.challenge}));
                reply(protocol_packet(protocol_client_extensions()));
            } else if(id == PacketMapStart::id && protocol_decode(payload, announced)) {
                reply(protocol_packet(PacketMapCached{0}));
            } else if(id == PacketMapChunk::id) {
                pieces.insert(pieces.end(), payload.begin(), payload.end());
            } else if(id == PacketStateData::id) {
                std::vector<uint8_t> vxl(size_t{16} << 20);
                size_t n = 0;
                libdeflate_decompressor* d = libdeflate_alloc_decompressor();
                const bool inflated = libdeflate_zlib_decompress(d, pieces.data(), pieces.size(), vxl.data(),
                                                                 vxl.size(), &n) == LIBDEFLATE_SUCCESS;
                libdeflate_free_decompressor(d);
                r.crc_ok = inflated && announced.has_crc && libdeflate_crc32(0, vxl.data(), n) == announced.crc32;
                r.seconds = monotonic() - start;
                done = true;
            }
            enet_packet_destroy(e.packet);
        }
        if(peer) {
            enet_peer_disconnect_now(peer, 0);
            enet_host_flush(h);
        }
    }
    if(h)
        enet_host_destroy(h);
    ssize_t w = write(out, &r, sizeof r);
    _exit(w == static_cast<ssize_t>(sizeof r) ? 0 : 1);
}

// One real-way round; the joiners' times (failed ones as -1) and CRC results.
std::vector<RealJoin> real_round() {
    namespace fs = std::filesystem;
    std::vector<RealJoin> results;
    const int port = bench_free_port();
    const fs::path dir = fs::current_path() / "bench_serverjoin_server";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string log = (dir / "server.log").string();
    ChildProcess server;
    if(port == 0 ||
       !server.start({std::string(KORVID_RUNTIME_DIR) + "/korvid-server", "--bind", "127.0.0.1", "--port",
                      std::to_string(port), "--seed", "11"},
                     dir.string(), log) ||
       !test_wait_until([&] { return test_read_text(log).find("listening on port") != std::string::npos; }, 60.0)) {
        std::fprintf(stderr, "korvid-server did not start\n");
        return results;
    }
    int go[2], out[2];
    if(pipe(go) != 0 || pipe(out) != 0)
        return results;
    std::vector<pid_t> children;
    for(int i = 0; i < JOINERS; i++) {
        const pid_t pid = fork();
        if(pid == 0) {
            close(go[1]);
            close(out[0]);
            real_joiner(go[0], out[1], 2 + i, static_cast<uint16_t>(port));
        }
        if(pid > 0)
            children.push_back(pid);
    }
    close(go[0]);
    close(out[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // every joiner has its host
    const std::vector<char> release(children.size(), 1);
    if(write(go[1], release.data(), release.size()) != static_cast<ssize_t>(release.size()))
        std::fprintf(stderr, "could not release the joiners\n");
    for(size_t i = 0; i < children.size(); i++) {
        RealJoin r;
        if(read(out[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r))
            results.push_back(r);
    }
    for(pid_t pid : children)
        waitpid(pid, nullptr, 0);
    close(go[1]);
    close(out[0]);
    server.stop();
    fs::remove_all(dir);
    return results;
}

void real_way(int rounds) {
    std::vector<double> last;
    int failed = 0, bad_crc = 0;
    for(int k = 0; k < rounds; k++) {
        const std::vector<RealJoin> round = real_round();
        double worst = 0;
        bool complete = round.size() == static_cast<size_t>(JOINERS);
        for(const RealJoin& r : round) {
            complete = complete && r.seconds >= 0;
            worst = std::max(worst, r.seconds);
            bad_crc += r.seconds >= 0 && !r.crc_ok;
        }
        if(complete)
            last.push_back(worst);
        else
            failed++;
    }
    std::printf("\n== 32 joiner processes, each on its own loopback address, against a korvid-server process ==\n");
    if(!last.empty()) {
        auto [lo, hi] = std::minmax_element(last.begin(), last.end());
        std::printf("last joiner has the map inflated and checked: %.3f s, the median of %zu rounds (%.3f..%.3f; "
                    "goal: at most 0.5 s)\n",
                    bench_median(last), last.size(), *lo, *hi);
    }
    std::printf("rounds where a joiner failed: %d; maps whose CRC-32 did not match: %d\n", failed, bad_crc);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if(benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const char* r = std::getenv("KORVID_BENCH_REAL_ROUNDS");
    const int rounds = r ? std::atoi(r) : 5;
    if(rounds > 0)
        real_way(rounds);
    return 0;
}
