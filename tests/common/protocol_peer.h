// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper: a second player speaking the protocol to a real korvid-server
// on 127.0.0.1 (revision 4, the range coder, the client's extensions). It
// answers the handshake and the map start, joins a team under a name and
// keeps every packet it receives in `inbox`. Every wait is bounded.
#pragma once

#include <enet/enet.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "protocol/protocol.h"

struct PeerPacket {
    uint8_t id;
    std::vector<uint8_t> payload;
};

class ProtocolPeer {
  public:
    using Clock = std::chrono::steady_clock;

    ProtocolPeer() = default;
    ProtocolPeer(const ProtocolPeer&) = delete;
    ProtocolPeer& operator=(const ProtocolPeer&) = delete;
    ~ProtocolPeer() {
        if(host)
            enet_host_destroy(host);
    }

    // Connects, loads the map and asks to join `team` (-1: spectator).
    bool join(uint16_t port, int8_t team, const std::string& name) {
        host = enet_host_create(nullptr, 1, 1, 0, 0);
        if(!host)
            return false;
        enet_host_compress_with_range_coder(host);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        peer = enet_host_connect(host, &a, 1, PROTOCOL_REVISION_4);
        bool connected = false;
        auto until = Clock::now() + std::chrono::seconds(5);
        ENetEvent e;
        while(peer && !connected && Clock::now() < until)
            if(enet_host_service(host, &e, 20) > 0 && e.type == ENET_EVENT_TYPE_CONNECT)
                connected = true;
        if(!connected)
            return false;
        auto init = wait_for(PacketHandshakeInit::id, 5.0);
        if(!init)
            return false;
        send(PacketHandshakeReturn{init->payload});
        send(protocol_client_extensions());
        PacketMapStart start;
        auto s = wait_for(PacketMapStart::id, 5.0);
        if(!s || !protocol_decode(s->payload, start))
            return false;
        if(start.has_crc)
            send(PacketMapCached{0});
        PacketStateData state;
        auto st = wait_for(PacketStateData::id, 20.0);
        if(!st || !protocol_decode(st->payload, state))
            return false;
        id = state.player_id;
        send(PacketExistingPlayer{id, team, 0, 2, 0, {1, 2, 3}, name});
        return true;
    }

    template <class P>
    void send(const P& packet) {
        std::vector<uint8_t> b = protocol_packet(packet);
        enet_peer_send(peer, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }

    // Takes in what has arrived (waiting a few milliseconds at most).
    void pump() {
        ENetEvent e;
        while(enet_host_service(host, &e, 5) > 0)
            if(e.type == ENET_EVENT_TYPE_RECEIVE) {
                if(e.packet->dataLength > 0)
                    inbox.push_back({e.packet->data[0],
                                     std::vector<uint8_t>(e.packet->data + 1, e.packet->data + e.packet->dataLength)});
                enet_packet_destroy(e.packet);
            } else if(e.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
            }
    }

    // Leaves the server politely, waiting up to a second for its answer.
    void leave() {
        if(!peer || disconnected)
            return;
        enet_peer_disconnect(peer, 0);
        auto until = Clock::now() + std::chrono::seconds(1);
        while(!disconnected && Clock::now() < until)
            pump();
    }

    // The first queued packet with this id (taken out), waiting up to `seconds`.
    std::optional<PeerPacket> wait_for(uint8_t wanted, double seconds) {
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        for(;;) {
            for(auto it = inbox.begin(); it != inbox.end(); ++it)
                if(it->id == wanted) {
                    PeerPacket p = *it;
                    inbox.erase(it);
                    return p;
                }
            if(Clock::now() >= until || disconnected)
                return std::nullopt;
            pump();
        }
    }

    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    uint8_t id = 0;            // the player id the server gave
    bool disconnected = false; // the server ended the connection (or refused it)
    std::deque<PeerPacket> inbox;
};
