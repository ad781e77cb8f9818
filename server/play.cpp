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
#include "server/server.h"
#include "sim/weapon.h"
#include "sim/worldquery.h"

namespace {

NetVec3 to_net(Vec3 v) {
    return {v.x, v.y, v.z};
}

bool in_play(const ServerPlayer& p) {
    return p.state == SlotState::Playing && p.alive;
}

// Base points of a team in the wire frame: its CTF base, or in territory
// control every territory it holds.
std::vector<NetVec3> restock_points(const Server& server, int8_t team) {
    std::vector<NetVec3> out;
    const PacketStateData& s = server.state;
    if(s.mode == GAME_MODE_CTF) {
        out.push_back(s.ctf.base[team]);
    } else {
        for(int k = 0; k < std::min<int>(s.tc.count, 16); k++)
            if(s.tc.territories[k].team == team)
                out.push_back({s.tc.territories[k].x, s.tc.territories[k].y, s.tc.territories[k].z});
    }
    return out;
}

bool stock_full(const ServerPlayer& p) {
    const WeaponInfo& w = weapon_info(p.weapon);
    return p.health >= HEALTH_FULL && p.blocks >= BLOCKS_FULL && p.grenades >= GRENADES_FULL && p.ammo >= w.clip_size &&
           p.ammo_reserve >= w.reserve_at_spawn;
}

// A living player whose feet are near one of its team's base points gets a
// restock once something is missing.
void restock(Server& server, ServerPlayer& p) {
    if(!in_play(p) || stock_full(p))
        return;
    for(const NetVec3& b : restock_points(server, p.team)) {
        float dx = p.pos.x - b.x, dy = p.pos.y - b.y;
        float feet = p.pos.z + 2.25F; // the wire frame's z points down
        if(std::hypot(dx, dy) < SERVER_RESTOCK_RADIUS && std::fabs(feet - b.z) < SERVER_RESTOCK_RADIUS) {
            server_fill_stock(p);
            server_send(server, p, protocol_packet(PacketRestock{p.id}));
            log_info("player #%i restocked at the base", p.id);
            return;
        }
    }
}

void land(Server& server, ServerPlayer& p, const PlayerStepEvents& e) {
    if(e.land == LandSound::NONE || !in_play(p))
        return;
    int damage = player_fall_damage(e.fall_speed);
    if(damage > 0)
        server_damage(server, p, damage, 0, p.pos, p, 4);
}

void step_grenades(Server& server, const WorldQuery& world, float now) {
    for(size_t i = 0; i < server.grenades.size();) {
        ServerGrenade& g = server.grenades[i];
        if(grenade_step(g.grenade, world, now).exploded) {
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
        if(p.state != SlotState::Playing)
            continue;
        server_sync_wire(server, p);
        server_fair_step(server, p);
        land(server, p, events[p.id]);
    }
    step_grenades(server, world, now);
}

} // namespace

float server_sim_time(const Server& server, double now) {
    return static_cast<float>(now - server.start_time);
}

void server_sync_wire(Server& server, ServerPlayer& p) {
    const Player& s = server.sim.slot[p.id];
    p.pos = to_net(vec3_game_to_wire(s.pos));
    p.orientation = to_net(vec3_game_to_wire_dir(s.orientation));
}

void server_fill_stock(ServerPlayer& p) {
    const WeaponInfo& w = weapon_info(p.weapon);
    p.health = HEALTH_FULL;
    p.blocks = BLOCKS_FULL;
    p.grenades = GRENADES_FULL;
    p.ammo = w.clip_size;
    p.ammo_reserve = w.reserve_at_spawn;
    p.reload_done = 0;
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
        if(!p.alive && p.respawn_at >= 0 && now >= p.respawn_at && (p.team == 0 || p.team == 1))
            server_spawn(server, p);
        restock(server, p);
    }
    server_match_update(server, now);
}

void server_damage(Server& server, ServerPlayer& victim, int amount, uint8_t damage_type, NetVec3 source,
                   ServerPlayer& killer, uint8_t kill_type) {
    if(!in_play(victim) || amount <= 0)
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
    Player& s = server.sim.slot[victim.id];
    if(respawn_delay < 0)
        respawn_delay = server.options.respawn_time;
    server_match_release(server, victim);
    victim.alive = false;
    victim.health = 0;
    victim.keys = 0;
    victim.buttons = 0;
    s.alive = 0;
    s.input_keys = 0;
    s.input_buttons = 0;
    victim.respawn_at = server_clock() + respawn_delay;
    if(killer.id != victim.id) {
        killer.kills++;
        server.sim.slot[killer.id].score++;
    }
    uint8_t seconds = static_cast<uint8_t>(std::lround(respawn_delay));
    server_broadcast(server, protocol_packet(PacketKillAction{victim.id, killer.id, kill_type, seconds}));
    log_info("player #%i killed by #%i (kill type %i)", victim.id, killer.id, kill_type);
}
