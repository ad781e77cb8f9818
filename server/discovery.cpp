// korvid-server discovery on the game port: ENet's intercept hook answers the
// "HELLO" ping with "HI" and the "HELLOLAN" broadcast with a JSON object.
#include <algorithm>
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
std::vector<std::pair<ENetHost*, Server*>> registry;

Server* server_of(ENetHost* host) {
    std::lock_guard lock(registry_mutex);
    for(auto& [h, s] : registry)
        if(h == host)
            return s;
    return nullptr;
}

void reply(ENetHost* host, const void* data, size_t length) {
    ENetBuffer buffer;
    buffer.data = const_cast<void*>(data);
    buffer.dataLength = length;
    enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
}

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
        std::string answer = server_lan_answer(*server);
        reply(host, answer.data(), answer.size());
        return 1;
    }
    return 0;
}

} // namespace

std::string server_lan_answer(const Server& server) {
    int players = server_player_count(server);
    nlohmann::json j = {
        {"name", server.options.name.substr(0, 31)}, {"game_mode", server.options.mode == GAME_MODE_TC ? "tc" : "ctf"},
        {"map", server.map.name.substr(0, 20)},      {"players_current", players},
        {"players_max", server.options.max_players},
    };
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void server_discovery_install(Server& server) {
    std::lock_guard lock(registry_mutex);
    registry.emplace_back(server.host.get(), &server);
    server.host->intercept = intercept;
}

void server_discovery_remove(Server& server) {
    std::lock_guard lock(registry_mutex);
    std::erase_if(registry, [&](auto& e) { return e.second == &server; });
}
