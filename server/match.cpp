// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server match: the rules of both game modes on the server's clock.
// Capture the intel: pickups by touch, drops where a carrier leaves play,
// returns (after a while lying, or by its own team's touch), captures at the
// carrier's base, scores and the winning capture. Territory control: capture
// progress from the players standing near each territory, sent as a rate the
// clients run on their own. Rounds end with a win or the time limit; after a
// pause the next map of the rotation is loaded and sent to everyone.
#include "server/match.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "server/server.h"

static_assert(MATCH_SLOTS == SERVER_MAX_PLAYERS);

namespace {

bool in_play(const Server& server, const ServerPlayer& p) {
    int8_t team = server_sim(server, p).team;
    return server_in_play(server, p) && (team == 0 || team == 1);
}

// The feet (the body reaches 2.25 below its reference point, wire z down)
// within `radius` horizontally and `height` vertically of a point on the ground.
bool touches(const Server& server, const ServerPlayer& p, NetVec3 point, float radius, float height) {
    NetVec3 pos = server_wire_pos(server, p);
    float dx = pos.x - point.x, dy = pos.y - point.y;
    float feet = pos.z + 2.25F;
    return dx * dx + dy * dy < radius * radius && std::fabs(feet - point.z) < height;
}

NetVec3 intel_point(const CtfIntel& intel) {
    return {intel.x, intel.y, intel.z};
}

std::string team_name(const Server& server, int team) {
    return protocol_team_name(server.state.team_names[team & 1]);
}

bool carried(const Server& server, int team) {
    return (server.state.ctf.intel_flags & (1u << team)) != 0;
}

// Team `t`'s intel back at its home: PacketMoveObject tells the clients
// (and clears their carried flag).
void intel_home(Server& server, int t) {
    CtfModeData& ctf = server.state.ctf;
    MatchIntel& m = server.match.intel[t];
    ctf.intel_flags = static_cast<uint8_t>(ctf.intel_flags & ~(1u << t));
    ctf.intel[t] = CtfIntel{0, m.home.x, m.home.y, m.home.z};
    m.dropped = false;
    m.stamp_due = false;
    uint8_t object = static_cast<uint8_t>(t);
    server_broadcast(server, protocol_packet(PacketMoveObject{object, object, m.home.x, m.home.y, m.home.z}));
}

// The ground at or below a wire point: the first solid cell from its cell
// down its column (the floor at worst), with the point in the column's middle.
NetVec3 ground_below(const Server& server, NetVec3 point) {
    int x = std::clamp(static_cast<int>(std::floor(point.x)), 0, MAP_WIDTH - 1);
    int y = std::clamp(static_cast<int>(std::floor(point.y)), 0, MAP_LENGTH - 1);
    int z = std::clamp(static_cast<int>(std::floor(point.z)), 0, MAP_DEPTH - 1);
    while(z < MAP_DEPTH - 1 && !mapstore_is_solid(server.map.world.map, x, y, z))
        z++;
    return {x + 0.5F, y + 0.5F, static_cast<float>(z)};
}

// The ground under a player's body.
NetVec3 ground_under(const Server& server, const ServerPlayer& p) {
    return ground_below(server, server_wire_pos(server, p));
}

// An intel lying on a cell that has been dug or blown away falls to the
// ground below, as a dropped one lands there; PacketMoveObject moves it on
// every client. One at home takes its home along, so a return puts it there.
void intel_settle(Server& server, int t) {
    CtfIntel& intel = server.state.ctf.intel[t];
    NetVec3 at = ground_below(server, intel_point(intel));
    if(at.z == intel.z)
        return;
    MatchIntel& m = server.match.intel[t];
    if(!m.dropped)
        m.home = at;
    intel = CtfIntel{0, intel.x, intel.y, at.z};
    uint8_t object = static_cast<uint8_t>(t);
    server_broadcast(server, protocol_packet(PacketMoveObject{object, object, intel.x, intel.y, intel.z}));
    log_info("the %s intel fell to (%.1f, %.1f, %.1f)", team_name(server, t).c_str(), intel.x, intel.y, intel.z);
}

// The round is decided: objectives rest, and the next update starts the
// pause before the next map.
void finish_round(Server& server, int winner) {
    ServerMatch& m = server.match;
    m.round_over = true;
    m.winner = winner;
    m.next_map_at = -1;
    if(winner == 0 || winner == 1)
        log_info("round over on map '%s': %s team wins", server.map.name.c_str(), team_name(server, winner).c_str());
    else
        log_info("round over on map '%s': a draw", server.map.name.c_str());
}

void pickup(Server& server, ServerPlayer& p, int t) {
    CtfModeData& ctf = server.state.ctf;
    ctf.intel_flags = static_cast<uint8_t>(ctf.intel_flags | (1u << t));
    ctf.intel[t] = CtfIntel{p.id, 0, 0, 0};
    server.match.intel[t].dropped = false;
    server.match.intel[t].stamp_due = false;
    server_broadcast(server, protocol_packet(PacketIntelPickup{p.id}));
    log_info("player #%i has the %s intel", p.id, team_name(server, t).c_str());
}

// The carrier of team `t`'s intel at its own base. The clients add the
// capture to the team score and 10 to the capturer's, and with `winning`
// set both team scores go back to 0: the records here do the same.
void capture(Server& server, ServerPlayer& p, int t) {
    CtfModeData& ctf = server.state.ctf;
    int own = server_sim(server, p).team;
    ctf.scores[own] = static_cast<uint8_t>(std::min(255, ctf.scores[own] + 1));
    bool winning = ctf.scores[own] >= ctf.capture_limit;
    server_sim(server, p).score += 10;
    server_broadcast(server, protocol_packet(PacketIntelCapture{p.id, static_cast<uint8_t>(winning ? 1 : 0)}));
    log_info("player #%i captured the %s intel (%i to %i)", p.id, team_name(server, t).c_str(), ctf.scores[0],
             ctf.scores[1]);
    intel_home(server, t);
    if(winning) {
        ctf.scores = {0, 0};
        finish_round(server, own);
    }
}

// A carried intel whose carrier is gone from play without a release.
void check_carrier(Server& server, int t) {
    const ServerPlayer& c = server.players[server.state.ctf.intel[t].carrier % SERVER_MAX_PLAYERS];
    if(!in_play(server, c) || server_sim(server, c).team == t) {
        log_warn("the %s intel had no carrier in play: returned", team_name(server, t).c_str());
        intel_home(server, t);
    }
}

void ctf_update(Server& server, double now) {
    for(int t = 0; t < 2; t++) {
        MatchIntel& m = server.match.intel[t];
        if(m.stamp_due) {
            m.dropped_at = now;
            m.stamp_due = false;
        }
        if(carried(server, t)) {
            check_carrier(server, t);
            continue;
        }
        intel_settle(server, t);
        if(m.dropped && now - m.dropped_at >= MATCH_INTEL_RETURN_TIME) {
            log_info("the %s intel returns home after lying %.0f s", team_name(server, t).c_str(),
                     MATCH_INTEL_RETURN_TIME);
            intel_home(server, t);
        }
    }
    CtfModeData& ctf = server.state.ctf;
    for(ServerPlayer& p : server.players) {
        if(!in_play(server, p) || server.match.round_over)
            continue;
        int own = server_sim(server, p).team, enemy = 1 - own;
        if(!carried(server, own) && server.match.intel[own].dropped &&
           touches(server, p, intel_point(ctf.intel[own]), MATCH_TOUCH_RADIUS, MATCH_TOUCH_RADIUS)) {
            log_info("player #%i returned the %s intel", p.id, team_name(server, own).c_str());
            intel_home(server, own);
        }
        if(!carried(server, enemy) &&
           touches(server, p, intel_point(ctf.intel[enemy]), MATCH_TOUCH_RADIUS, MATCH_TOUCH_RADIUS))
            pickup(server, p, enemy);
        if(carried(server, enemy) && ctf.intel[enemy].carrier == p.id &&
           touches(server, p, ctf.base[own], SERVER_RESTOCK_RADIUS, SERVER_RESTOCK_RADIUS))
            capture(server, p, enemy);
    }
}

void territory_capture(Server& server, int k, uint8_t team) {
    TcModeData& tc = server.state.tc;
    tc.territories[k].team = team;
    server.match.territories[k] = MatchTerritory{team, 0, 0, team, 0};
    int count = std::min<int>(tc.count, TcModeData::max_territories);
    bool all = true;
    for(int i = 0; i < count; i++)
        all = all && tc.territories[i].team == team;
    server_broadcast(server, protocol_packet(PacketTerritoryCapture{static_cast<uint8_t>(k), uint8_t(all), team}));
    log_info("territory %i captured by the %s team", k, team_name(server, team).c_str());
    if(all)
        finish_round(server, team);
}

// Who stands there decides the capture in progress and its rate: the side
// with more players gains at one unit per player of advantage; the owner's
// side undoes a capture; a capture by the other side than the leader's is
// undone before the leader's begins. Equal numbers hold the progress.
void territory_rate(const Server& server, int k, MatchTerritory& m) {
    const TcTerritory& t = server.state.tc.territories[k];
    NetVec3 point{t.x, t.y, t.z};
    int n[2] = {0, 0};
    for(const ServerPlayer& p : server.players)
        if(in_play(server, p) && touches(server, p, point, MATCH_TERRITORY_RADIUS, MATCH_TERRITORY_HEIGHT))
            n[server_sim(server, p).team]++;
    int advantage = std::abs(n[0] - n[1]);
    uint8_t leader = n[0] > n[1] ? 0 : n[1] > n[0] ? 1 : MATCH_NO_TEAM;
    if(m.progress <= 0) {
        m.progress = 0;
        m.capturing = t.team;
    }
    if(leader == MATCH_NO_TEAM) {
        m.rate = 0;
    } else if(leader == t.team) {
        m.rate = m.progress > 0 ? -advantage : 0;
    } else if(m.capturing == leader || m.capturing == t.team) {
        m.capturing = leader;
        m.rate = advantage;
    } else {
        m.rate = -advantage;
    }
    m.rate = std::clamp(m.rate, -127, 127);
}

void tc_update(Server& server, double dt) {
    TcModeData& tc = server.state.tc;
    int count = std::min<int>(tc.count, TcModeData::max_territories);
    for(int k = 0; k < count && !server.match.round_over; k++) {
        MatchTerritory& m = server.match.territories[k];
        // The rate in force since the last update (what the clients drew).
        if(m.rate != 0 && m.capturing != tc.territories[k].team) {
            m.progress += static_cast<float>(m.rate * MATCH_PROGRESS_UNIT * dt);
            if(m.progress >= 1.0F) {
                territory_capture(server, k, m.capturing);
                continue;
            }
        }
        territory_rate(server, k, m);
        if(m.capturing != m.sent_capturing || m.rate != m.sent_rate) {
            m.sent_capturing = m.capturing;
            m.sent_rate = m.rate;
            PacketProgressBar bar{static_cast<uint8_t>(k), m.capturing, static_cast<int8_t>(m.rate), m.progress};
            server_broadcast(server, protocol_packet(bar));
        }
    }
}

// The winner when the time runs out: more captures, or more territories.
int time_limit_winner(const Server& server) {
    const PacketStateData& s = server.state;
    int a = 0, b = 0;
    if(s.mode == GAME_MODE_CTF) {
        a = s.ctf.scores[0];
        b = s.ctf.scores[1];
    } else {
        for(int k = 0; k < std::min<int>(s.tc.count, TcModeData::max_territories); k++) {
            a += s.tc.territories[k].team == 0;
            b += s.tc.territories[k].team == 1;
        }
    }
    return a > b ? 0 : b > a ? 1 : -1;
}

RotationEntry rotation_entry(const Server& server, int i) {
    const std::vector<RotationEntry>& rotation = server.options.rotation;
    return rotation.empty() ? RotationEntry{server.options.map_path, server.options.seed, {}} : rotation[i];
}

int rotation_size(const Server& server) {
    return std::max<int>(1, static_cast<int>(server.options.rotation.size()));
}

// A fresh round on the map now loaded: new objective positions, and every
// connected player goes through the join sequence again (map start, pieces,
// game state, players in the game), choosing its team anew. Players without
// a connection (bots) spawn on the new map at once.
void restart_round(Server& server) {
    server.grenades.clear();
    server_map_fill_state(server);
    // The new sky at once, while the map loads again; the game state repeats it.
    server_broadcast(server, protocol_packet(PacketFogColor{0, server.state.fog_color}));
    for(ServerPlayer& p : server.players) {
        if(p.state == SlotState::Free || p.state == SlotState::AwaitHandshake)
            continue;
        server_sim(server, p).score = 0;
        if(!p.peer)
            continue;
        p.respawn_at = -1;
        server_reset_body(server, p); // the team and weapon stay until the join chooses again
        if(p.state == SlotState::AwaitCacheReply)
            server.match.stale_load[p.id] = MatchStaleLoad{true, p.connect_time};
        else
            server_send_map_start(server, p);
    }
    for(ServerPlayer& p : server.players)
        if(!p.peer && p.state == SlotState::Playing)
            server_spawn(server, p);
    log_info("round started on map '%s'", server.map.name.c_str());
}

bool is_vxl_name(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".vxl";
}

} // namespace

void server_match_reset(Server& server) {
    ServerMatch& m = server.match;
    const PacketStateData& s = server.state;
    for(int t = 0; t < 2; t++)
        m.intel[t] = MatchIntel{intel_point(s.ctf.intel[t]), false, false, 0};
    for(size_t k = 0; k < m.territories.size(); k++) {
        uint8_t owner = s.tc.territories[k].team;
        m.territories[k] = MatchTerritory{owner, 0, 0, owner, 0};
    }
    m.round_start = -1;
    m.round_over = false;
    m.next_map_at = -1;
    m.winner = -1;
}

void server_match_update(Server& server, double now) {
    ServerMatch& m = server.match;
    double dt = m.clock < 0 ? 0 : std::max(0.0, now - m.clock);
    m.clock = now;
    if(m.round_start < 0)
        m.round_start = now;
    if(m.round_over) {
        if(m.next_map_at < 0)
            m.next_map_at = now + MATCH_ROUND_PAUSE;
        if(now >= m.next_map_at)
            server_match_change_map(server, -1);
        return;
    }
    if(server.state.mode == GAME_MODE_CTF)
        ctf_update(server, now);
    else if(server.state.mode == GAME_MODE_TC)
        tc_update(server, dt);
    if(!m.round_over && server.options.time_limit > 0 && now - m.round_start >= server.options.time_limit) {
        log_info("time limit of %.0f s reached", server.options.time_limit);
        server_match_end_round(server, time_limit_winner(server));
        m.next_map_at = now + MATCH_ROUND_PAUSE;
    }
}

void server_match_release(Server& server, ServerPlayer& player) {
    if(server.state.mode != GAME_MODE_CTF)
        return;
    CtfModeData& ctf = server.state.ctf;
    for(int t = 0; t < 2; t++) {
        if(!carried(server, t) || ctf.intel[t].carrier != player.id)
            continue;
        NetVec3 at = ground_under(server, player);
        ctf.intel_flags = static_cast<uint8_t>(ctf.intel_flags & ~(1u << t));
        ctf.intel[t] = CtfIntel{0, at.x, at.y, at.z};
        server.match.intel[t].dropped = true;
        server.match.intel[t].stamp_due = true; // its clock starts at the next update
        server_broadcast(server, protocol_packet(PacketIntelDrop{player.id, at.x, at.y, at.z}));
        log_info("player #%i dropped the %s intel at (%.1f, %.1f, %.1f)", player.id, team_name(server, t).c_str(), at.x,
                 at.y, at.z);
    }
}

void server_match_send_state(Server& server, ServerPlayer& player) {
    MatchStaleLoad& stale = server.match.stale_load[player.id % MATCH_SLOTS];
    if(stale.due) {
        stale.due = false;
        if(stale.connect_time == player.connect_time) {
            log_info("player #%i: loaded the previous map, announcing the new one", player.id);
            server_send_map_start(server, player);
            return;
        }
    }
    if(server.state.mode != GAME_MODE_TC)
        return;
    const TcModeData& tc = server.state.tc;
    for(int k = 0; k < std::min<int>(tc.count, TcModeData::max_territories); k++) {
        const MatchTerritory& m = server.match.territories[k];
        if(m.capturing == tc.territories[k].team || m.capturing == MATCH_NO_TEAM)
            continue;
        PacketProgressBar bar{static_cast<uint8_t>(k), m.capturing, static_cast<int8_t>(m.rate), m.progress};
        server_send(server, player, protocol_packet(bar));
    }
}

void server_match_end_round(Server& server, int winner) {
    if(server.match.round_over)
        return;
    std::string text = winner == 0 || winner == 1 ? team_name(server, winner) + " Team Wins!" : "Round Draw!";
    server_broadcast(server, protocol_packet(PacketChatMessage{SERVER_SAY_SENDER, CHAT_SYSTEM, text}));
    finish_round(server, winner);
}

bool server_match_change_map(Server& server, int index) {
    int n = rotation_size(server);
    bool loaded = false;
    if(index >= 0) {
        if(index >= n) {
            log_warn("no map %i in the rotation of %i", index, n);
            return false;
        }
        if(!server_map_load_entry(server, rotation_entry(server, index)))
            return false; // logged; play goes on as it was
        server.match.rotation_index = index;
        loaded = true;
    } else {
        for(int k = 1; k <= n && !loaded; k++) {
            int i = (server.match.rotation_index + k) % n;
            loaded = server_map_load_entry(server, rotation_entry(server, i));
            if(loaded)
                server.match.rotation_index = i;
        }
        if(!loaded)
            log_error("no map of the rotation could be loaded: a new round on map '%s'", server.map.name.c_str());
    }
    restart_round(server);
    return loaded;
}

int server_rotation_find(const Server& server, const std::string& name) {
    for(int i = 0; i < rotation_size(server); i++)
        if(server_rotation_entry_name(rotation_entry(server, i)) == name)
            return i;
    return -1;
}

std::vector<std::string> server_rotation_names(const Server& server) {
    std::vector<std::string> names;
    for(int i = 0; i < rotation_size(server); i++)
        names.push_back(server_rotation_entry_name(rotation_entry(server, i)));
    return names;
}

void server_rotation_expand(std::vector<RotationEntry>& rotation) {
    std::vector<RotationEntry> out;
    for(const RotationEntry& entry : rotation) {
        std::error_code error;
        if(entry.path.empty() || !std::filesystem::is_directory(entry.path, error)) {
            out.push_back(entry);
            continue;
        }
        std::vector<std::string> files;
        for(std::filesystem::directory_iterator it(entry.path, error), end; !error && it != end; it.increment(error))
            if(is_vxl_name(it->path()) && it->is_regular_file(error))
                files.push_back(it->path().string());
        if(error)
            log_error("cannot list map folder '%s': %s", entry.path.c_str(), error.message().c_str());
        std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
            return std::filesystem::path(a).filename() < std::filesystem::path(b).filename();
        });
        if(files.empty())
            log_warn("map folder '%s' holds no .vxl maps", entry.path.c_str());
        else
            log_info("map folder '%s': %zu maps", entry.path.c_str(), files.size());
        for(const std::string& f : files)
            out.push_back(RotationEntry{f, 0, entry.fog_color});
    }
    rotation = std::move(out);
}
