// SPDX-License-Identifier: GPL-3.0-or-later
// Hit checks: target, team, reach and line of fire through the map.
#include "sim/hitcheck.h"

#include <array>

#include "sim/hitscan.h"

bool hit_line_clear(const WorldQuery& w, Vec3 from, Vec3 to) {
    const Vec3 d = to - from;
    const float len = vec3_length(d);
    if(!(len > 0.0F))
        return true;
    const Vec3 dir = d * (1.0F / len);
    const auto cell = block_trace(w, from, dir, TraceMode::FIRST_SOLID);
    if(!cell)
        return true;
    const auto dist = ray_cell_distance(cell->cell, from, dir);
    return !dist || *dist >= len;
}

HitCheck weapon_hit_check(const WorldQuery& world, const Players& players, uint8_t shooter, uint8_t target,
                          float range) {
    const Player& s = players.slot[shooter];
    const Player& t = players.slot[target];
    if(!s.connected || !s.alive || s.team < 0)
        return HitCheck::NO_SHOOTER;
    if(shooter == target || !t.connected || !t.alive || t.team < 0)
        return HitCheck::NO_TARGET;
    if(s.team == t.team)
        return HitCheck::SAME_TEAM;
    const Vec3 from = player_view_point(s);
    // Head, torso and legs of the target's pose, from its model anchor.
    const float anchor = (t.input_keys & INPUT_CROUCH) ? 0.8F : 0.85F;
    const std::array<float, 3> heights = {anchor + 0.25F, anchor - 0.5F, anchor - 1.5F};
    bool in_range = false;
    for(float h : heights) {
        const Vec3 to{t.eye.x, t.eye.y + h, t.eye.z};
        const Vec3 d = to - from;
        // A part's centre may lie up to about half a block beyond the surface the ray meets.
        if(!(vec3_length(d) < range + 0.75F))
            continue;
        in_range = true;
        if(hit_line_clear(world, from, to))
            return HitCheck::OK;
    }
    return in_range ? HitCheck::BLOCKED : HitCheck::OUT_OF_RANGE;
}
