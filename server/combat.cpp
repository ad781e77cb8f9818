// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server combat: the damage table, the checks a claimed hit must pass
// (shooter and tool, shot rate and clip, target, team, reach and line of fire
// on the server's map), grenade explosions with their block removal, and block
// removal with the collapse check of what it cut off.
#include <algorithm>
#include <array>
#include <cmath>

#include "base/log.h"
#include "server/server.h"
#include "sim/build.h"
#include "sim/hitcheck.h"
#include "sim/hitscan.h"
#include "sim/weapon.h"
#include "world/collapse.h"

namespace {

// Damage per hit by weapon (rifle, SMG, shotgun pellet) and body part
// (torso, head, arms, legs). The rifle kills with two body hits or one to the
// head; the SMG needs four body hits; a shotgun blast at close range kills
// with four of its eight pellets on the body.
constexpr std::array<std::array<int, 4>, 3> HIT_DAMAGE = {{
    {60, 100, 35, 35},
    {29, 75, 18, 18},
    {27, 37, 16, 16},
}};
constexpr int SPADE_HIT_DAMAGE = 50;        // two strikes kill
constexpr float SPADE_SWING_DELAY = 0.2F;   // seconds between quick swings
constexpr float GRENADE_RADIUS = 7.0F;      // blocks: no damage from here out
constexpr float GRENADE_FULL_RADIUS = 2.0F; // blocks: full damage within
constexpr int GRENADE_DAMAGE = 100;

const char* hit_check_text(HitCheck c) {
    switch(c) {
    case HitCheck::OK: return "ok";
    case HitCheck::NO_SHOOTER: return "shooter not in play";
    case HitCheck::NO_TARGET: return "no living target";
    case HitCheck::SAME_TEAM: return "same team";
    case HitCheck::OUT_OF_RANGE: return "out of reach";
    case HitCheck::BLOCKED: return "no line of fire";
    }
    return "?";
}

void refuse(ServerPlayer& p, const PacketHit& hit, const char* why) {
    if(server_log_allowed(p, LogKind::Refusal))
        log_info("player #%i: hit on #%i (type %i) refused: %s", p.id, hit.player_id, hit.hit_type, why);
}

// A leaky bucket: shots come at most one per `delay` in the long run, each
// up to SERVER_SHOT_SLACK early to absorb the network's jitter.
bool shot_allowed(ServerPlayer& p, double now, double delay) {
    double start = std::max(p.shot_ready, now - SERVER_SHOT_SLACK);
    if(start > now)
        return false;
    p.shot_ready = start + delay;
    return true;
}

// Is this gun hit part of a shot already counted (a shotgun's further
// pellets), or a new shot that the rate and the clip allow?
const char* count_gun_shot(Server& server, ServerPlayer& p, double now) {
    Player& body = server_sim(server, p);
    const WeaponInfo& w = weapon_info(body.weapon);
    bool same_shot = p.shot_time >= 0 && now - p.shot_time < w.delay * 0.5 && p.shot_pellets < w.pellets;
    if(same_shot) {
        p.shot_pellets++;
        return nullptr;
    }
    if(now < p.reload_done)
        return "reloading";
    if(body.ammo <= 0)
        return "clip empty";
    if(!shot_allowed(p, now, w.delay))
        return "faster than the weapon fires";
    body.ammo--;
    p.shot_time = now;
    p.shot_pellets = 1;
    return nullptr;
}

uint8_t kill_type_of(uint8_t hit_type) {
    return hit_type == HIT_MELEE ? 2 : hit_type == HIT_HEAD ? 1 : 0;
}

} // namespace

int server_hit_damage(uint8_t weapon, uint8_t part) {
    if(part == HIT_MELEE)
        return SPADE_HIT_DAMAGE;
    if(weapon > 2 || part > 3)
        return 0;
    return HIT_DAMAGE[weapon][part];
}

void server_hit(Server& server, ServerPlayer& p, const PacketHit& hit) {
    if(!server_in_play(server, p))
        return refuse(p, hit, "shooter not in play");
    if(hit.hit_type > HIT_MELEE)
        return refuse(p, hit, "unknown hit type");
    if(hit.player_id >= SERVER_MAX_PLAYERS)
        return refuse(p, hit, "no such player");
    double now = server_clock();
    bool melee = hit.hit_type == HIT_MELEE;
    const Player& body = server_sim(server, p);
    if(melee ? body.held_tool != TOOL_SPADE : body.held_tool != TOOL_GUN)
        return refuse(p, hit, "wrong tool in hand");
    MapWorld world(server.map.world.map);
    HitCheck check = weapon_hit_check(world, server.sim, p.id, hit.player_id, melee ? SPADE_RANGE : WEAPON_RANGE);
    if(check != HitCheck::OK)
        return refuse(p, hit, hit_check_text(check));
    if(melee) {
        if(!shot_allowed(p, now, SPADE_SWING_DELAY))
            return refuse(p, hit, "faster than the spade swings");
    } else if(const char* why = count_gun_shot(server, p, now)) {
        return refuse(p, hit, why);
    }
    ServerPlayer& target = server.players[hit.player_id];
    server_damage(server, target, server_hit_damage(body.weapon, hit.hit_type), 1, server_wire_pos(server, p), p,
                  kill_type_of(hit.hit_type));
}

int server_grenade_damage(float d) {
    if(!(d < GRENADE_RADIUS))
        return 0;
    if(d <= GRENADE_FULL_RADIUS)
        return GRENADE_DAMAGE;
    float k = 1.0F - (d - GRENADE_FULL_RADIUS) / (GRENADE_RADIUS - GRENADE_FULL_RADIUS);
    return static_cast<int>(std::lround(GRENADE_DAMAGE * k * k));
}

bool server_remove_block(Server& server, int32_t x, int32_t y, int32_t z) {
    World& w = server.map.world;
    if(!block_editable(x, y, z) || !mapstore_is_solid(w.map, x, y, z))
        return false;
    mapstore_remove(w.map, x, y, z);
    server.map.dirty = true;
    // The neighbours' structures: any of them now floating goes (game frame).
    int32_t gx = x, gy = store_z_to_game_y(z), gz = y;
    constexpr int32_t steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, 1, 0}};
    for(const auto& s : steps) {
        CollapseRequest r{gx + s[0], gy + s[1], gz + s[2]};
        if(r.x < 0 || r.x >= MAP_WIDTH || r.z < 0 || r.z >= MAP_LENGTH || r.y < 0 || r.y >= MAP_DEPTH)
            continue;
        Debris debris;
        if(collapse_check(w, r, debris)) {
            log_info("a floating structure of %u blocks fell", debris.voxel_count);
            collapse_debris_release(debris);
        }
    }
    return true;
}

void server_grenade_explode(Server& server, uint8_t owner, Vec3 at) {
    if(!vec3_finite(at))
        return;
    Vec3 wire = vec3_game_to_wire(at);
    auto cx = static_cast<int32_t>(std::floor(std::clamp(wire.x, -2.0F, 514.0F)));
    auto cy = static_cast<int32_t>(std::floor(std::clamp(wire.y, -2.0F, 514.0F)));
    auto cz = static_cast<int32_t>(std::floor(std::clamp(wire.z, -2.0F, 66.0F)));
    // The cube whose game height is above 1, as every client removes it.
    for(int32_t x = cx - 1; x <= cx + 1; x++)
        for(int32_t y = cy - 1; y <= cy + 1; y++)
            for(int32_t z = cz - 1; z <= cz + 1; z++)
                if(store_z_to_game_y(z) > 1)
                    server_remove_block(server, x, y, z);
    server_map_edit(server, protocol_packet(PacketBlockAction{owner, BLOCK_ACTION_GRENADE, cx, cy, cz}));
    MapWorld world(server.map.world.map);
    ServerPlayer& thrower = server.players[owner];
    bool thrower_here = thrower.state == SlotState::Playing;
    for(ServerPlayer& v : server.players) {
        if(!server_in_play(server, v))
            continue;
        // Teammates are spared; the thrower is not.
        if(v.id != owner && thrower_here && server_sim(server, v).team == server_sim(server, thrower).team)
            continue;
        // Distance to the middle of the body; walls shelter unless the head,
        // the middle or the legs can be seen from just above the blast.
        Vec3 body = server_sim(server, v).eye;
        Vec3 centre{body.x, body.y - 0.9F, body.z};
        int damage = server_grenade_damage(vec3_length(centre - at));
        Vec3 from{at.x, at.y + 0.3F, at.z};
        bool seen = false;
        for(float h : {0.0F, -0.9F, -1.8F})
            seen = seen || hit_line_clear(world, from, {body.x, body.y + h, body.z});
        // A thrower who has left scores nothing: the kill is the victim's own.
        if(damage > 0 && seen)
            server_damage(server, v, damage, 1, {wire.x, wire.y, wire.z}, thrower_here ? thrower : v, 3);
    }
}
