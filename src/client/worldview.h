// SPDX-License-Identifier: GPL-3.0-or-later
// World view: the client's hooks into the frame's world pass — particles,
// tracers and grenades after the chunks, the damaged-block darkening, and after
// the world stage the falling debris — wired from the records they draw.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/build.h"

#include "render/render.h"

struct Effects;
struct EffectsDrawer;
struct Kv6Renderer;
struct Players;
struct ToolUse;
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
    float now = 0;                                // seconds of the effects' clock
    std::array<uint32_t, 2> team_colors = {0, 0}; // 0x00BBGGRR
    // The build cursor of the local player (nullptr: none drawn).
    const ToolUse* tools = nullptr;
    const Players* players = nullptr;
    int32_t blocks = 0;        // blocks in hand: cursor cells beyond are red
    bool first_person = false; // the camera is the local player's
    // After the build cursor, before the falling debris: every player.
    std::function<void()> draw_players = {};
};

// The cells of the local player's build cursor: shown with the block tool,
// not sprinting, for a valid target (height 2 or more, within reach); the
// whole line while dragging with the secondary button held.
std::vector<CursorCell> worldview_cursor_cells(const WorldViewRecords& records);

// Fills the scene's draw_objects, draw_damage and draw_after_world hooks, which
// only draw: the after-world hook draws the build cursor, the players and the
// falling debris.
void worldview_hooks(RenderScene& scene, const WorldViewRecords& records);
