// SPDX-License-Identifier: GPL-3.0-or-later
// Network connection: the ENet client host, the one server connection and its
// connect sequence, per-frame servicing with dispatch to the packet handlers,
// traffic statistics, the local player's periodic sends and the disconnect.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "protocol/address.h"
#include "protocol/protocol.h"

struct App;

// One second of traffic: bytes sent and received, ping in milliseconds.
struct NetStatsEntry {
    int sent = 0;
    int received = 0;
    int ping = 0;
};
constexpr int NETWORK_STATS_HISTORY = 40;

// What the periodic sends compare against (game frame for position and
// orientation; times are window_time seconds).
struct NetLastSent {
    uint8_t keys = 0;
    uint8_t buttons = 0; // also compared and updated by the shot code
    uint8_t tool = 0;
    float pos[3] = {0, 0, 0};
    float pos_time = 0;
    float orientation[3] = {0, 0, 0};
    float orientation_time = 0;
};

// The local player as the periodic sends see it (game frame).
struct NetLocalSample {
    uint8_t id = 0;
    int8_t team = -1;
    bool alive = false;
    uint8_t keys = 0;
    uint8_t buttons = 0;
    uint8_t tool = 0;
    uint8_t weapon = 0;
    float pos[3] = {0, 0, 0};
    float orientation[3] = {0, 0, 0};
};

// Connection state (main thread only).
struct Network {
    bool connected = false;                                   // a connection is established
    bool joined = false;                                      // the local player has spawned
    char kick_reason[17] = {};                                // reason announced by the server before a kick
    std::array<NetStatsEntry, NETWORK_STATS_HISTORY> stats{}; // newest first
    float stats_time = 0;                                     // when the history last rotated
    NetLastSent last_sent;
};

// The text for a disconnect code given with an ENet disconnect.
const char* network_disconnect_reason(uint32_t code);

// Creates the client host (1 peer, 1 channel, range coder). Once, at start-up.
void network_init();

// Connects to the address, trying protocol revision 3 and then 4; disconnects
// politely from a current server first. True when connected.
bool network_connect(App& app, std::string_view address);

// Services the connection once: statistics, received packets through the
// handler table, periodic sends, then the chunks to remesh go to the workers.
// False when the connection ended here.
bool network_update(App& app);

// Queues one reliable packet (id + payload) for the server on channel 0.
// Callers test network.connected first.
void network_send(Network& network, uint8_t id, std::span<const uint8_t> payload);

// Encodes a packet record and sends it (callers test network.connected first).
template <class Packet>
void network_send_packet(Network& network, const Packet& packet) {
    network_send(network, Packet::id, protocol_payload(packet));
}

// Polite disconnect at process exit (waits up to 3000 ms for the server).
void network_disconnect(App& app);

// The local player's periodic sends (input bits, buttons, tool, position at
// most once a second, orientation at most 120 times a second), given the
// current state and time. Sends only when joined and the player is alive and
// not a spectator.
void network_periodic_sends(App& app, const NetLocalSample& local, float now);
