// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server host: the ENet host and its events, the checks of a connect
// (revision, connections per address, free slot) and the join timeout, sends
// and broadcasts, the periodic world update and kicks.
#include "server/server.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "base/log.h"
#include "server/bots.h"
#include "server/match.h"
#include "server/record.h"

// Extensions the server understands in the client's packet 60 and announces.
const PacketExtInfo& server_extensions() {
    static const PacketExtInfo ext{
        {{EXT_PLAYER_PROPERTIES, 1}, {EXT_256_PLAYERS, 1}, {EXT_MESSAGE_TYPES, 1}, {EXT_KICK_REASON, 1}}};
    return ext;
}

namespace {

ServerPlayer* player_of(ENetPeer* peer) {
    return static_cast<ServerPlayer*>(peer->data);
}

int players_in_game(const Server& server) {
    int n = 0;
    for(const ServerPlayer& p : server.players)
        n += p.state != SlotState::Free;
    return n;
}

} // namespace

namespace {

// Slots held by connections from the same IP address (slots without a peer,
// such as bots, belong to no address).
int connections_from(const Server& server, const ENetAddress& address) {
    int n = 0;
    for(const ServerPlayer& p : server.players)
        n += p.state != SlotState::Free && p.peer && p.peer->address.host == address.host;
    return n;
}

// A refused connect is answered at once and its ENet peer freed, so refusals
// never use up the peers kept beyond max_players to answer them.
void refuse(ENetPeer* peer, DisconnectCode code) {
    peer->data = nullptr;
    enet_peer_disconnect_now(peer, static_cast<uint32_t>(code));
}

// Refused connects have no player: their lines share one limit.
bool refusal_logged(Server& server) {
    LogBucket& b = server.refusal_log;
    uint32_t before = b.suppressed;
    if(!server_log_bucket_take(b, SERVER_LOG_LIMITS[static_cast<size_t>(LogKind::Refusal)], server_clock()))
        return false;
    if(before > 0)
        log_info("%u refused connects not logged", before);
    b.suppressed = 0;
    return true;
}

void on_connect(Server& server, ENetPeer* peer, uint32_t data) {
    char address[64] = "?";
    enet_address_get_host_ip(&peer->address, address, sizeof address);
    peer->data = nullptr;
    if(server_admin_banned(server, peer->address.host)) {
        log_info("refusing %s:%u: banned", address, peer->address.port);
        enet_peer_disconnect(peer, static_cast<uint32_t>(DisconnectCode::Banned));
        return;
    }
    bool known = data == PROTOCOL_REVISION_3 || data == PROTOCOL_REVISION_4;
    if(!known || static_cast<int>(data) == server.options.refuse_revision) {
        if(refusal_logged(server))
            log_info("refusing %s:%u: protocol revision %u", address, peer->address.port, data);
        return refuse(peer, DisconnectCode::WrongProtocol);
    }
    int cap = server.options.max_per_address;
    if(cap > 0 && connections_from(server, peer->address) >= cap) {
        if(refusal_logged(server))
            log_info("refusing %s:%u: %i connections from that address already", address, peer->address.port, cap);
        return refuse(peer, DisconnectCode::ConnectionLimit);
    }
    ServerPlayer* slot = nullptr;
    int limit = std::min(server.options.max_players, SERVER_MAX_PLAYERS);
    auto free_slot = [&] {
        for(int i = 0; i < limit; i++)
            if(server.players[i].state == SlotState::Free)
                return &server.players[i];
        return static_cast<ServerPlayer*>(nullptr);
    };
    slot = free_slot();
    if(!slot && server_bots_make_room(server)) // a person takes a bot's place
        slot = free_slot();
    if(!slot) {
        if(refusal_logged(server))
            log_info("refusing %s:%u: server full", address, peer->address.port);
        return refuse(peer, DisconnectCode::ServerFull);
    }
    uint8_t id = slot->id;
    *slot = ServerPlayer{};
    slot->id = id;
    slot->peer = peer;
    slot->revision = data;
    slot->state = SlotState::AwaitHandshake;
    slot->connect_time = server_clock();
    // From the system's random source, not the seeded game generator: a
    // challenge must differ between runs of the same map and seed.
    std::random_device entropy;
    uint32_t draw = entropy();
    for(size_t i = 0; i < slot->challenge.size(); i++)
        slot->challenge[i] = static_cast<uint8_t>(draw >> (8 * i));
    peer->data = slot;
    log_info("player #%i connected from %s:%u (revision %u)", id, address, peer->address.port, data);

    server_send(server, *slot, protocol_packet(PacketHandshakeInit{{slot->challenge.begin(), slot->challenge.end()}}));
    server_send(server, *slot, protocol_packet(PacketVersionGet{}));
    server_send(server, *slot, protocol_packet(server_extensions()));
    // The map follows the handshake echo (on_handshake_return).
}

void on_receive(Server& server, ENetPeer* peer, ENetPacket* packet) {
    ServerPlayer* p = player_of(peer);
    if(p && p->state != SlotState::Free && packet->dataLength > 0)
        server_handle_packet(server, p->id, {packet->data, packet->dataLength});
}

void on_disconnect(Server& server, ENetPeer* peer) {
    ServerPlayer* p = player_of(peer);
    peer->data = nullptr;
    if(!p)
        return;
    log_info("player #%i (%s) disconnected", p->id, p->name.empty() ? "not joined" : p->name.c_str());
    p->peer = nullptr;
    server_drop_player(server, *p);
}

} // namespace

// 25-byte records go to clients that announced 0xC0; 24 x n bytes would be read
// as the short form, so such a list gets one record repeated.
std::vector<uint8_t> server_world_update(const Server& server, const ServerPlayer& to) {
    PacketWorldUpdate u;
    u.long_form = to.ext_256_players;
    int highest = -1;
    // The records of the players in play, from their game records, in id order.
    std::array<WorldUpdatePlayer, SERVER_MAX_PLAYERS> records;
    std::array<bool, SERVER_MAX_PLAYERS> live{};
    for(const ServerPlayer& p : server.players) {
        if(!server_in_play(server, p))
            continue;
        NetVec3 pos = server_wire_pos(server, p), o = server_wire_orientation(server, p);
        records[p.id] = WorldUpdatePlayer{p.id, pos.x, pos.y, pos.z, o.x, o.y, o.z};
        live[p.id] = true;
        highest = p.id;
        if(u.long_form && p.id != to.id)
            u.players.push_back(records[p.id]);
    }
    if(!u.long_form) {
        if(highest < 0)
            return {};
        u.players.resize(highest + 1);
        for(int i = 0; i <= highest; i++) {
            WorldUpdatePlayer& r = u.players[i];
            r.player_id = static_cast<uint8_t>(i);
            if(live[i])
                r = records[i];
        }
    } else if(u.players.empty()) {
        return {};
    } else if(u.players.size() % PacketWorldUpdate::record_size_short == 0) {
        u.players.push_back(u.players.back());
    }
    return protocol_packet(u);
}

namespace {

void world_updates(Server& server, double now) {
    if(now - server.last_world_update < SERVER_WORLD_UPDATE_INTERVAL)
        return;
    server.last_world_update = now;
    for(ServerPlayer& p : server.players) {
        if(p.state != SlotState::Playing || !p.peer) // bots hear nothing
            continue;
        std::vector<uint8_t> packet = server_world_update(server, p);
        if(!packet.empty()) {
            ENetPacket* out =
                enet_packet_create(packet.data(), packet.size(), 0); // unreliable: the next one replaces it
            if(p.peer && out)
                enet_peer_send(p.peer, 0, out);
            else if(out)
                enet_packet_destroy(out);
        }
    }
}

// Connections that make no progress through the join sequence are dropped:
// each stage of the download (handshake, map start, pieces) has the join
// timeout, the team menu with the map the longer team-menu timeout. A stage
// begins anew whenever the sequence moves on, also when a map change sends a
// player through it again. The slot is freed at once, whatever the peer does.
void join_timeouts(Server& server, double now) {
    for(ServerPlayer& p : server.players) {
        if(!p.peer || p.state == SlotState::Free || p.state == SlotState::Playing)
            continue;
        if(p.timed_state != p.state) {
            p.timed_state = p.state;
            p.timed_since = now;
        }
        bool menu = p.state == SlotState::Joining;
        double limit = menu ? server.options.team_menu_timeout : server.options.join_timeout;
        if(now - p.timed_since < limit)
            continue;
        log_info("player #%i: %s for %.0f s, dropped", p.id, menu ? "in the team menu" : "stalled while joining",
                 limit);
        ENetPeer* peer = p.peer;
        peer->data = nullptr;
        p.peer = nullptr;
        enet_peer_disconnect_now(peer, static_cast<uint32_t>(DisconnectCode::Kicked));
        server_drop_player(server, p);
    }
}

void timed_kicks(Server& server, double now) {
    if(server.options.kick_after < 0)
        return;
    for(ServerPlayer& p : server.players)
        if(p.state != SlotState::Free && !p.kicked && now - p.connect_time >= server.options.kick_after)
            server_kick(server, p, server.options.kick_reason);
}

} // namespace

void EnetHostDeleter::operator()(ENetHost* host) const {
    enet_host_destroy(host);
}

double server_clock() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool server_prepare(Server& server, const ServerOptions& options) {
    server.options = options;
    server.options.max_players = std::clamp(options.max_players, 1, SERVER_MAX_PLAYERS);
    server.rng.seed(options.seed_given ? options.seed : std::random_device{}());
    for(int i = 0; i < SERVER_MAX_PLAYERS; i++)
        server.players[i] = ServerPlayer{};
    for(int i = 0; i < SERVER_MAX_PLAYERS; i++)
        server.players[i].id = static_cast<uint8_t>(i);
    server_rotation_expand(server.options.rotation); // folders to their maps
    if(!server_map_load(server))
        return false;
    if(server.options.map_bomb)
        server_map_bomb(server); // made before anyone connects: compressing 256 MiB takes a while
    server_map_fill_state(server);
    server.start_time = server_clock();
    server_bots_start(server, server.options.bots);
    return true;
}

bool server_listen(Server& server) {
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    if(!server.options.bind_address.empty() &&
       enet_address_set_host_ip(&address, server.options.bind_address.c_str()) != 0) {
        log_error("bad bind address '%s'", server.options.bind_address.c_str());
        return false;
    }
    address.port = server.options.port;
    // Peers beyond max_players let the server answer a connect with "Server full".
    size_t peers = static_cast<size_t>(server.options.max_players + SERVER_PEER_HEADROOM);
    errno = 0;
    server.host.reset(enet_host_create(&address, peers, 1, 0, 0));
    if(!server.host) {
        // The socket call's reason survives ENet's clean-up: "address already in use".
        std::string why = errno ? std::strerror(errno) : "the network library could not open a socket";
        if(!why.empty())
            why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
        log_error("cannot listen on %s:%u: %s",
                  server.options.bind_address.empty() ? "*" : server.options.bind_address.c_str(), server.options.port,
                  why.c_str());
        return false;
    }
    server_map_compressor_install(server);
    server.bound_port = server.host->address.port;
    server_discovery_install(server);
    log_info("server '%s' listening on port %u, %s, up to %i player%s", server.options.name.c_str(), server.bound_port,
             server.options.mode == GAME_MODE_TC ? "territory control" : "capture the intel",
             server.options.max_players, server.options.max_players == 1 ? "" : "s");
    return true;
}

void server_service(Server& server, uint32_t timeout_ms) {
    if(!server.host)
        return;
    ENetEvent event;
    int r = enet_host_service(server.host.get(), &event, timeout_ms);
    while(r > 0) {
        switch(event.type) {
        case ENET_EVENT_TYPE_CONNECT: on_connect(server, event.peer, event.data); break;
        case ENET_EVENT_TYPE_RECEIVE:
            on_receive(server, event.peer, event.packet);
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT: on_disconnect(server, event.peer); break;
        default: break;
        }
        r = enet_host_check_events(server.host.get(), &event);
    }
    double now = server_clock();
    server_play_update(server, now);
    server_map_update(server, now);
    world_updates(server, now);
    server_record_service(server, now);
    join_timeouts(server, now);
    timed_kicks(server, now);
    enet_host_flush(server.host.get());
}

void server_shutdown(Server& server) {
    if(!server.host)
        return;
    for(ServerPlayer& p : server.players)
        if(p.peer)
            enet_peer_disconnect(p.peer, static_cast<uint32_t>(DisconnectCode::ServerShutdown));
    enet_host_flush(server.host.get());
    // Give the disconnects a moment to be acknowledged.
    ENetEvent event;
    double until = server_clock() + 0.5;
    while(server_clock() < until && enet_host_service(server.host.get(), &event, 50) >= 0)
        if(event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
    server_discovery_remove(server);
    server.host.reset();
    for(ServerPlayer& p : server.players)
        p.peer = nullptr;
    log_info("server stopped");
}

void server_send(Server&, ServerPlayer& player, std::span<const uint8_t> packet) {
    if(!player.peer)
        return;
    ENetPacket* out = enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_RELIABLE);
    CHECK_ALLOCATION_ERROR(out);
    if(enet_peer_send(player.peer, 0, out) != 0)
        enet_packet_destroy(out);
}

void server_broadcast(Server& server, std::span<const uint8_t> packet, int except) {
    server_record_broadcast(server, packet);
    for(ServerPlayer& p : server.players)
        if(p.id != except && (p.state == SlotState::Joining || p.state == SlotState::Playing))
            server_send(server, p, packet);
}

void server_broadcast_team(Server& server, std::span<const uint8_t> packet, int8_t team, int except) {
    server_record_team(server, packet, team);
    for(ServerPlayer& p : server.players)
        if(p.id != except && p.state == SlotState::Playing && server_sim(server, p).team == team)
            server_send(server, p, packet);
}

PacketExistingPlayer server_existing_player(const Server& server, const ServerPlayer& player) {
    const Player& body = server_sim(server, player);
    return PacketExistingPlayer{player.id,
                                body.team,
                                body.weapon,
                                body.held_tool,
                                static_cast<uint32_t>(body.score),
                                server_block_color(server, player),
                                player.name};
}

void server_send_game_state(Server& server, ServerPlayer& player) {
    PacketStateData state = server.state;
    state.player_id = player.id;
    server_send(server, player, protocol_packet(state));
    for(const ServerPlayer& other : server.players) {
        if(other.state != SlotState::Playing || other.id == player.id)
            continue;
        server_send(server, player, protocol_packet(server_existing_player(server, other)));
    }
    player.state = SlotState::Joining;
    server_match_send_state(server, player);
    if(server.options.send_unknown_packet) {
        static const uint8_t unknown[] = {200, 'K', 'V'};
        server_send(server, player, unknown);
    }
}

void server_drop_player(Server& server, ServerPlayer& player) {
    bool announced = player.state == SlotState::Playing;
    uint8_t id = player.id;
    server_log_flush(player);
    if(announced)
        server_match_release(server, player);
    player = ServerPlayer{};
    server.sim.slot[id] = Player{};
    player.id = id;
    if(announced)
        server_broadcast(server, protocol_packet(PacketPlayerLeft{id}), id);
}

void server_kick(Server& server, ServerPlayer& player, const std::string& reason) {
    if(!player.peer || player.kicked)
        return;
    player.kicked = true;
    log_info("kicking player #%i: %s", player.id, reason.empty() ? "(no reason)" : reason.c_str());
    // Chat type 2 from id 255 means "kick reason" only to clients that announced it.
    if(!reason.empty() && player.ext_kick_reason)
        server_send(server, player, protocol_packet(PacketChatMessage{PLAYER_ID_SERVER, CHAT_SYSTEM, reason}));
    // Later: the announcement goes out before the disconnect.
    enet_peer_disconnect_later(player.peer, static_cast<uint32_t>(DisconnectCode::Kicked));
}

int server_player_count(const Server& server) {
    return players_in_game(server);
}
