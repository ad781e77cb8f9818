// SPDX-License-Identifier: GPL-3.0-or-later
// DebrisBody: the motion of one falling structure cut off from the ground: it
// falls as one rigid, spinning body, bounces and at last breaks into
// particles. Game frame, blocks; velocity in blocks per 1/32 s; rotation in
// degrees. The mesh that draws it belongs to the renderer.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/effectrng.h"
#include "sim/mat4.h"
#include "sim/particle.h"
#include "sim/vec3.h"
#include "sim/worldquery.h"

// Particles one break-up adds at most (two per voxel up to this; larger
// structures send out pieces of an even sample of their voxels).
inline constexpr size_t DEBRIS_BREAKUP_PARTICLES_MAX = 1024;

struct DebrisVoxel {
    int32_t x = 0, y = 0, z = 0; // the game cell where it stood
    uint32_t color = 0;          // game order
};

struct DebrisBody {
    std::vector<DebrisVoxel> voxels;
    Vec3 velocity;
    Vec3 position;     // where the pivot is now
    Vec3 pivot;        // mean of the voxel cells plus 0.5 on each axis
    Vec3 rotation;     // degrees about x and about y; z stays 0
    uint32_t spin = 0; // bit 0: sense of the turn about x, bit 1: about y
};

// A body at rest at its pivot with a random spin.
DebrisBody debris_body_make(std::vector<DebrisVoxel> voxels, EffectRng& rng);
// Translation to the position, then the turns about x and y.
Mat4 debris_model(const DebrisBody& body);

enum class DebrisEvent : uint8_t {
    FALLING,
    BOUNCED, // "wav/bounce.wav" at its position
    BROKE,   // bounced too softly: break it up and remove it
};
// One sub-step of dt seconds.
DebrisEvent debris_update(DebrisBody& body, const WorldQuery& world, float dt);
// The pieces of a broken structure, in its voxels' colours.
void debris_break_up(const DebrisBody& body, ParticleList& particles, EffectRng& rng, float now);
