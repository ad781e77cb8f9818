// SPDX-License-Identifier: GPL-3.0-or-later
// Test support for connection tests: korvid-server on a free UDP port of
// 127.0.0.1, bounded waits, generated maps; child processes and the private X
// server come from tests/common.
#pragma once

#include "base/file.h"
#include "common/child_process.h"
#include "common/x_server.h"
#include "world/mapstore.h"

#include <arpa/inet.h>
#include <csignal>
#include <enet/enet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/shell_quote.h"
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace nettest {

inline std::string runtime_path(const std::string& name) {
    return std::string(KORVID_RUNTIME_DIR) + "/" + name;
}

inline std::string read_text(const std::string& path) {
    return test_read_text(path);
}

// Polls `done` every 20 ms until it holds or `seconds` pass.
template <class Pred>
bool wait_until(Pred done, double seconds) {
    return test_wait_until(done, seconds);
}

// A UDP port on 127.0.0.1 that was free a moment ago.
inline uint16_t free_udp_port() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// Sends "HELLO" to the port and waits up to 200 ms for "HI".
inline bool answers_hello(uint16_t port) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    timeval tv{0, 200000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    sendto(s, "HELLO", 5, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    char buf[16] = {};
    ssize_t n = recv(s, buf, sizeof buf, 0);
    close(s);
    return n == 2 && std::memcmp(buf, "HI", 2) == 0;
}

// A child process with stdout and stderr in its log (tests/common).
using Child = ChildProcess;

// korvid-server on a free port of 127.0.0.1, started in `cwd` with `options`,
// ready once it answers "HELLO" (bounded by 10 s).
struct TestServer {
    Child child;
    uint16_t port = 0;

    bool start(const std::string& cwd, const std::vector<std::string>& options, const std::string& log_name) {
        port = free_udp_port();
        std::vector<std::string> argv = {runtime_path("korvid-server"), "--port", std::to_string(port)};
        argv.insert(argv.end(), options.begin(), options.end());
        if(!child.start(argv, cwd, cwd + "/" + log_name))
            return false;
        return wait_until([&] { return !child.running() ? true : answers_hello(port); }, 10.0) && child.running();
    }

    std::string address() const { return "zev://127.0.0.1:" + std::to_string(port); }
};

// A virtual X server of the test's own (tests/common).
using XServer = PrivateXServer;

// The server's map for a seed as korvid-map generates it into `path`,
// re-encoded by the map store (empty when generating or reading fails).
inline std::vector<uint8_t> generated_map(uint32_t seed, const std::string& path) {
    std::string cmd = test_shell_quote(runtime_path("korvid-map")) + " generate --seed " + std::to_string(seed) + " " +
                      test_shell_quote(path) + " > /dev/null 2>&1";
    if(std::system(cmd.c_str()) != 0)
        return {};
    auto bytes = file_read_all(path.c_str());
    if(!bytes)
        return {};
    Map m;
    if(!mapstore_create(m, 512, 512, 64, std::span<const uint8_t>(*bytes))) {
        mapstore_free(m);
        return {};
    }
    std::vector<uint8_t> out = mapstore_encode(m);
    mapstore_free(m);
    return out;
}

// The flat start-up map, encoded by the map store.
inline std::vector<uint8_t> flat_map() {
    Map m;
    mapstore_create(m, 512, 512, 64, nullptr, 0);
    std::vector<uint8_t> out = mapstore_encode(m);
    mapstore_free(m);
    return out;
}

// A bare ENet client (range coder, revision 4) connected to a local server, for
// tests that need a slot taken; `peer` is null when no connection came within
// about 2 s. The caller destroys `host`.
struct RawPeer {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
};

inline RawPeer connect_raw_peer(uint16_t port) {
    RawPeer raw;
    raw.host = enet_host_create(nullptr, 1, 1, 0, 0);
    if(!raw.host)
        return raw;
    enet_host_compress_with_range_coder(raw.host);
    ENetAddress a{};
    enet_address_set_host(&a, "127.0.0.1");
    a.port = port;
    ENetPeer* peer = enet_host_connect(raw.host, &a, 1, 4);
    bool connected = false;
    ENetEvent ev;
    for(int i = 0; i < 100 && !connected && peer; i++)
        while(enet_host_service(raw.host, &ev, 20) > 0)
            if(ev.type == ENET_EVENT_TYPE_CONNECT)
                connected = true;
            else if(ev.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(ev.packet);
    raw.peer = connected ? peer : nullptr;
    return raw;
}

// Counts the occurrences of `needle` in `text`.
inline int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for(size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        n++;
    return n;
}

} // namespace nettest
