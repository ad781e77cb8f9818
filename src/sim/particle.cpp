// SPDX-License-Identifier: GPL-3.0-or-later
// Particles: creation, the sub-step with its bounces and damping, removal.
#include "sim/particle.h"

#include <cmath>

namespace {

// Game-frame cell of a point, each coordinate truncated towards zero; points
// too far out to convert count as air.
bool solid_at(const WorldQuery& w, float x, float y, float z) {
    constexpr float LIMIT = 1.0e6F;
    // Written as negated comparisons so that NaN counts as air too, before the casts that would be
    // undefined for it.
    if(!(std::fabs(x) < LIMIT) || !(std::fabs(y) < LIMIT) || !(std::fabs(z) < LIMIT))
        return false;
    return world_solid_game(w, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z));
}

// Direction is drawn before size; changing that order changes the cubes a given generator state
// yields.
Particle cube(EffectRng& rng, uint32_t color, Vec3 pos, float speed, float size_base, float size_range, float now) {
    Particle p;
    p.position = pos;
    p.velocity = effect_direction(rng) * speed;
    p.size = size_base + size_range * effect_unit(rng);
    p.type = PARTICLE_CUBE;
    p.creation_time = now;
    p.color = color;
    return p;
}

} // namespace

// When the list is full the new particle is dropped and the existing ones stay.
bool particle_add(ParticleList& list, const Particle& p) {
    if(list.items.size() >= PARTICLE_MAX)
        return false;
    list.items.push_back(p);
    return true;
}

// Reaches zero 2 s after creation whatever the size, and is negative after that.
float particle_size_now(const Particle& p, float now) {
    return (1.0F - (now - p.creation_time) * 0.5F) * p.size;
}

bool particle_update(Particle& p, const WorldQuery& w, float now, float dt) {
    // A cube of size 0.1 goes after about 1.8 s, one of 0.4 after about 1.95 s. The negated test
    // also removes a NaN size.
    if(!(particle_size_now(p, now) >= 0.01F))
        return false;
    Vec3& x = p.position;
    Vec3& v = p.velocity;
    // Probes half an edge plus this step's fall below the centre; a cube resting on ground gains
    // no downward speed.
    if(!solid_at(w, x.x, x.y - 32.0F * dt * dt - p.size / 2.0F, x.z))
        v.y -= 32.0F * dt;
    float dx = v.x * dt, dy = v.y * dt, dz = v.z * dt;
    bool contact = false;
    // The axes are tested in turn, each from where the accepted moves before it lead. A blocked
    // axis turns back with 0.6 of its speed, -5 becoming 3, and does not move this step.
    if(solid_at(w, x.x + dx, x.y, x.z)) {
        v.x = -0.6F * v.x;
        dx = 0.0F;
        contact = true;
    }
    if(solid_at(w, x.x + dx, x.y + dy, x.z)) {
        v.y = -0.6F * v.y;
        dy = 0.0F;
        contact = true;
    }
    if(solid_at(w, x.x + dx, x.y + dy, x.z + dz)) {
        v.z = -0.6F * v.z;
        dz = 0.0F;
        contact = true;
    }
    if(contact) {
        // Close to 0.1^dt: in contact a particle keeps a tenth of its speed per second.
        const float g = dt * (2.55114F * dt - 2.30093F) + 0.999991F;
        v = v * g;
        // Stops the ever smaller bounces, so that a cube comes to rest.
        for(float* c : {&v.x, &v.y, &v.z}) {
            if(std::fabs(*c) < 0.1F)
                *c = 0.0F;
        }
    } else {
        v = v * (dt * (0.413432F * dt - 0.916185F) + 1.0F); // close to 0.4^dt
    }
    // Uses the moves worked out before damping; the damped velocity takes effect in the next step.
    x = x + Vec3{dx, dy, dz};
    return true;
}

void particles_update(ParticleList& list, const WorldQuery& w, float now, float dt) {
    auto& items = list.items;
    for(size_t i = 0; i < items.size();) {
        if(particle_update(items[i], w, now, dt)) {
            ++i;
            continue;
        }
        // The index stays put because the particle moved here has not been updated yet. The order
        // of the list is not kept.
        items[i] = items.back();
        items.pop_back();
    }
}

void particle_burst(ParticleList& list, EffectRng& rng, uint32_t color, Vec3 pos, float speed, float largest,
                    float now) {
    // A base of 0.1 and a range of largest - 0.1 put the top size at `largest` for a draw of 1.
    for(int i = 0; i < 8; ++i)
        particle_add(list, cube(rng, color, pos, speed, 0.1F, largest - 0.1F, now));
}

void particle_chips(ParticleList& list, EffectRng& rng, uint32_t color, Vec3 pos, float now) {
    for(int i = 0; i < 4; ++i)
        particle_add(list, cube(rng, color, pos, 2.5F, 0.1F, 0.15F, now));
}

Particle particle_casing(const Player& shooter, float now) {
    Particle p;
    // The weapon number serves as the type, which tells a casing from PARTICLE_CUBE.
    p.type = shooter.weapon;
    p.position = shooter.casing_pos;
    p.velocity = shooter.casing_dir * 3.5F;
    p.direction = shooter.orientation;
    p.size = 0.1F;
    p.color = 0x00FFFF;
    p.creation_time = now;
    return p;
}
