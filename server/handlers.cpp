// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server packet handlers: the table of what each client packet does,
// with every field checked before it changes the server's state or is relayed.
// The sender's id in a packet is never trusted: relays carry the slot's id.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/constants.h"
#include "base/log.h"
#include "server/match.h"
#include "server/server.h"
#include "sim/build.h"
#include "sim/weapon.h"
#include "world/map.h"

namespace {

using Handlers = PacketTable<PacketSource::Client, Server, ServerPlayer>;

bool finite(float x, float y, float z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// Inside the map and above the bottom layer (which is never built on or destroyed).
bool editable(int32_t x, int32_t y, int32_t z) {
    return block_editable(x, y, z);
}

// A reported position is taken when the player's movement could have reached
// it from where the server's own step has it; otherwise the server's position
// goes back to the client.
void on_position(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketPositionData d;
    if(!server_in_play(s, p) || !protocol_decode(payload, d))
        return;
    if(!finite(d.x, d.y, d.z)) {
        if(server_log_allowed(p, LogKind::Packet))
            log_warn("player #%i: position with a non-finite coordinate, dropped", p.id);
        return;
    }
    double now = server_clock();
    float elapsed = static_cast<float>(std::min(now - p.last_position, 1.0));
    p.last_position = now;
    Player& m = server_sim(s, p);
    Vec3 reported = vec3_wire_to_game({d.x, d.y, d.z});
    MapWorld world(s.map.world.map);
    if(player_position_reachable(world, m, reported, elapsed)) {
        m.pos = reported;
        m.eye = reported;
        return;
    }
    NetVec3 back = server_wire_pos(s, p);
    if(server_log_allowed(p, LogKind::Refusal))
        log_info("player #%i: position (%.2f, %.2f, %.2f) out of its reach, sent back (%.2f, %.2f, %.2f)", p.id, d.x,
                 d.y, d.z, back.x, back.y, back.z);
    server_send(s, p, protocol_packet(PacketPositionData{back.x, back.y, back.z}));
}

void on_orientation(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketOrientationData d;
    if(!server_in_play(s, p) || !protocol_decode(payload, d))
        return;
    float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if(!finite(d.x, d.y, d.z) || !std::isfinite(len) || len < 1e-6f) {
        if(server_log_allowed(p, LogKind::Packet))
            log_warn("player #%i: orientation without a finite direction, dropped", p.id);
        return;
    }
    server_sim(s, p).orientation = vec3_wire_to_game_dir({d.x / len, d.y / len, d.z / len});
}

void on_input(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketInputData d;
    if(!server_in_play(s, p) || !protocol_decode(payload, d))
        return;
    Player& m = server_sim(s, p);
    m.input_keys = d.keys;
    m.jump_request = (d.keys & INPUT_JUMP) ? 1 : 0;
    server_broadcast(s, protocol_packet(PacketInputData{p.id, d.keys}), p.id);
}

void on_weapon_input(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketWeaponInput d;
    if(!server_in_play(s, p) || !protocol_decode(payload, d))
        return;
    uint8_t buttons = d.buttons & 3;
    server_sim(s, p).input_buttons = buttons;
    server_broadcast(s, protocol_packet(PacketWeaponInput{p.id, buttons}), p.id);
}

// A grenade leaves the thrower's hand: it must hold one, and the grenade must
// start near its head. The server then runs it on its own clock.
void on_grenade(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketGrenade d;
    if(!server_in_play(s, p) || !protocol_decode(payload, d))
        return;
    Vec3 pos = vec3_wire_to_game({d.x, d.y, d.z});
    Vec3 vel = vec3_wire_to_game_dir({d.vx, d.vy, d.vz});
    if(!grenade_valid(d.fuse, pos, vel)) {
        if(server_log_allowed(p, LogKind::Packet))
            log_warn("player #%i: grenade with a non-finite fuse, position or velocity, dropped", p.id);
        return;
    }
    const Player& m = server_sim(s, p);
    Vec3 head = player_view_point(m);
    if(m.held_tool != TOOL_GRENADE || p.grenades <= 0 || vec3_length(pos - head) > 2.0F + SERVER_REACH_SLACK ||
       vec3_length(vel) > 4.0F || s.grenades.size() >= GRENADE_MAX) {
        if(server_log_allowed(p, LogKind::Refusal))
            log_info("player #%i: grenade refused (tool %i, %i in hand)", p.id, m.held_tool, p.grenades);
        return;
    }
    p.grenades--;
    d.player_id = p.id;
    d.fuse = std::clamp(d.fuse, 0.0f, GRENADE_FUSE);
    ServerGrenade g;
    g.owner = p.id;
    g.grenade.fuse = d.fuse;
    g.grenade.position = pos;
    g.grenade.velocity = vel;
    g.grenade.creation_time = server_sim_time(s, server_clock());
    s.grenades.push_back(g);
    server_broadcast(s, protocol_packet(d), p.id);
}

void on_set_tool(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketSetTool d;
    if(!server_in_play(s, p) || !protocol_decode(payload, d) || d.tool > 3)
        return;
    server_sim(s, p).held_tool = d.tool;
    server_broadcast(s, protocol_packet(PacketSetTool{p.id, d.tool}), p.id);
}

void on_set_color(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketSetColor d;
    if(p.state != SlotState::Playing || !protocol_decode(payload, d))
        return;
    server_set_block_color(s, p, d.color);
    server_broadcast(s, protocol_packet(PacketSetColor{p.id, d.color}), p.id);
}

void on_existing_player(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketExistingPlayer d;
    if(protocol_decode(payload, d))
        server_join(s, p, d);
}

// The colour the player builds with, in the store's byte order.
uint32_t block_color_of(const Server& s, const ServerPlayer& p) {
    return protocol_color_to_store(server_block_color(s, p));
}

void refuse_block(ServerPlayer& p, const char* what, int32_t x, int32_t y, int32_t z, const char* why) {
    if(server_log_allowed(p, LogKind::Refusal))
        log_info("player #%i: %s at (%i, %i, %i) refused: %s", p.id, what, x, y, z, why);
}

// A store cell of a request as the game frame's cell.
Cell game_cell(int32_t x, int32_t y, int32_t z) {
    MapCell g = cell_store_to_game({x, y, z});
    return {g.x, g.y, g.z};
}

// The builders' own rules (height and reach, here with the slack the player
// may have moved since) for a cell of a build request.
BuildCheck build_target(const Server& s, const ServerPlayer& p, int32_t x, int32_t y, int32_t z) {
    return build_target_check(game_cell(x, y, z), player_view_point(server_sim(s, p)), SERVER_REACH_SLACK);
}

const char* build_check_text(BuildCheck check) {
    switch(check) {
    case BuildCheck::TOO_LOW: return "too low";
    case BuildCheck::TOO_FAR: return "out of reach";
    case BuildCheck::CELL_TAKEN: return "cell taken";
    case BuildCheck::NO_SUPPORT: return "nothing to build on";
    default: return "no target";
    }
}

const char* build_refusal(const Server& s, const ServerPlayer& p, int32_t x, int32_t y, int32_t z) {
    if(server_sim(s, p).held_tool != TOOL_BLOCK)
        return "not holding blocks";
    if(p.blocks <= 0)
        return "no blocks in hand";
    BuildCheck check = build_target(s, p, x, y, z);
    if(check == BuildCheck::OK)
        check = build_cell_check(MapWorld(s.map.world.map), game_cell(x, y, z));
    return check == BuildCheck::OK ? nullptr : build_check_text(check);
}

// Destroying needs the spade within its reach or the gun within its range,
// measured from the view point to the cell's middle with the same slack.
const char* destroy_refusal(const Server& s, const ServerPlayer& p, int32_t x, int32_t y, int32_t z, bool three) {
    const Player& m = server_sim(s, p);
    bool gun = m.held_tool == TOOL_GUN && !three;
    if(m.held_tool != TOOL_SPADE && !gun)
        return "wrong tool in hand";
    Vec3 d = build_cell_centre(game_cell(x, y, z)) - player_view_point(m);
    float reach = (gun ? WEAPON_RANGE : SPADE_RANGE) + SERVER_REACH_SLACK;
    if(!(vec3_dot(d, d) < reach * reach))
        return "out of reach";
    return nullptr;
}

void on_block_action(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketBlockAction d;
    if(!protocol_decode(payload, d))
        return;
    if(!server_in_play(s, p))
        return refuse_block(p, "block action", d.x, d.y, d.z, "not in play");
    if(!editable(d.x, d.y, d.z))
        return refuse_block(p, "block action", d.x, d.y, d.z, "outside the map or on the bottom layer");
    Map& m = s.map.world.map;
    switch(d.action) {
    case BLOCK_ACTION_BUILD:
        if(const char* why = build_refusal(s, p, d.x, d.y, d.z))
            return refuse_block(p, "build", d.x, d.y, d.z, why);
        mapstore_set(m, d.x, d.y, d.z, block_color_of(s, p));
        p.blocks--;
        break;
    case BLOCK_ACTION_DESTROY:
        if(const char* why = destroy_refusal(s, p, d.x, d.y, d.z, false))
            return refuse_block(p, "destroy", d.x, d.y, d.z, why);
        if(!server_remove_block(s, d.x, d.y, d.z))
            return; // air: nothing to give, nothing to tell
        p.blocks = std::min(p.blocks + 1, BLOCKS_FULL);
        break;
    case BLOCK_ACTION_DESTROY_THREE: {
        if(const char* why = destroy_refusal(s, p, d.x, d.y, d.z, true))
            return refuse_block(p, "dig", d.x, d.y, d.z, why);
        // The cells below, at and above; the two layers above the floor stay.
        bool removed = false;
        for(int32_t z = d.z + 1; z >= d.z - 1; z--)
            if(block_three_destroy_reaches(z))
                removed |= server_remove_block(s, d.x, d.y, z);
        if(!removed)
            return;
        break;
    }
    default: // grenade blasts are the server's own; other values mean nothing
        return refuse_block(p, "block action", d.x, d.y, d.z, "action not allowed");
    }
    s.map.dirty = true;
    d.player_id = p.id;
    server_map_edit(s, protocol_packet(d));
}

void on_block_line(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketBlockLine d;
    if(!protocol_decode(payload, d))
        return;
    if(!server_in_play(s, p))
        return refuse_block(p, "block line", d.start_x, d.start_y, d.start_z, "not in play");
    if(!editable(d.start_x, d.start_y, d.start_z) || !editable(d.end_x, d.end_y, d.end_z))
        return refuse_block(p, "block line", d.start_x, d.start_y, d.start_z, "outside the map or on the bottom layer");
    if(server_sim(s, p).held_tool != TOOL_BLOCK)
        return refuse_block(p, "block line", d.start_x, d.start_y, d.start_z, "not holding blocks");
    BuildCheck start = build_target(s, p, d.start_x, d.start_y, d.start_z);
    BuildCheck end = build_target(s, p, d.end_x, d.end_y, d.end_z);
    for(BuildCheck refused : {BuildCheck::TOO_LOW, BuildCheck::TOO_FAR})
        if(start == refused || end == refused)
            return refuse_block(p, "block line", d.start_x, d.start_y, d.start_z, build_check_text(refused));
    std::array<MapCell, MAP_BLOCK_LINE_MAX> cells;
    int n = map_block_line(d.start_x, d.start_y, d.start_z, d.end_x, d.end_y, d.end_z, cells.data());
    Map& m = s.map.world.map;
    int needed = 0;
    for(int i = 0; i < n; i++)
        needed +=
            editable(cells[i].x, cells[i].y, cells[i].z) && !mapstore_is_solid(m, cells[i].x, cells[i].y, cells[i].z);
    if(needed > p.blocks)
        return refuse_block(p, "block line", d.start_x, d.start_y, d.start_z, "not enough blocks in hand");
    if(needed == 0)
        return;
    uint32_t color = block_color_of(s, p);
    for(int i = n - 1; i >= 0; i--)
        if(editable(cells[i].x, cells[i].y, cells[i].z) && !mapstore_is_solid(m, cells[i].x, cells[i].y, cells[i].z))
            mapstore_set(m, cells[i].x, cells[i].y, cells[i].z, color);
    p.blocks -= needed;
    s.map.dirty = true;
    d.player_id = p.id;
    server_map_edit(s, protocol_packet(d));
}

void on_chat(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketChatMessage d;
    if(p.state != SlotState::Playing || !protocol_decode(payload, d))
        return;
    if(d.chat_type != CHAT_ALL && d.chat_type != CHAT_TEAM)
        return;
    // A line starting with '/' is a command for the server: answered to the
    // sender alone, never relayed nor logged as chat (it may hold a password).
    if(server_admin_is_command(d.message)) {
        server_admin_chat(s, p, d.message, server_clock());
        return;
    }
    // Control bytes are dropped; bytes past ASCII are written as \xNN so the
    // log and the other clients see plain printable text. An escape is never cut.
    std::string text;
    for(char c : d.message) {
        auto b = static_cast<unsigned char>(c);
        char piece[5] = {c, 0};
        if(b < 0x20 || b == 0x7F)
            continue;
        if(b >= 0x80)
            std::snprintf(piece, sizeof piece, "\\x%02X", b);
        if(text.size() + std::strlen(piece) > SERVER_CHAT_MAX)
            break;
        text += piece;
    }
    if(text.empty())
        return;
    if(server_log_allowed(p, LogKind::Chat))
        log_info("%s%s: %s", d.chat_type == CHAT_TEAM ? "[team] " : "", p.name.c_str(), text.c_str());
    std::vector<uint8_t> out = protocol_packet(PacketChatMessage{p.id, d.chat_type, text});
    if(d.chat_type == CHAT_TEAM)
        server_broadcast_team(s, out, server_sim(s, p).team);
    else
        server_broadcast(s, out);
}

// A reload moves shells from the reserve into the clip. A whole-clip reload
// takes its time before the next shot counts; shell by shell the client may
// fire between shells, so the clip is filled at once.
void on_weapon_reload(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketWeaponReload d;
    if(!server_in_play(s, p) || !protocol_decode(payload, d))
        return;
    Player& m = server_sim(s, p);
    const WeaponInfo& w = weapon_info(m.weapon);
    int moved = std::max(0, std::min(m.ammo_reserve, w.clip_size - m.ammo));
    if(moved == 0)
        return;
    m.ammo += moved;
    m.ammo_reserve -= moved;
    if(!w.reload_by_shell)
        p.reload_done = server_clock() + WEAPON_CLIP_RELOAD_TIME - 0.5;
    d.player_id = p.id;
    d.clip = static_cast<uint8_t>(m.ammo);
    d.reserve = static_cast<uint8_t>(m.ammo_reserve);
    server_broadcast(s, protocol_packet(d), p.id);
}

// A team or weapon change: a living player dies (kill type 5 or 6) and
// respawns at once; a dead one keeps waiting for its respawn, which then
// uses the new choice; a spectator joining a team spawns now.
void respawn_after_change(Server& s, ServerPlayer& p, uint8_t kill_type) {
    const Player& m = server_sim(s, p);
    if(m.alive)
        server_kill(s, p, p, kill_type, 0);
    else if(p.respawn_at >= 0 && (m.team == 0 || m.team == 1))
        return;
    server_spawn(s, p);
}

void on_change_team(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketChangeTeam d;
    if(p.state != SlotState::Playing || !protocol_decode(payload, d))
        return;
    if(d.team != 0 && d.team != 1 && d.team != TEAM_SPECTATOR) {
        if(server_log_allowed(p, LogKind::Packet))
            log_warn("player #%i: team change to %i, ignored", p.id, d.team);
        return;
    }
    int8_t team = d.team;
    if(team == server_sim(s, p).team)
        return;
    server_match_release(s, p); // a carried intel drops before its carrier changes sides
    server_sim(s, p).team = team;
    respawn_after_change(s, p, 5);
}

void on_change_weapon(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketChangeWeapon d;
    if(p.state != SlotState::Playing || !protocol_decode(payload, d) || d.weapon > 2 ||
       d.weapon == server_sim(s, p).weapon)
        return;
    server_sim(s, p).weapon = d.weapon;
    respawn_after_change(s, p, 6);
}

void on_map_cached(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketMapCached d;
    if(p.state != SlotState::AwaitCacheReply || !protocol_decode(payload, d))
        return;
    log_info("player #%i: map %s", p.id, d.cached == 1 ? "found in its cache" : "not cached, sending it");
    if(d.cached != 1 || s.options.map_bomb)
        server_send_map_pieces(s, p); // the game state follows the last piece
    else
        server_finish_map(s, p);
}

void on_handshake_return(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    if(p.state != SlotState::AwaitHandshake)
        return; // a late repeat after the map started
    PacketHandshakeReturn d;
    protocol_decode(payload, d);
    if(std::equal(d.challenge.begin(), d.challenge.end(), p.challenge.begin(), p.challenge.end())) {
        p.handshake_done = true;
        server_send_map_start(s, p);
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
    if(server_log_allowed(p, LogKind::Packet))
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
        else if(e.id == EXT_KICK_REASON)
            p.ext_kick_reason = true;
        else if(e.id == EXT_PLAYER_PROPERTIES)
            p.ext_player_properties = true;
    if(server_log_allowed(p, LogKind::Packet))
        log_info("player #%i announces %zu extensions", p.id, d.extensions.size());
}

void on_hit(Server& s, ServerPlayer& p, std::span<const uint8_t> payload) {
    PacketHit d;
    if(protocol_decode(payload, d))
        server_hit(s, p, d);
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
    std::span<const uint8_t> payload = packet.subspan(1);
    // Short payloads are dropped here, where their log line can be limited.
    const PacketInfo& info = protocol_packet_info(PacketSource::Client, id);
    if(handlers.handlers[id] && payload.size() < info.min_size) {
        if(server_log_allowed(player, LogKind::Packet))
            log_warn("player #%i: %s (id %i) dropped: payload of %zu bytes, layout needs %zu", player.id,
                     info.name ? info.name : "packet", id, payload.size(), info.min_size);
        return;
    }
    if(protocol_dispatch(handlers, id, payload, server, player) == PacketDispatch::Unknown &&
       server_log_allowed(player, LogKind::Packet))
        log_warn("player #%i: unknown packet id %i, length %zu", player.id, id, payload.size());
}
