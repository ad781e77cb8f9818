// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server console: admin commands read from standard input (a terminal
// or a pipe) without blocking the service loop, and their plain-line replies
// for an admin or a script: status here, the rest from the admin command set.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

#include "base/log.h"
#include "server/admin.h"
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
        const Player& body = server_sim(server, p);
        NetVec3 pos = server_wire_pos(server, p);
        std::snprintf(line, sizeof line, "#%u team=%s weapon=%s health=%i pos=%.2f,%.2f,%.2f kills=%u ping=%u name=%s",
                      p.id, team_text(body.team), weapon_text(body.weapon), body.alive ? p.health : 0, pos.x, pos.y,
                      pos.z, static_cast<unsigned>(body.score), ping, p.name.c_str());
        out.emplace_back(line);
    }
    return out;
}

} // namespace

std::vector<std::string> server_console_command(Server& server, const std::string& line) {
    std::istringstream args(line);
    std::string command;
    args >> command;
    if(command.empty())
        return {};
    if(command == "status" || command == "/status")
        return status(server);
    return server_admin_console(server, line);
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
