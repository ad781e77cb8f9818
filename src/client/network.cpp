// SPDX-License-Identifier: GPL-3.0-or-later
// Network connection: the ENet client host, the one server connection and its
// connect sequence, per-frame servicing with dispatch to the packet handlers,
// traffic statistics, the local player's periodic sends and the disconnect.
#include "client/network.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <enet/enet.h>
#include <memory>
#include <vector>

#include "base/log.h"
#include "client/app.h"
#include "client/effects.h"
#include "client/gamestate.h"
#include "client/handlers.h"
#include "client/input.h"
#include "client/players.h"
#include "client/screens.h"
#include "platform/window.h"
#include "protocol/protocol.h"
#include "world/chunk.h"

namespace {

struct HostDeleter {
    void operator()(ENetHost* h) const { enet_host_destroy(h); }
};

std::unique_ptr<ENetHost, HostDeleter> client_host;
ENetPeer* server_peer = nullptr;  // valid while connecting or connected
std::vector<uint8_t> send_buffer; // id byte followed by the payload

// Longest a connect's one-second servicing may run if the window clock
// stands still (no windowing library): a backstop, never reached normally.
constexpr auto CONNECT_SERVICE_BACKSTOP = std::chrono::seconds(5);

// Services the host for up to `timeout_ms`, destroying received packets
// unread, until the server acknowledges the disconnect; resets the peer when a
// wait passes with no event.
void wait_for_disconnect(uint32_t timeout_ms) {
    ENetEvent event;
    while(true) {
        int r = enet_host_service(client_host.get(), &event, timeout_ms);
        if(r <= 0) {
            enet_peer_reset(server_peer);
            break;
        }
        if(event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
        else if(event.type == ENET_EVENT_TYPE_DISCONNECT)
            break;
    }
    server_peer = nullptr;
}

void polite_disconnect(App& app) {
    enet_peer_disconnect(server_peer, 0);
    app.network.connected = false;
    app.network.joined = false;
    wait_for_disconnect(3000);
}

// The client host: no bound address, 1 peer, 1 channel, no bandwidth
// limits, range-coder compression.
bool create_host() {
    client_host.reset();
    server_peer = nullptr;
    client_host.reset(enet_host_create(nullptr, 1, 1, 0, 0));
    if(!client_host) {
        log_error("Could not create the network host");
        return false;
    }
    enet_host_compress_with_range_coder(client_host.get());
    return true;
}

bool connect_attempt(App& app, const NetAddress& address, uint32_t revision) {
    ENetAddress a{};
    if(enet_address_set_host(&a, address.host.c_str()) < 0) {
        log_error("Could not resolve %s", address.host.c_str());
        notice_set(app.game.notice, "No response", TEXT_RED, 3.0f);
        return false;
    }
    a.port = address.port;
    // A fresh socket for every attempt: a refused attempt's server peer may
    // still retransmit its disconnect, and ENet would match it to the next
    // attempt's peer while that one is still connecting.
    if(!create_host())
        return false;
    server_peer = enet_host_connect(client_host.get(), &a, 1, revision);
    app.network.joined = false;
    app.network.stats = {};
    app.network.kick_reason[0] = 0;
    if(!server_peer)
        return false;

    ENetEvent event;
    int r = enet_host_service(client_host.get(), &event, 2500);
    if(r <= 0 || event.type != ENET_EVENT_TYPE_CONNECT) {
        if(r > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
        notice_set(app.game.notice, "No response", TEXT_RED, 3.0f);
        enet_peer_reset(server_peer);
        server_peer = nullptr;
        return false;
    }

    // One second of servicing: the handshake, version request, extension
    // list and the start of the map arrive and are handled here.
    app.network.connected = true;
    float start = window_time();
    auto backstop = std::chrono::steady_clock::now() + CONNECT_SERVICE_BACKSTOP;
    while(window_time() - start < 1.0f && std::chrono::steady_clock::now() < backstop) {
        if(!network_update(app)) {
            if(server_peer)
                enet_peer_reset(server_peer);
            server_peer = nullptr;
            return false;
        }
    }
    return true;
}

void rotate_stats(App& app, float now) {
    auto& s = app.network.stats;
    for(size_t i = s.size() - 1; i > 0; i--)
        s[i] = s[i - 1];
    s[0].sent = 0;
    s[0].received = 0;
    s[0].ping = server_peer ? static_cast<int>(server_peer->roundTripTime) : 0;
    app.network.stats_time = now;
}

void dispatch(App& app, const ENetPacket* packet) {
    app.network.stats[0].received += static_cast<int>(packet->dataLength);
    if(packet->dataLength == 0) {
        log_error("Empty packet without an id dropped");
        return;
    }
    uint8_t id = packet->data[0];
    int length = static_cast<int>(packet->dataLength - 1);
    if(packet_handlers[id])
        log_debug("Packet id %i", id);
    std::span<const uint8_t> payload(packet->data + 1, packet->dataLength - 1);
    if(protocol_dispatch(packet_handlers, id, payload, app) == PacketDispatch::Unknown)
        log_error("Invalid packet id %i, length: %i", id, length);
}

void server_disconnected(App& app, uint32_t code) {
    const char* reason = app.network.kick_reason[0] ? app.network.kick_reason : network_disconnect_reason(code);
    char text[sizeof app.network.kick_reason];
    std::snprintf(text, sizeof text, "%s", reason);
    // The connection is gone before the browser opens, so that its opening
    // does not try to disconnect from it politely again.
    app.network.connected = false;
    app.network.joined = false;
    server_peer = nullptr;
    effects_clear(app.effects);
    screen_change(app, &screen_serverlist);
    notice_set(app.game.notice, text, TEXT_RED, 10.0f);
    log_error("server disconnected! reason: %s", text);
}

float angle_between(const float a[3], const float b[3]) {
    float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, dot)));
}

} // namespace

const char* network_disconnect_reason(uint32_t code) {
    switch(code) {
    case 1: return "Banned";
    case 2: return "Connection limit";
    case 3: return "Wrong protocol";
    case 4: return "Server full";
    case 5: return "Server shutdown";
    case 10: return "Kicked";
    case 20: return "Invalid name";
    default: return "Unknown";
    }
}

void network_init() {
    enet_initialize();
    create_host();
}

bool network_connect(App& app, std::string_view address) {
    NetAddress a;
    if(!network_parse_address(address, a))
        return false;
    log_info("Connecting to %s at port %i", a.host.c_str(), a.port);
    if(app.network.connected && server_peer && client_host)
        polite_disconnect(app);
    app.network.connected = false;
    app.network.joined = false;
    if(connect_attempt(app, a, 3) || connect_attempt(app, a, 4))
        return true;
    app.network.connected = false;
    return false;
}

bool network_update(App& app) {
    if(!app.network.connected || !client_host) {
        chunk_flush_updates(app.chunks, gamestate_chunk_options());
        return true;
    }
    float now = window_time();
    if(now - app.network.stats_time >= 1.0f)
        rotate_stats(app, now);

    ENetEvent event;
    while(enet_host_service(client_host.get(), &event, 0) > 0) {
        if(event.type == ENET_EVENT_TYPE_RECEIVE) {
            dispatch(app, event.packet);
            enet_packet_destroy(event.packet);
        } else if(event.type == ENET_EVENT_TYPE_DISCONNECT) {
            server_disconnected(app, event.data);
            return false;
        }
    }

    network_periodic_sends(app, players_local_sample(app.players), now);
    // Blocks changed by this frame's packets go to the chunk workers; skipped
    // in the frame in which the server disconnects.
    chunk_flush_updates(app.chunks, gamestate_chunk_options());
    return true;
}

void network_send(Network& network, uint8_t id, std::span<const uint8_t> payload) {
    send_buffer.resize(payload.size() + 1);
    send_buffer[0] = id;
    if(!payload.empty())
        std::memcpy(send_buffer.data() + 1, payload.data(), payload.size());
    network.stats[0].sent += static_cast<int>(send_buffer.size());
    if(!server_peer)
        return;
    ENetPacket* packet = enet_packet_create(send_buffer.data(), send_buffer.size(), ENET_PACKET_FLAG_RELIABLE);
    if(packet && enet_peer_send(server_peer, 0, packet) < 0)
        enet_packet_destroy(packet);
}

void network_disconnect(App& app) {
    // The ping sockets are closed by the ping module's own exit step.
    if(app.network.connected && server_peer && client_host)
        polite_disconnect(app);
    effects_clear(app.effects);
}

void network_periodic_sends(App& app, const NetLocalSample& local, float now) {
    if(!app.network.joined || local.team == -1 || !local.alive)
        return;
    NetLastSent& last = app.network.last_sent;
    if(local.keys != last.keys && app.network.connected)
        network_send_packet(app.network, PacketInputData{local.id, local.keys});
    last.keys = local.keys;
    if(local.buttons != last.buttons) {
        if(app.network.connected)
            network_send_packet(app.network, PacketWeaponInput{local.id, static_cast<uint8_t>(local.buttons & 3)});
        last.buttons = local.buttons;
    }
    if(local.tool != last.tool) {
        if(app.network.connected)
            network_send_packet(app.network, PacketSetTool{local.id, local.tool});
        last.tool = local.tool;
    }
    float dx = local.pos[0] - last.pos[0], dy = local.pos[1] - last.pos[1], dz = local.pos[2] - last.pos[2];
    if(now - last.pos_time > 1.0f && dx * dx + dy * dy + dz * dz > 0.01f) {
        last.pos_time = now;
        std::memcpy(last.pos, local.pos, sizeof last.pos);
        if(app.network.connected) {
            NetVec3 w = protocol_point_to_wire({local.pos[0], local.pos[1], local.pos[2]});
            network_send_packet(app.network, PacketPositionData{w.x, w.y, w.z});
        }
    }
    if(now - last.orientation_time > 0.008333334f &&
       angle_between(local.orientation, last.orientation) > 0.008726389f) {
        last.orientation_time = now;
        std::memcpy(last.orientation, local.orientation, sizeof last.orientation);
        if(app.network.connected) {
            NetVec3 w = protocol_dir_to_wire({local.orientation[0], local.orientation[1], local.orientation[2]});
            network_send_packet(app.network, PacketOrientationData{w.x, w.y, w.z});
        }
    }
}
