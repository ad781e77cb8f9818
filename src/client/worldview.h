// World view: the client's hooks into the frame's world pass — particles,
// tracers and grenades after the chunks, the damaged-block darkening, and after
// the world stage the falling debris — wired from the records they draw.
#pragma once

#include <array>
#include <cstdint>

#include "render/render.h"

struct Effects;
struct EffectsDrawer;
struct Kv6Renderer;
struct ModelSet;
struct World;

// What the hooks draw and with what; every pointer must outlive the frame.
struct WorldViewRecords {
    Effects* effects = nullptr;
    EffectsDrawer* drawer = nullptr;
    Kv6Renderer* renderer = nullptr;
    ModelSet* models = nullptr; // nullptr: casings, tracers and grenades are left out
    const World* world = nullptr;
    const Camera* camera = nullptr;
    float now = 0;                            // seconds of the effects' clock
    std::array<uint32_t, 2> team_colors = {0, 0}; // 0x00BBGGRR
};

// Fills the scene's draw_objects, draw_damage and draw_after_world hooks. The
// damage hook first drops table entries older than 10 s or whose block is gone.
void worldview_hooks(RenderScene& scene, const WorldViewRecords& records);
