// SPDX-License-Identifier: GPL-3.0-or-later
// Grenades: flight, bounces, explosion, throwing.
#include "sim/grenade.h"

#include <algorithm>
#include <cmath>

namespace {

// Advances grenades in fixed steps, bounces them off solid cells and turns expired ones into smoke
// and sound records. grenades_step drives the list: grenade_step moves one grenade or reports that
// its fuse has run out, and grenade_explode then adds the smoke. Collision works on wire cells,
// where z grows downward, so positions and velocities are converted on the way in and out.
// Throwing and the explosion in the hand only fill a GrenadeThrow and update the player and his
// stock.
constexpr float STEP_MOVE = 0.53333336F; // 32 / 60

// The clamp keeps the conversion to an integer in range, and floor puts -0.3 in cell -1, where a
// plain cast would give 0.
int32_t cell_of(float v) {
    return static_cast<int32_t>(std::floor(std::clamp(v, -1.0e6F, 1.0e6F)));
}

int32_t wrap_once(int32_t v) {
    if(v < 0)
        return v + 512;
    if(v >= 512)
        return v - 512;
    return v;
}

struct WireCell {
    int32_t x, y, z;
};

// Which velocity component the bounce negates (0 x, 1 y, 2 z, -1 none).
int bounce_axis(const WorldQuery& w, WireCell o, WireCell n) {
    if(n.z != o.z) {
        if(n.x == o.x && n.y == o.y)
            return 2;
        if(!grenade_clip(w, n.x, n.y, o.z))
            return 2;
        if(n.x != o.x && !grenade_clip(w, o.x, n.y, n.z))
            return 0;
        if(n.y != o.y && !grenade_clip(w, n.x, o.y, n.z))
            return 1;
        return -1;
    }
    if(n.x == o.x)
        return n.y != o.y ? 1 : -1;
    if(n.y == o.y)
        return 0;
    if(!grenade_clip(w, o.x, n.y, n.z))
        return 0;
    if(!grenade_clip(w, n.x, o.y, n.z))
        return 1;
    return -1;
}

} // namespace

bool grenade_valid(float fuse, Vec3 position, Vec3 velocity) {
    return std::isfinite(fuse) && vec3_finite(position) && vec3_finite(velocity);
}

bool grenade_add(GrenadeList& list, float fuse, Vec3 position, Vec3 velocity, float now) {
    if(!grenade_valid(fuse, position, velocity) || list.items.size() >= GRENADE_MAX)
        return false;
    list.items.push_back({fuse, now, position, velocity});
    return true;
}

// z below 0 lies above the map and above 63 beneath it, so both are answered before the world is
// asked.
bool grenade_clip(const WorldQuery& w, int32_t x, int32_t y, int32_t z) {
    x = wrap_once(x);
    y = wrap_once(y);
    if(z < 0)
        return false;
    if(z == 63)
        z = 62;
    if(z > 63)
        return true;
    return w.solid(x, y, z);
}

GrenadeStepResult grenade_step(Grenade& g, const WorldQuery& w, float now) {
    GrenadeStepResult r;
    // Tested before the movement, so the explosion happens where the last step left the grenade.
    if(now - g.creation_time > g.fuse) {
        r.exploded = true;
        return r;
    }
    const Vec3 p = vec3_game_to_wire(g.position);
    Vec3 v = vec3_game_to_wire_dir(g.velocity);
    // Gravity is added because wire z points down.
    v.z += 1.0F / 60.0F;
    const Vec3 n = p + v * STEP_MOVE;
    const WireCell oc{cell_of(p.x), cell_of(p.y), cell_of(p.z)};
    const WireCell nc{cell_of(n.x), cell_of(n.y), cell_of(n.z)};
    if(!grenade_clip(w, nc.x, nc.y, nc.z)) {
        g.position = vec3_wire_to_game(n);
        g.velocity = vec3_wire_to_game_dir(v);
        return r;
    }
    // Judged before damping. A grenade lying on the ground gains only 1/60 per step and so stays
    // silent.
    const bool loud = std::fabs(v.x) > 0.1F || std::fabs(v.y) > 0.1F || std::fabs(v.z) > 0.1F;
    switch(bounce_axis(w, oc, nc)) {
    case 0: v.x = -v.x; break;
    case 1: v.y = -v.y; break;
    case 2: v.z = -v.z; break;
    default: break;
    }
    // A blocked step leaves the grenade where it was; only the velocity changes. A downward 0.5
    // comes back as 0.18 upward.
    g.position = vec3_wire_to_game(p);
    g.velocity = vec3_wire_to_game_dir(v * 0.36F);
    r.bounce_sound = loud;
    return r;
}

bool grenade_explode(const Grenade& g, const WorldQuery& w, ParticleList& particles, EffectRng& rng, float now) {
    const bool water = g.position.y < 1.0F;
    uint32_t color = GRENADE_SMOKE;
    if(water) {
        const auto tx = static_cast<int32_t>(std::clamp(g.position.x, -1.0e6F, 1.0e6F));
        const auto tz = static_cast<int32_t>(std::clamp(g.position.z, -1.0e6F, 1.0e6F));
        color = world_color_game(w, tx, 0, tz);
    }
    const Vec3 at{g.position.x, g.position.y + 1.5F, g.position.z};
    // A refused particle does not end the loop, so the generator advances by the same 256 draws
    // however full the list is.
    for(int i = 0; i < 64; ++i) {
        Particle p;
        p.position = at;
        const Vec3 d = effect_direction(rng);
        p.velocity = {20.0F * d.x, 30.0F * d.y, 20.0F * d.z};
        p.size = 0.1F + 0.4F * effect_unit(rng);
        p.type = PARTICLE_CUBE;
        p.creation_time = now;
        p.color = color;
        particle_add(particles, p);
    }
    return water;
}

void grenades_step(GrenadeList& list, const WorldQuery& w, ParticleList& particles, EffectRng& rng, float now,
                   std::vector<GrenadeSound>& sounds) {
    auto& items = list.items;
    for(size_t i = 0; i < items.size();) {
        const GrenadeStepResult r = grenade_step(items[i], w, now);
        if(r.bounce_sound)
            sounds.push_back({items[i].position, false, false});
        if(!r.exploded) {
            ++i;
            continue;
        }
        const bool water = grenade_explode(items[i], w, particles, rng, now);
        sounds.push_back({items[i].position, true, water});
        // The last grenade takes the freed slot and i stays, so that one is still stepped in this
        // pass. The sound is recorded first because the slot is overwritten; list order is not
        // preserved.
        items[i] = items.back();
        items.pop_back();
    }
}

GrenadeThrow grenade_throw(Player& p, ToolStock& stock, float now) {
    GrenadeThrow t;
    // The stock stops at 0: 3 becomes 2, and both 1 and 0 give 0.
    stock.grenades = std::max(stock.grenades, 1) - 1;
    // Time spent holding the button counts against the fuse: after 1.2 s, 1.8 s remain. With
    // nothing left the velocity stays zero and the grenade goes off at the player's position.
    t.fuse = GRENADE_FUSE - (now - p.primary_press_time);
    t.position = p.pos;
    if(t.fuse <= 0.0F)
        t.fuse = 0.0F;
    else
        t.velocity = p.orientation + p.velocity;
    p.last_use_time = now;
    return t;
}

bool grenade_hand_explosion(Player& p, ToolStock& stock, float now, GrenadeThrow& out) {
    if(p.held_tool != TOOL_GRENADE || !(p.input_buttons & BUTTON_PRIMARY) ||
       !(now - p.primary_press_time > GRENADE_FUSE))
        return false;
    stock.grenades = std::max(stock.grenades, 1) - 1;
    out = GrenadeThrow{0.0F, p.pos, {}};
    // Restarting the press time begins the next 3 s; without it the condition would hold again on
    // the following call.
    p.primary_press_time = now;
    return true;
}
