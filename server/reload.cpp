// SPDX-License-Identifier: GPL-3.0-or-later
// Settings reload of a running server: what changes at once, what waits for
// a restart.
#include "server/reload.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

bool same_rotation(const std::vector<RotationEntry>& a, const std::vector<RotationEntry>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.path == y.path && x.seed == y.seed && x.fog_color == y.fog_color;
           });
}

std::string color_text(WireColor c) {
    return std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue);
}

const char* difficulty_name(BotDifficulty d) {
    return d == BotDifficulty::Easy ? "easy" : d == BotDifficulty::Hard ? "hard" : "normal";
}

} // namespace

std::vector<std::string> server_reload(Server& server, const ServerOptions& fresh) {
    ServerOptions& o = server.options;
    std::vector<std::string> lines;
    auto changed = [&](const char* key, const std::string& from, const std::string& to) {
        lines.push_back(std::string(key) + " changed from " + from + " to " + to);
    };
    auto kept = [&](const char* key, const std::string& running, const std::string& asked) {
        lines.push_back(std::string(key) + " cannot change while the server runs: keeping " + running + " (" + asked +
                        " after a restart)");
    };

    if(fresh.name != o.name) {
        changed("name", quoted(o.name), quoted(fresh.name));
        o.name = fresh.name;
    }
    if(fresh.motd != o.motd) {
        changed("motd", quoted(o.motd), quoted(fresh.motd));
        o.motd = fresh.motd;
    }
    // The host was made with room for the starting number of players: fewer
    // take effect at once (players above stay until they leave), more wait.
    const int room =
        static_cast<int>(server.host ? server.host->peerCount : SERVER_MAX_PLAYERS + SERVER_PEER_HEADROOM) -
        SERVER_PEER_HEADROOM;
    const int max_players = std::clamp(fresh.max_players, 1, SERVER_MAX_PLAYERS);
    if(max_players != o.max_players) {
        if(max_players <= room) {
            changed("max_players", std::to_string(o.max_players), std::to_string(max_players));
            o.max_players = max_players;
        } else {
            kept("max_players", std::to_string(o.max_players), std::to_string(max_players));
        }
    }
    if(fresh.capture_limit != o.capture_limit) {
        changed("capture_limit", std::to_string(o.capture_limit),
                std::to_string(fresh.capture_limit) + " from the next map");
        o.capture_limit = fresh.capture_limit;
    }
    if(fresh.time_limit != o.time_limit) {
        changed("time_limit", number(o.time_limit / 60) + " min", number(fresh.time_limit / 60) + " min");
        o.time_limit = fresh.time_limit;
    }
    if(fresh.respawn_time != o.respawn_time) {
        changed("respawn_time", number(o.respawn_time) + " s", number(fresh.respawn_time) + " s");
        o.respawn_time = fresh.respawn_time;
    }
    if(fresh.bot_difficulty != o.bot_difficulty) {
        changed("bot_difficulty", difficulty_name(o.bot_difficulty), difficulty_name(fresh.bot_difficulty));
        o.bot_difficulty = fresh.bot_difficulty;
    }
    if(fresh.fog_color != o.fog_color) {
        // The sky of maps that name none, from the next map on.
        changed("fog_color", color_text(o.fog_color), color_text(fresh.fog_color) + " from the next map");
        o.fog_color = fresh.fog_color;
    }
    if(fresh.admin_password != o.admin_password) {
        lines.push_back("admin_password changed"); // never the password itself
        o.admin_password = fresh.admin_password;
    }
    if(!same_rotation(fresh.rotation, o.rotation) && !fresh.rotation.empty()) {
        // The map being played stays; the next one comes from the new list:
        // the one after this map when the list holds it, else its first.
        const int n = static_cast<int>(o.rotation.size());
        const RotationEntry now =
            n > 0 ? o.rotation[static_cast<size_t>(std::clamp(server.match.rotation_index, 0, n - 1))]
                  : RotationEntry{o.map_path, o.seed, std::nullopt};
        auto at = std::find_if(fresh.rotation.begin(), fresh.rotation.end(),
                               [&](const RotationEntry& e) { return e.path == now.path && e.seed == now.seed; });
        server.match.rotation_index = at != fresh.rotation.end() ? static_cast<int>(at - fresh.rotation.begin())
                                                                 : static_cast<int>(fresh.rotation.size()) - 1;
        changed("rotation", std::to_string(o.rotation.size()) + " maps",
                std::to_string(fresh.rotation.size()) + " maps from the next map");
        o.rotation = fresh.rotation;
    } else if(fresh.rotation.empty() && !o.rotation.empty()) {
        kept("rotation", std::to_string(o.rotation.size()) + " maps", "no rotation");
    }

    if(fresh.port != o.port)
        kept("port", std::to_string(o.port), std::to_string(fresh.port));
    if(fresh.bind_address != o.bind_address)
        kept("bind", quoted(o.bind_address), quoted(fresh.bind_address));
    if(fresh.mode != o.mode)
        kept("mode", o.mode == GAME_MODE_TC ? "tc" : "ctf", fresh.mode == GAME_MODE_TC ? "tc" : "ctf");
    if(fresh.bots != o.bots)
        kept("bots", std::to_string(o.bots), std::to_string(fresh.bots));
    if(fresh.rotation.empty() && o.rotation.empty() &&
       (fresh.map_path != o.map_path || fresh.seed != o.seed || fresh.seed_given != o.seed_given))
        kept("map", o.map_path.empty() ? "seed " + std::to_string(o.seed) : quoted(o.map_path),
             fresh.map_path.empty() ? "seed " + std::to_string(fresh.seed) : quoted(fresh.map_path));
    if(fresh.discovery_public != o.discovery_public)
        kept("discovery_public", o.discovery_public ? "on" : "off", fresh.discovery_public ? "on" : "off");
    return lines;
}
