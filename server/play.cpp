// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server play: the fixed 1/60 s movement steps of every player on the
// server's own map (the shared step the clients run), fall damage from its
// landings, deaths and respawns, restocks at the team's base and grenades on
// the server's clock. Health is the server's alone: clients only hear of it.
#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "server/bots.h"
#include "server/match.h"
#include "server/record.h"
#include "server/server.h"
#include "sim/weapon.h"
#include "sim/worldquery.h"

namespace {

// Base points of a team in the wire frame: its CTF base, or in territory
// control every territory it holds.
std::vector<NetVec3> restock_points(const Server& server, int8_t team) {
    std::vector<NetVec3> out;
    const PacketStateData& s = server.state;
    if(s.mode == GAME_MODE_CTF) {
        // The team is used as an index without a check: restock asks only for living players, and
        // server_spawn gives life only to teams 0 and 1.
        out.push_back(s.ctf.base[team]);
    } else {
        // A neutral territory has team 2 (MATCH_NO_TEAM), so it matches neither side.
        for(int k = 0; k < std::min<int>(s.tc.count, 16); k++)
            if(s.tc.territories[k].team == team)
                out.push_back({s.tc.territories[k].x, s.tc.territories[k].y, s.tc.territories[k].z});
    }
    return out;
}

bool stock_full(const Server& server, const ServerPlayer& p) {
    const Player& body = server_sim(server, p);
    const WeaponInfo& w = weapon_info(body.weapon);
    return p.health >= HEALTH_FULL && p.blocks >= BLOCKS_FULL && p.grenades >= GRENADES_FULL &&
           body.ammo >= w.clip_size && body.ammo_reserve >= w.reserve_at_spawn;
}

// A living player whose feet are near one of its team's base points gets a
// restock once something is missing.
void restock(Server& server, ServerPlayer& p) {
    if(!server_in_play(server, p) || stock_full(server, p))
        return;
    NetVec3 pos = server_wire_pos(server, p);
    for(const NetVec3& b : restock_points(server, server_sim(server, p).team)) {
        float dx = pos.x - b.x, dy = pos.y - b.y;
        float feet = pos.z + 2.25F; // the wire frame's z points down
        if(std::hypot(dx, dy) < SERVER_RESTOCK_RADIUS && std::fabs(feet - b.z) < SERVER_RESTOCK_RADIUS) {
            server_fill_stock(server, p);
            server_send(server, p, protocol_packet(PacketRestock{p.id}));
            server_send_properties(server, p);
            log_info("player #%i restocked at the base", p.id);
            return;
        }
    }
}

void land(Server& server, ServerPlayer& p, const PlayerStepEvents& e) {
    if(e.land == LandSound::NONE || !server_in_play(server, p))
        return;
    int damage = player_fall_damage(e.fall_speed);
    if(damage > 0)
        server_damage(server, p, damage, 0, server_wire_pos(server, p), p, 4);
}

void step_grenades(Server& server, const WorldQuery& world, float now) {
    for(size_t i = 0; i < server.grenades.size();) {
        ServerGrenade& g = server.grenades[i];
        if(grenade_step(g.grenade, world, now).exploded) {
            // Copied first, because after the erase g would refer to the following grenade or to
            // none. The index stays put then, as the next grenade has moved into this place.
            ServerGrenade done = g;
            server.grenades.erase(server.grenades.begin() + static_cast<std::ptrdiff_t>(i));
            server_grenade_explode(server, done.owner, done.grenade.position);
        } else {
            i++;
        }
    }
}

void one_step(Server& server, float now) {
    MapWorld world(server.map.world.map);
    std::array<PlayerStepEvents, PLAYERS_MAX> events{};
    players_physics_step(server.sim, world, now, events);
    for(ServerPlayer& p : server.players) {
        if(p.state == SlotState::Playing)
            land(server, p, events[p.id]);
    }
    step_grenades(server, world, now);
}

} // namespace

float server_sim_time(const Server& server, double now) {
    // Subtracted as doubles before narrowing: at a clock of 1,000,000 s a float moves in steps of
    // 0.0625 s, coarser than a 1/60 s movement step.
    return static_cast<float>(now - server.start_time);
}

WireColor server_block_color(const Server& server, const ServerPlayer& p) {
    const Player& body = server_sim(server, p);
    return WireColor{body.block_color[2], body.block_color[1], body.block_color[0]};
}

void server_set_block_color(Server& server, const ServerPlayer& p, WireColor color) {
    Player& body = server_sim(server, p);
    body.block_color[0] = color.red;
    body.block_color[1] = color.green;
    body.block_color[2] = color.blue;
}

void server_fill_stock(Server& server, ServerPlayer& p) {
    Player& body = server_sim(server, p);
    const WeaponInfo& w = weapon_info(body.weapon);
    p.health = HEALTH_FULL;
    p.blocks = BLOCKS_FULL;
    p.grenades = GRENADES_FULL;
    body.ammo = w.clip_size;
    body.ammo_reserve = w.reserve_at_spawn;
    p.reload_done = 0;
}

void server_send_properties(Server& server, const ServerPlayer& p) {
    const Player& body = server_sim(server, p);
    auto byte = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    PacketPlayerProperties own{0,
                               p.id,
                               byte(p.health),
                               byte(p.blocks),
                               byte(p.grenades),
                               byte(body.ammo),
                               byte(body.ammo_reserve),
                               static_cast<uint32_t>(body.score)};
    PacketPlayerProperties seen = own;
    seen.health = seen.blocks = seen.grenades = 0;
    std::vector<uint8_t> to_self = protocol_packet(own), to_others = protocol_packet(seen);
    for(ServerPlayer& q : server.players)
        if(q.ext_player_properties && (q.state == SlotState::Joining || q.state == SlotState::Playing))
            server_send(server, q, q.id == p.id ? to_self : to_others);
    server_record_broadcast(server, to_others); // what a spectator that announced them gets
}

void server_play_update(Server& server, double now) {
    if(server.sim_clock <= 0 || now - server.sim_clock > SERVER_STEPS_MAX * PLAYER_STEP)
        server.sim_clock = now - PLAYER_STEP; // first call, or a stall: no burst of catch-up steps
    server_bots_update(server, now);
    while(server.sim_clock + PLAYER_STEP <= now) {
        server.sim_clock += PLAYER_STEP;
        one_step(server, server_sim_time(server, server.sim_clock));
    }
    for(ServerPlayer& p : server.players) {
        if(p.state != SlotState::Playing)
            continue;
        const Player& body = server_sim(server, p);
        if(!body.alive && p.respawn_at >= 0 && now >= p.respawn_at && (body.team == 0 || body.team == 1))
            server_spawn(server, p);
        restock(server, p);
    }
    server_match_update(server, now);
}

void server_damage(Server& server, ServerPlayer& victim, int amount, uint8_t damage_type, NetVec3 source,
                   ServerPlayer& killer, uint8_t kill_type) {
    if(!server_in_play(server, victim) || amount <= 0)
        return;
    victim.health = std::max(0, victim.health - amount);
    if(victim.health == 0) {
        server_kill(server, victim, killer, kill_type);
        return;
    }
    PacketSetHP hp{static_cast<uint8_t>(victim.health), damage_type, source.x, source.y, source.z};
    server_send(server, victim, protocol_packet(hp));
}

void server_kill(Server& server, ServerPlayer& victim, ServerPlayer& killer, uint8_t kill_type, double respawn_delay) {
    Player& body = server_sim(server, victim);
    if(respawn_delay < 0)
        respawn_delay = server.options.respawn_time;
    server_match_release(server, victim);
    victim.health = 0;
    body.alive = 0;
    body.input_keys = 0;
    body.input_buttons = 0;
    victim.respawn_at = server_clock() + respawn_delay;
    if(killer.id != victim.id)
        server_sim(server, killer).score++;
    uint8_t seconds = static_cast<uint8_t>(std::lround(respawn_delay));
    server_broadcast(server, protocol_packet(PacketKillAction{victim.id, killer.id, kill_type, seconds}));
    log_info("player #%i killed by #%i (kill type %i)", victim.id, killer.id, kill_type);
}
