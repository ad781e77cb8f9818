// korvid-server packet handlers: the table of what each client packet does,
// with every field checked before it changes the server's state or is relayed.
// The sender's id in a packet is never trusted: relays carry the slot's id.
#include <algorithm>
#include <cmath>

#include "base/constants.h"
#include "base/log.h"
#include "server/server.h"
#include "world/map.h"

namespace {

constexpr int MAP_W = MAP_WIDTH;
constexpr int MAP_H = MAP_LENGTH;

using Handlers = PacketTable<PacketSource::Client, Server, ServerPlayer>;

bool finite(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

bool in_play(const ServerPlayer& p) { return p.state == SlotState::Playing && p.alive; }

// Inside the map and above the bottom layer (which is never built on or destroyed).
bool editable(int32_t x, int32_t y, int32_t z) {
    return block_editable(x, y, z);
}

void on_position(Server&, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketPositionData d;
    if(!in_play(p) || !protocol_decode(payload, d) || !finite(d.x, d.y, d.z))
        return;
    p.pos = {std::clamp(d.x, 0.0f, float(MAP_W)), std::clamp(d.y, 0.0f, float(MAP_H)), std::clamp(d.z, -8.0f, 64.0f)};
}

void on_orientation(Server&, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketOrientationData d;
    if(!in_play(p) || !protocol_decode(payload, d) || !finite(d.x, d.y, d.z))
        return;
    float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if(len < 1e-6f || len > 1e6f)
        return;
    p.orientation = {d.x / len, d.y / len, d.z / len};
}

void on_input(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketInputData d;
    if(!in_play(p) || !protocol_decode(payload, d))
        return;
    p.keys = d.keys;
    server_broadcast(s, protocol_packet(PacketInputData{p.id, d.keys}), p.id);
}

void on_weapon_input(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketWeaponInput d;
    if(!in_play(p) || !protocol_decode(payload, d))
        return;
    p.buttons = d.buttons & 3;
    server_broadcast(s, protocol_packet(PacketWeaponInput{p.id, p.buttons}), p.id);
}

void on_grenade(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketGrenade d;
    if(!in_play(p) || !protocol_decode(payload, d) || !finite(d.x, d.y, d.z) || !finite(d.vx, d.vy, d.vz) ||
       !std::isfinite(d.fuse))
        return;
    d.player_id = p.id;
    d.fuse = std::clamp(d.fuse, 0.0f, 3.0f);
    server_broadcast(s, protocol_packet(d), p.id);
}

void on_set_tool(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketSetTool d;
    if(!in_play(p) || !protocol_decode(payload, d) || d.tool > 3)
        return;
    p.tool = d.tool;
    server_broadcast(s, protocol_packet(PacketSetTool{p.id, d.tool}), p.id);
}

void on_set_color(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketSetColor d;
    if(p.state != SlotState::Playing || !protocol_decode(payload, d))
        return;
    p.color = d.color;
    server_broadcast(s, protocol_packet(PacketSetColor{p.id, d.color}), p.id);
}

void on_existing_player(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketExistingPlayer d;
    if(protocol_decode(payload, d))
        server_join(s, p, d);
}

void refuse_block(const ServerPlayer& p, const char* what, int32_t x, int32_t y, int32_t z, const char* why) {
    log_info("player #%i: %s at (%i, %i, %i) refused: %s", p.id, what, x, y, z, why);
}

void on_block_action(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketBlockAction d;
    if(!protocol_decode(payload, d))
        return;
    if(!in_play(p))
        return refuse_block(p, "block action", d.x, d.y, d.z, "not in play");
    if(!editable(d.x, d.y, d.z))
        return refuse_block(p, "block action", d.x, d.y, d.z, "outside the map or on the bottom layer");
    Map& m = s.map.map;
    switch(d.action) {
    case BLOCK_ACTION_BUILD:
        if(p.blocks <= 0)
            return refuse_block(p, "build", d.x, d.y, d.z, "no blocks in hand");
        mapstore_set(m, d.x, d.y, d.z, protocol_color_to_store(p.color));
        p.blocks--;
        break;
    case BLOCK_ACTION_DESTROY:
        mapstore_remove(m, d.x, d.y, d.z);
        p.blocks = std::min(p.blocks + 1, BLOCKS_FULL);
        break;
    case BLOCK_ACTION_DESTROY_THREE:
        // The cells above, at and below; the two layers above the floor stay.
        for(int32_t z = d.z - 1; z <= d.z + 1; z++)
            if(block_three_destroy_reaches(z))
                mapstore_remove(m, d.x, d.y, z);
        break;
    default: // grenade blasts are the server's own; other values mean nothing
        return refuse_block(p, "block action", d.x, d.y, d.z, "action not allowed");
    }
    s.map.dirty = true;
    d.player_id = p.id;
    server_broadcast(s, protocol_packet(d));
}

void on_block_line(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketBlockLine d;
    if(!protocol_decode(payload, d))
        return;
    if(!in_play(p))
        return refuse_block(p, "block line", d.start_x, d.start_y, d.start_z, "not in play");
    if(!editable(d.start_x, d.start_y, d.start_z) || !editable(d.end_x, d.end_y, d.end_z))
        return refuse_block(p, "block line", d.start_x, d.start_y, d.start_z, "outside the map or on the bottom layer");
    std::array<MapCell, MAP_BLOCK_LINE_MAX> cells;
    int n = map_block_line(d.start_x, d.start_y, d.start_z, d.end_x, d.end_y, d.end_z, cells.data());
    Map& m = s.map.map;
    int needed = 0;
    for(int i = 0; i < n; i++)
        needed += editable(cells[i].x, cells[i].y, cells[i].z) && !mapstore_is_solid(m, cells[i].x, cells[i].y, cells[i].z);
    if(needed > p.blocks)
        return refuse_block(p, "block line", d.start_x, d.start_y, d.start_z, "not enough blocks in hand");
    uint32_t color = protocol_color_to_store(p.color);
    for(int i = n - 1; i >= 0; i--)
        if(editable(cells[i].x, cells[i].y, cells[i].z) && !mapstore_is_solid(m, cells[i].x, cells[i].y, cells[i].z))
            mapstore_set(m, cells[i].x, cells[i].y, cells[i].z, color);
    p.blocks -= needed;
    s.map.dirty = true;
    d.player_id = p.id;
    server_broadcast(s, protocol_packet(d));
}

void on_chat(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketChatMessage d;
    if(p.state != SlotState::Playing || !protocol_decode(payload, d))
        return;
    if(d.chat_type != CHAT_ALL && d.chat_type != CHAT_TEAM)
        return;
    std::string text;
    for(char c : d.message)
        if(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            text += c;
    text = text.substr(0, SERVER_CHAT_MAX);
    if(text.empty())
        return;
    log_info("%s%s: %s", d.chat_type == CHAT_TEAM ? "[team] " : "", p.name.c_str(), text.c_str());
    std::vector<uint8_t> out = protocol_packet(PacketChatMessage{p.id, d.chat_type, text});
    if(d.chat_type == CHAT_TEAM)
        server_broadcast_team(s, out, p.team);
    else
        server_broadcast(s, out);
}

void on_weapon_reload(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketWeaponReload d;
    if(!in_play(p) || !protocol_decode(payload, d))
        return;
    d.player_id = p.id;
    server_broadcast(s, protocol_packet(d), p.id);
}

// A team or weapon change: the player dies (kill type 5 or 6) and respawns at once.
void respawn_after_change(Server& s, ServerPlayer& p, uint8_t kill_type) {
    server_broadcast(s, protocol_packet(PacketKillAction{p.id, p.id, kill_type, 0}));
    server_spawn(s, p);
}

void on_change_team(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketChangeTeam d;
    if(p.state != SlotState::Playing || !protocol_decode(payload, d))
        return;
    int8_t team = d.team == 0 || d.team == 1 ? d.team : TEAM_SPECTATOR;
    if(team == p.team)
        return;
    p.team = team;
    respawn_after_change(s, p, 5);
}

void on_change_weapon(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketChangeWeapon d;
    if(p.state != SlotState::Playing || !protocol_decode(payload, d) || d.weapon > 2 || d.weapon == p.weapon)
        return;
    p.weapon = d.weapon;
    respawn_after_change(s, p, 6);
}

void on_map_cached(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketMapCached d;
    if(p.state != SlotState::AwaitCacheReply || !protocol_decode(payload, d))
        return;
    log_info("player #%i: map %s", p.id, d.cached == 1 ? "found in its cache" : "not cached, sending it");
    if(d.cached != 1 || s.options.map_bomb)
        server_send_map_pieces(s, p);
    server_send_game_state(s, p);
}

void on_handshake_return(Server&, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketHandshakeReturn d;
    protocol_decode(payload, d);
    if(std::equal(d.challenge.begin(), d.challenge.end(), p.challenge.begin(), p.challenge.end())) {
        p.handshake_done = true;
        return;
    }
    log_warn("player #%i: wrong handshake reply (%zu bytes), disconnecting", p.id, d.challenge.size());
    if(p.peer)
        enet_peer_disconnect_later(p.peer, static_cast<uint32_t>(DisconnectCode::WrongProtocol));
}

void on_version_send(Server&, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketVersionSend d;
    if(!protocol_decode(payload, d))
        return;
    p.version_text.clear();
    for(char c : d.text.substr(0, 64))
        p.version_text += static_cast<unsigned char>(c) >= 0x20 && c != 0x7F ? c : '?';
    log_info("player #%i runs '%c' %i.%i.%i: %s", p.id, d.client >= 0x20 && d.client < 0x7F ? d.client : '?',
             d.major, d.minor, d.revision, p.version_text.c_str());
}

void on_ext_info(Server&, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketExtInfo d;
    if(!protocol_decode(payload, d))
        return;
    for(const ExtensionEntry& e : d.extensions)
        if(e.id == EXT_256_PLAYERS)
            p.ext_256_players = true;
    log_info("player #%i announces %zu extensions", p.id, d.extensions.size());
}

void on_hit(Server&, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketHit d;
    if(in_play(p) && protocol_decode(payload, d))
        log_debug("player #%i hits #%i (type %i)", p.id, d.player_id, d.hit_type);
}

constexpr Handlers make_handlers() {
    Handlers t{};
    t[PacketPositionData::id] = on_position;
    t[PacketOrientationData::id] = on_orientation;
    t[PacketInputData::id] = on_input;
    t[PacketWeaponInput::id] = on_weapon_input;
    t[PacketHit::id] = on_hit;
    t[PacketGrenade::id] = on_grenade;
    t[PacketSetTool::id] = on_set_tool;
    t[PacketSetColor::id] = on_set_color;
    t[PacketExistingPlayer::id] = on_existing_player;
    t[PacketBlockAction::id] = on_block_action;
    t[PacketBlockLine::id] = on_block_line;
    t[PacketChatMessage::id] = on_chat;
    t[PacketWeaponReload::id] = on_weapon_reload;
    t[PacketChangeTeam::id] = on_change_team;
    t[PacketChangeWeapon::id] = on_change_weapon;
    t[PacketMapCached::id] = on_map_cached;
    t[PacketHandshakeReturn::id] = on_handshake_return;
    t[PacketVersionSend::id] = on_version_send;
    t[PacketExtInfo::id] = on_ext_info;
    return t;
}

constexpr Handlers handlers = make_handlers();

} // namespace

void server_handle_packet(Server& server, int slot, std::span<const uint8_t> packet) {
    if(slot < 0 || slot >= SERVER_MAX_PLAYERS || packet.empty())
        return;
    ServerPlayer& player = server.players[slot];
    if(player.state == SlotState::Free)
        return;
    uint8_t id = packet[0];
    if(protocol_dispatch(handlers, id, packet.subspan(1), server, player) == PacketDispatch::Unknown)
        log_warn("player #%i: unknown packet id %i, length %zu", player.id, id, packet.size() - 1);
}
