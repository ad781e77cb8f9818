// SPDX-License-Identifier: GPL-3.0-or-later
// Effect drawing: particles (cubes into one shared batch, casings as models),
// tracers, grenades, falling debris and the darkening of damaged blocks, in the
// order the world pass calls them. Reads the simulation's records; never
// shortens a list. Main thread, GL context current; game frame, blocks.
#pragma once

#include <shared_mutex>
#include <span>

#include <cglm/cglm.h>

#include "model/modelset.h"
#include "render/kv6draw.h"
#include "sim/build.h"
#include "sim/debrisbody.h"
#include "sim/grenade.h"
#include "sim/particle.h"
#include "sim/tracer.h"
#include "world/tesselator.h"

struct Map;

// The GL-side state of effect drawing: the shared batch the particle cubes go into.
struct EffectsDrawer {
    Tesselator batch; // VERTEX_FLOAT without normals, made at the first draw

    EffectsDrawer() = default;
    EffectsDrawer(const EffectsDrawer&) = delete;
    EffectsDrawer& operator=(const EffectsDrawer&) = delete;
    ~EffectsDrawer();
};

// What the effect draws take from the frame.
struct EffectsView {
    Kv6Renderer* renderer = nullptr;
    ModelSet* models = nullptr; // nullptr: no casings, tracers or grenades (no models)
    Kv6DrawFrame frame;
    Vec3 camera;                 // eye point
    float render_distance = 128; // particles farther away horizontally are not drawn
    float now = 0;               // seconds of the clock the particles were made with
    const Map* map = nullptr;    // for the grenade's lighting (nullptr: default light)
    std::shared_mutex* lock = nullptr;
};

// Every particle: cubes into the batch (drawn in one call at the end with
// matrix_model as it is), casings as their weapon's model lying down within 0.5 s.
void effectsdraw_particles(EffectsDrawer& drawer, const ParticleList& particles, const EffectsView& view);
// Every tracer as its weapon's tracer model along its flight.
void effectsdraw_tracers(const TracerList& tracers, const EffectsView& view);
// Every grenade, spinning while it moves faster than 0.05 on any axis.
void effectsdraw_grenades(const GrenadeList& grenades, const EffectsView& view);
// The black overlay on the six faces of every damaged block (call with depth
// function equal and blending on, matrix_model identity).
void effectsdraw_block_damage(EffectsDrawer& drawer, const BlockDamageTable& table);
// One falling structure: its faces (prepared around the pivot) at the body's
// position and turns, first into the depth buffer only, then in colour.
// Sets matrix_model; the caller pushes and pops it around the walk.
void effectsdraw_debris(const DebrisBody& body, const Tesselator& faces);
// The build cursor: the 12 edges of every cell, last to first, red or white,
// with depth test and depth writes off (both restored), line width 1.
void effectsdraw_build_cursor(std::span<const CursorCell> cells);
// The face transform of the models: rotate about y by -atan2(z, x), then about
// z by asin(y) of the normalised direction (nothing for a zero direction).
void effectsdraw_face(mat4 m, Vec3 dir);
