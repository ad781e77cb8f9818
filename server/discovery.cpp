// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server discovery on the game port: ENet's intercept hook answers the
// "HELLO" ping with "HI" and the "HELLOLAN" broadcast with a JSON object.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "server/server.h"

namespace {

// ENet hosts carry no user pointer: map each host to its server.
std::mutex registry_mutex;
// Guarded by registry_mutex. Neither pointer is owned, so a server has to be taken out with
// server_discovery_remove before it is destroyed.
std::vector<std::pair<ENetHost*, Server*>> registry;

// Null for a host that is not registered. The lock covers the search only, not the caller's later
// use of the server.
Server* server_of(ENetHost* host) {
    std::lock_guard lock(registry_mutex);
    for(auto& [h, s] : registry)
        if(h == host)
            return s;
    return nullptr;
}

// Sends one raw datagram to whoever sent the packet being intercepted, outside ENet's peers and
// resends. A failed send is ignored. The const_cast is needed because ENetBuffer has a non-const
// pointer; sending only reads it.
void reply(ENetHost* host, const void* data, size_t length) {
    ENetBuffer buffer;
    buffer.data = const_cast<void*>(data);
    buffer.dataLength = length;
    enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
}

// The exact length is compared first, so "HELLOLAN" does not match "HELLO" and memcmp stays inside
// the datagram.
bool equals(const uint8_t* data, size_t length, const char* text) {
    return length == std::strlen(text) && std::memcmp(data, text, length) == 0;
}

// Returns 1 for a datagram answered here, 0 to let ENet read it.
int ENET_CALLBACK intercept(ENetHost* host, ENetEvent*) {
    const uint8_t* data = host->receivedData;
    size_t length = host->receivedDataLength;
    if(equals(data, length, "HELLO")) {
        reply(host, "HI", 2);
        return 1;
    }
    if(equals(data, length, "HELLOLAN")) {
        Server* server = server_of(host);
        if(!server)
            return 1;
        // The answer is many times the request: never to a sender off the LAN.
        uint32_t sender = ENET_NET_TO_HOST_32(host->receivedAddress.host);
        if(!server_discovery_answers(server->options, sender)) {
            LogBucket& b = server->discovery_log;
            // Read before the bucket is asked, and reset only once a line has reported it.
            uint32_t before = b.suppressed;
            if(server_log_bucket_take(b, SERVER_LOG_LIMITS[static_cast<size_t>(LogKind::Packet)], server_clock())) {
                char ip[64] = "?";
                enet_address_get_host_ip(&host->receivedAddress, ip, sizeof ip);
                log_info("discovery request from %s ignored: not a local address (%u more since the last line)", ip,
                         before);
                b.suppressed = 0;
            }
            return 1;
        }
        std::string answer = server_lan_answer(*server);
        reply(host, answer.data(), answer.size());
        return 1;
    }
    return 0;
}

} // namespace

// `a` is an IPv4 address in host byte order, which is why intercept converts it first.
bool server_discovery_answers(const ServerOptions& options, uint32_t a) {
    if(options.discovery_public)
        return true;
    struct Range {
        uint32_t base;
        int bits;
    };
    constexpr std::array<Range, 5> local{{
        {0x0A000000u, 8},  // 10.0.0.0/8
        {0xAC100000u, 12}, // 172.16.0.0/12
        {0xC0A80000u, 16}, // 192.168.0.0/16
        {0x7F000000u, 8},  // 127.0.0.0/8
        {0xA9FE0000u, 16}, // 169.254.0.0/16
    }};
    return std::any_of(local.begin(), local.end(),
                       [a](const Range& r) { return (a >> (32 - r.bits)) == (r.base >> (32 - r.bits)); });
}

std::string server_lan_answer(const Server& server) {
    int players = server_player_count(server);
    nlohmann::json j = {
        {"name", server.options.name.substr(0, 31)}, {"game_mode", server.options.mode == GAME_MODE_TC ? "tc" : "ctf"},
        {"map", server.map.name.substr(0, 20)},      {"players_current", players},
        {"players_max", server.options.max_players},
    };
    // substr cuts by bytes and can split a UTF-8 character. The replace handler substitutes such
    // bytes, where the default one would throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Needs server.host to exist already, and the Server must stay at the same address while
// registered.
void server_discovery_install(Server& server) {
    std::lock_guard lock(registry_mutex);
    registry.emplace_back(server.host.get(), &server);
    server.host->intercept = intercept;
}

// Matches by server, not by host. The hook itself stays set: "HELLOLAN" is then swallowed without
// an answer.
void server_discovery_remove(Server& server) {
    std::lock_guard lock(registry_mutex);
    std::erase_if(registry, [&](auto& e) { return e.second == &server; });
}
