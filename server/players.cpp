// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server players: joining (name, team and weapon checks) and spawns,
// which reset both the slot and its movement record.
#include <algorithm>
#include <cctype>
#include <iterator>

#include "base/log.h"
#include "server/server.h"

namespace {

bool name_taken(const Server& server, const std::string& name, int self) {
    for(const ServerPlayer& p : server.players) {
        if(p.id == self || p.state != SlotState::Playing)
            continue;
        if(p.name.size() == name.size() && std::equal(name.begin(), name.end(), p.name.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           }))
            return true;
    }
    return false;
}

} // namespace

// Printable ASCII only, no leading or trailing blanks, at most 15 characters;
// an empty result becomes "Deuce". A name already in the game (ignoring case)
// gets the lowest free number appended, shortened to keep within the limit.
std::string server_player_name(const Server& server, const std::string& requested, int self) {
    std::string name;
    for(char c : requested)
        if(c >= 0x20 && c < 0x7F)
            name += c;
    size_t first = name.find_first_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first);
    name = name.substr(0, SERVER_NAME_MAX);
    while(!name.empty() && name.back() == ' ')
        name.pop_back();
    if(name.empty())
        name = "Deuce";
    if(!name_taken(server, name, self))
        return name;
    for(int n = 1; n < 1000; n++) {
        std::string suffix = std::to_string(n);
        std::string candidate = name.substr(0, SERVER_NAME_MAX - suffix.size()) + suffix;
        if(!name_taken(server, candidate, self))
            return candidate;
    }
    return name; // unreachable with 32 slots
}

void server_join(Server& server, ServerPlayer& player, const PacketExistingPlayer& request) {
    if(player.state != SlotState::Joining) {
        if(server_log_allowed(player, LogKind::Refusal))
            log_warn("player #%i: join request while %s, ignored", player.id,
                     player.state == SlotState::Playing ? "already in the game" : "loading the map");
        return;
    }
    // Team 0, team 1 or spectator (-1), and one of the three guns: anything
    // else is no request the client's menus can make.
    if(request.team < -1 || request.team > 1 || request.weapon > 2) {
        if(server_log_allowed(player, LogKind::Refusal))
            log_warn("player #%i: join request with team %i and weapon %i, ignored", player.id, request.team,
                     request.weapon);
        return;
    }
    player.name = server_player_name(server, request.name, player.id);
    player.state = SlotState::Playing;
    Player& body = server_sim(server, player);
    body.team = request.team;
    body.weapon = request.weapon;
    body.score = 0;
    server_set_block_color(server, player, request.color);
    log_info("player #%i joins as '%s' (team %i, weapon %i)", player.id, player.name.c_str(), body.team, body.weapon);
    server_spawn(server, player);
    // The message of the day, once per connection, after the player's own PacketCreatePlayer.
    if(!server.options.motd.empty())
        server_send(server, player,
                    protocol_packet(PacketChatMessage{SERVER_SAY_SENDER, CHAT_SYSTEM, server.options.motd}));
}

void server_reset_body(Server& server, const ServerPlayer& player) {
    Player& body = server_sim(server, player);
    Player fresh{};
    fresh.team = body.team;
    fresh.weapon = body.weapon;
    fresh.score = body.score;
    std::copy(std::begin(body.block_color), std::end(body.block_color), std::begin(fresh.block_color));
    body = fresh;
}

void server_spawn(Server& server, ServerPlayer& player) {
    // A fresh body at the spawn point (spectators are not stepped); the
    // choices made at the join and the score carry over.
    server_reset_body(server, player);
    Player& body = server_sim(server, player);
    NetVec3 at = server_spawn_point(server, body.team);
    body.pos = vec3_wire_to_game({at.x, at.y, at.z});
    body.eye = body.pos;
    body.orientation = vec3_wire_to_game_dir({body.team == 1 ? -1.0f : 1.0f, 0.0f, 0.0f});
    body.orientation_smooth = body.orientation;
    body.held_tool = TOOL_GUN;
    body.alive = body.team == 0 || body.team == 1;
    body.connected = body.alive;
    server_fill_stock(server, player);
    player.respawn_at = -1;
    player.last_position = server_clock();
    player.shot_ready = 0;
    player.shot_time = -1;
    player.shot_pellets = 0;
    PacketCreatePlayer create{player.id, body.weapon, body.team, at.x, at.y, at.z, player.name};
    server_broadcast(server, protocol_packet(create));
    server_send_properties(server, player);
}
