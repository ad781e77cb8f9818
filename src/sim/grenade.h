// SPDX-License-Identifier: GPL-3.0-or-later
// Grenades: throwing and exploding in the hand, the fixed 1/60 s flight with
// its bounces (worked in the wire frame), and the explosion's smoke. Positions
// are game frame outside the step; velocity in blocks per 1/32 s.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/effectrng.h"
#include "sim/particle.h"
#include "sim/player.h"
#include "sim/vec3.h"
#include "sim/weapon.h"
#include "sim/worldquery.h"

// Grenades in flight at once; the server cannot grow the list past this.
inline constexpr size_t GRENADE_MAX = 256;
inline constexpr float GRENADE_FUSE = 3.0F; // seconds from the pin to the explosion
inline constexpr uint32_t GRENADE_SMOKE = 0x505050;

struct Grenade {
    float fuse = 0.0F; // seconds from creation to the explosion
    float creation_time = 0.0F;
    Vec3 position;
    Vec3 velocity;
};

struct GrenadeList {
    std::vector<Grenade> items;
};

// Fuse, position and velocity all finite (anything else would never explode
// or would reach float-to-int conversions): a grenade to add.
bool grenade_valid(float fuse, Vec3 position, Vec3 velocity);
// Adds a valid grenade with creation time now; false when refused (invalid or list full).
bool grenade_add(GrenadeList& list, float fuse, Vec3 position, Vec3 velocity, float now);

// Wire cell: x and y wrap once, above the map free, the bottom layer tested one higher.
bool grenade_clip(const WorldQuery& world, int32_t x, int32_t y, int32_t z);

struct GrenadeStepResult {
    bool exploded = false;     // remove it and explode at its position
    bool bounce_sound = false; // "wav/grenadebounce.wav" at its position
};
GrenadeStepResult grenade_step(Grenade& g, const WorldQuery& world, float now);

// The explosion's 64 smoke particles (the bottom layer's colour in water).
// True when it lies in the water layer ("wav/waterexplode.wav", else "wav/explode.wav").
bool grenade_explode(const Grenade& g, const WorldQuery& world, ParticleList& particles, EffectRng& rng, float now);

// Steps every grenade; the exploded ones are removed and exploded; bounce and
// explosion positions are appended for their sounds (`water` marks a water explosion).
struct GrenadeSound {
    Vec3 position;
    bool explosion = false;
    bool water = false;
};
void grenades_step(GrenadeList& list, const WorldQuery& world, ParticleList& particles, EffectRng& rng, float now,
                   std::vector<GrenadeSound>& sounds);

// A grenade the local player throws or lets explode: what goes to the server
// and to the grenade handler (game frame; the wire conversion is the packet's).
struct GrenadeThrow {
    float fuse = 0.0F;
    Vec3 position;
    Vec3 velocity;
};
// Release of the button (the caller checked weapon_grenade_release_allowed).
GrenadeThrow grenade_throw(Player& player, ToolStock& stock, float now);
// In the hand: after 3 s with the button held it explodes where the player
// stands, and the next one 3 s later while the button stays down.
bool grenade_hand_explosion(Player& player, ToolStock& stock, float now, GrenadeThrow& out);
