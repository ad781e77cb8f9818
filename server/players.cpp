// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server players: joining (name, team and weapon checks) and spawns,
// which reset both the slot and its movement record.
#include <cctype>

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
    player.team = request.team;
    player.weapon = request.weapon;
    player.tool = 2;
    player.color = request.color;
    player.kills = 0;
    player.state = SlotState::Playing;
    if(server_log_allowed(player, LogKind::Connection))
        log_info("player #%i joins as '%s' (team %i, weapon %i)", player.id, player.name.c_str(), player.team,
                 player.weapon);
    server_spawn(server, player);
    // The message of the day, once per connection, after the player's own PacketCreatePlayer.
    if(!server.options.motd.empty())
        server_send(server, player,
                    protocol_packet(PacketChatMessage{SERVER_SAY_SENDER, CHAT_SYSTEM, server.options.motd}));
}

void server_spawn(Server& server, ServerPlayer& player) {
    server_fair_spawning(server, player);
    player.pos = server_spawn_point(server, player.team);
    player.orientation = {player.team == 1 ? -1.0f : 1.0f, 0.0f, 0.0f};
    player.alive = player.team == 0 || player.team == 1;
    server_fill_stock(player);
    player.tool = 2;
    player.keys = 0;
    player.buttons = 0;
    player.respawn_at = -1;
    player.last_position = server_clock();
    player.shot_ready = 0;
    player.shot_time = -1;
    player.shot_pellets = 0;
    // The movement record: a fresh body at the spawn point (spectators are not stepped).
    Player& s = server.sim.slot[player.id];
    s = Player{};
    player_set_name(s, player.name);
    s.pos = vec3_wire_to_game({player.pos.x, player.pos.y, player.pos.z});
    s.eye = s.pos;
    s.orientation = vec3_wire_to_game_dir({player.orientation.x, player.orientation.y, player.orientation.z});
    s.orientation_smooth = s.orientation;
    s.team = player.team;
    s.weapon = player.weapon;
    s.held_tool = TOOL_GUN;
    s.alive = player.alive;
    s.connected = player.alive;
    s.score = static_cast<int32_t>(player.kills);
    s.ammo = player.ammo;
    s.ammo_reserve = player.ammo_reserve;
    s.block_color[0] = player.color.red;
    s.block_color[1] = player.color.green;
    s.block_color[2] = player.color.blue;
    PacketCreatePlayer create{player.id,    player.weapon, player.team, player.pos.x,
                              player.pos.y, player.pos.z,  player.name};
    server_broadcast(server, protocol_packet(create));
    server_fair_spawned(server, player);
}
