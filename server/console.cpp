// korvid-server console: admin commands read from standard input (a terminal
// or a pipe) without blocking the service loop, and their plain-line replies
// for an admin or a script: status, say, kick, help.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

#include "base/log.h"
#include "server/server.h"
#include "sim/weapon.h"

namespace {

constexpr size_t CONSOLE_LINE_MAX = 1024; // a longer line is cut here

const char* team_text(int8_t team) {
    return team == 0 ? "0" : team == 1 ? "1" : "spectator";
}

const char* weapon_text(uint8_t weapon) {
    return weapon == 0 ? "rifle" : weapon == 1 ? "smg" : weapon == 2 ? "shotgun" : "none";
}

// One line per player: fields as key=value, the name last (it may hold blanks).
std::vector<std::string> status(const Server& server) {
    std::vector<std::string> out;
    int n = 0;
    for(const ServerPlayer& p : server.players)
        n += p.state == SlotState::Playing;
    out.push_back("players " + std::to_string(n) + " of " + std::to_string(server.options.max_players) + ", map " +
                  server.map.name);
    for(const ServerPlayer& p : server.players) {
        if(p.state != SlotState::Playing)
            continue;
        char line[256];
        unsigned ping = p.peer ? p.peer->roundTripTime : 0;
        std::snprintf(line, sizeof line, "#%u team=%s weapon=%s health=%i pos=%.2f,%.2f,%.2f kills=%u ping=%u name=%s",
                      p.id, team_text(p.team), weapon_text(p.weapon), p.alive ? p.health : 0, p.pos.x, p.pos.y, p.pos.z,
                      p.kills, ping, p.name.c_str());
        out.emplace_back(line);
    }
    return out;
}

std::string printable(const std::string& text, size_t max) {
    std::string out;
    for(char c : text)
        if(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && out.size() < max)
            out += c;
    return out;
}

std::vector<std::string> kick(Server& server, std::istringstream& args) {
    std::string id_text;
    args >> id_text;
    std::string reason;
    std::getline(args, reason);
    size_t first = reason.find_first_not_of(' ');
    reason = first == std::string::npos ? std::string() : printable(reason.substr(first), SERVER_CHAT_MAX);
    char* end = nullptr;
    long id = std::strtol(id_text.c_str(), &end, 10);
    if(id_text.empty() || *end || id < 0 || id >= SERVER_MAX_PLAYERS)
        return {"usage: kick ID [REASON]"};
    ServerPlayer& p = server.players[id];
    if(p.state == SlotState::Free || !p.peer)
        return {"no player #" + std::to_string(id)};
    server_kick(server, p, reason);
    return {"kicked #" + std::to_string(id) + (reason.empty() ? "" : ": " + reason)};
}

} // namespace

std::vector<std::string> server_console_command(Server& server, const std::string& line) {
    std::istringstream args(line);
    std::string command;
    args >> command;
    if(command.empty())
        return {};
    if(command == "help")
        return {"commands:", "  status            players: id, team, weapon, health, position, kills, ping, name",
                "  say TEXT          sends TEXT to every player", "  kick ID [REASON]  disconnects a player",
                "  help              this list"};
    if(command == "status")
        return status(server);
    if(command == "say") {
        std::string text;
        std::getline(args, text);
        size_t first = text.find_first_not_of(' ');
        text = first == std::string::npos ? std::string() : printable(text.substr(first), SERVER_CHAT_MAX);
        if(text.empty())
            return {"usage: say TEXT"};
        server_broadcast(server, protocol_packet(PacketChatMessage{SERVER_SAY_SENDER, CHAT_SYSTEM, text}));
        return {"said: " + text};
    }
    if(command == "kick")
        return kick(server, args);
    return {"unknown command '" + printable(command, 64) + "' (try help)"};
}

std::vector<std::string> console_poll(ConsoleInput& input) {
    std::vector<std::string> lines;
    while(input.open) {
        pollfd p{input.fd, POLLIN, 0};
        int r = poll(&p, 1, 0);
        if(r < 0 && errno == EINTR)
            continue;
        if(r <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
            break;
        char buffer[512];
        ssize_t n = read(input.fd, buffer, sizeof buffer);
        if(n < 0 && errno == EINTR)
            continue;
        if(n <= 0) { // end of input (or an error): serving goes on without a console
            input.open = false;
            if(!input.pending.empty())
                lines.push_back(input.pending);
            input.pending.clear();
            break;
        }
        for(ssize_t i = 0; i < n; i++) {
            char c = buffer[i];
            if(c == '\n') {
                if(!input.pending.empty() && input.pending.back() == '\r')
                    input.pending.pop_back();
                lines.push_back(input.pending);
                input.pending.clear();
            } else if(input.pending.size() < CONSOLE_LINE_MAX) {
                input.pending += c;
            }
        }
    }
    return lines;
}
