// SPDX-License-Identifier: GPL-3.0-or-later
// Particles: blood, block chips, explosion smoke, shell casings and the pieces
// of broken debris; small cubes that fall, bounce, slow down and shrink away.
// Game frame, blocks; particle velocities in blocks per second.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/effectrng.h"
#include "sim/player.h"
#include "sim/vec3.h"
#include "sim/worldquery.h"

inline constexpr uint8_t PARTICLE_CUBE = 255; // types 0..2: the casing of that weapon
// Particles alive at once; more are not added (each costs map tests every sub-step).
inline constexpr size_t PARTICLE_MAX = 4096;
inline constexpr uint32_t PARTICLE_BLOOD = 0x0000FF; // red, game order

struct Particle {
    Vec3 position;
    Vec3 velocity;  // blocks per second
    Vec3 direction; // the shooter's view for a casing; 0 otherwise
    uint8_t type = PARTICLE_CUBE;
    float size = 0.0F; // edge length at creation
    float creation_time = 0.0F;
    uint32_t color = 0; // 0x00BBGGRR
};

struct ParticleList {
    std::vector<Particle> items;
};

// Appends unless the list is full; false when dropped.
bool particle_add(ParticleList& list, const Particle& p);
// One sub-step of dt seconds; false when the particle has shrunk away.
bool particle_update(Particle& p, const WorldQuery& world, float now, float dt);
// Every particle; the removed ones are replaced by the last.
void particles_update(ParticleList& list, const WorldQuery& world, float now, float dt);
// The edge length drawn now: size shrinking by half its creation size per second.
float particle_size_now(const Particle& p, float now);

// 8 cubes flying out at `speed` with sizes 0.1 .. largest (blood: red, 3.5, 0.4;
// a block destroyed by the server: its colour, 2.5, 0.25).
void particle_burst(ParticleList& list, EffectRng& rng, uint32_t color, Vec3 pos, float speed, float largest,
                    float now);
// 4 chips of a hit block at its centre.
void particle_chips(ParticleList& list, EffectRng& rng, uint32_t color, Vec3 pos, float now);
// The shell casing a player's shot ejects.
Particle particle_casing(const Player& shooter, float now);
