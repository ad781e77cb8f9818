// SPDX-License-Identifier: GPL-3.0-or-later
// Effects: the client's record of everything that flies and falls — grenades,
// tracers, particles, falling debris bodies — and the block-damage table, with
// their steps in the fixed 1/60 s step and in the variable sub-steps. The steps
// report the sounds they cause as a list; effects_play_sounds plays it.
// Game frame (x, y up, z), blocks; times are seconds of the window clock.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/build.h"
#include "sim/debrisbody.h"
#include "sim/effectrng.h"
#include "sim/grenade.h"
#include "sim/particle.h"
#include "sim/tracer.h"
#include "sound/sound.h"
#include "world/tesselator.h"

struct Debris;
struct World;

// Falling structures at once; further ones are broken up at once instead.
inline constexpr size_t EFFECTS_DEBRIS_MAX = 64;

// One falling structure: its motion and the outer faces the collapse worker
// prepared around its pivot (VERTEX_FLOAT, drawn from client memory). Owns the
// face arrays; move-only.
struct FallingDebris {
    DebrisBody body;
    Tesselator faces;

    FallingDebris() = default;
    FallingDebris(FallingDebris&& other) noexcept;
    FallingDebris& operator=(FallingDebris&& other) noexcept;
    FallingDebris(const FallingDebris&) = delete;
    FallingDebris& operator=(const FallingDebris&) = delete;
    ~FallingDebris();
};

struct Effects {
    GrenadeList grenades;
    TracerList tracers;
    ParticleList particles;
    std::vector<FallingDebris> debris; // at most EFFECTS_DEBRIS_MAX
    BlockDamageTable damage;
    EffectRng rng;
};

// A sound an effect step asks for, at a game-frame position.
struct EffectSound {
    SoundId sound = SoundId::IMPACT;
    Vec3 position;
};
using EffectSounds = std::vector<EffectSound>;

// Adds a grenade (game frame; velocity in blocks per 1/32 s) created now. A
// non-finite fuse, position or velocity, or a full list, is refused with a WARN
// line; returns false then. The grenade handler calls this for the server's grenades.
bool effects_add_grenade(Effects& fx, float fuse, Vec3 position, Vec3 velocity, float now);

// The fixed 1/60 s step: every grenade (bounces and explosions with their sounds).
void effects_fixed_step(Effects& fx, const WorldQuery& world, float now, EffectSounds& sounds);

// One sub-step of dt seconds: tracers, particles and falling debris. Debris that
// settles breaks up into a capped number of particles.
void effects_sub_step(Effects& fx, const WorldQuery& world, float now, float dt, EffectSounds& sounds);

// Takes one structure of the collapse check as a falling body (its voxels are
// copied, the record is released in every case) and asks for the debris sound.
// Beyond EFFECTS_DEBRIS_MAX bodies it breaks up where it stood.
void effects_add_debris(Effects& fx, Debris& fallen, float now, EffectSounds& sounds);

// Every structure the collapse worker has finished so far (the count is read
// once, then that many are popped).
void effects_take_collapse_results(Effects& fx, float now, EffectSounds& sounds);

// Removes one block the server destroyed from the local map (game cell; cells
// outside the map are ignored; the caller applies its action's height rule:
// destroy one above height 0, destroy three and grenades above height 1): the block leaves the damage table, its solid
// neighbours are queued for the collapse check, and with `burst` a solid block
// bursts into 8 particles of its colour (speed 2.5, largest 0.25). Returns
// whether the cell was solid.
bool effects_remove_block(Effects& fx, World& world, Cell cell, float now, bool burst);

// A grenade's removal: every cell of the 3 x 3 x 3 cube around `centre` above
// height 1, without particles (the explosion makes its own smoke).
void effects_remove_grenade_cube(Effects& fx, World& world, Cell centre, float now);

// Plays the listed sounds at their positions (nothing without a device).
void effects_play_sounds(SoundSystem& sound, const EffectSounds& sounds);

// Forgets every effect (a new map or a disconnect).
void effects_clear(Effects& fx);
