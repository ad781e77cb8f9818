// SPDX-License-Identifier: GPL-3.0-or-later
// Tracers: the visible bullets of every shot, flying along the shot's path and
// stopping where it hit. Game frame, blocks; velocity in blocks per 1/32 s.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/hitscan.h"
#include "sim/player.h"
#include "sim/vec3.h"
#include "sim/worldquery.h"

// Tracers in flight at once; further shots make none until some land.
inline constexpr size_t TRACER_MAX = 512;
inline constexpr float TRACER_LIFETIME = 0.5F;

struct Tracer {
    HitResult hit; // what the shot's ray hits, found once at creation
    Vec3 start;    // origin + velocity * 0.25
    Vec3 position; // now
    Vec3 velocity;
    int32_t weapon = 0; // chooses the drawn model
    float creation_time = 0.0F;
};

struct TracerList {
    std::vector<Tracer> items;
};

// A tracer from the muzzle with the shot's velocity; its hit is traced with no
// shooter over the world and players.
Tracer tracer_make(const WorldQuery& world, const Players& players, int32_t weapon, Vec3 origin, Vec3 velocity,
                   float now);
bool tracer_add(TracerList& list, const Tracer& t);

enum class TracerEvent : uint8_t { FLYING, REMOVED, IMPACT }; // IMPACT: removed with "wav/impact.wav"
TracerEvent tracer_update(Tracer& t, float now, float dt);
// Every tracer; the positions of the impacts (for their sound) are appended to `impacts`.
void tracers_update(TracerList& list, float now, float dt, std::vector<Vec3>& impacts);
