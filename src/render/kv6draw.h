// SPDX-License-Identifier: GPL-3.0-or-later
// Model drawing: a Kv6Model's GPU geometry (built lazily as lit cubes or as
// points), its draw with the current model matrix and a team colour, the
// point-mode GLSL program, the model light from the sun, and release.
//
// Main thread only, GL context current. The model record is plain data; the
// renderer keeps each model's GPU geometry beside it, keyed by the model's
// address. The geometry is built at a model's first draw in the mode the frame
// asks for; kv6_release (for every model when the settings are applied) makes
// the next draw build it again.
#pragma once

#include <array>
#include <cstdint>
#include <shared_mutex>
#include <unordered_map>

#include "model/kv6.h"
#include "render/meshbuffer.h"

struct Map;

// One model's geometry on the GPU. A draw in the other mode builds it anew;
// whoever changes a model's voxels or frees a model releases it first.
struct Kv6Gpu {
    MeshBuffer mesh;      // voxels with their own colour
    MeshBuffer mesh_team; // team-coloured voxels
    bool points = false;  // built as points (else cubes)
};

// Module state of model drawing: the point-mode shader program and the
// geometry of every model drawn since its last release.
struct Kv6Renderer {
    uint32_t program = 0;        // model_point_shader, created at the first point build
    bool program_failed = false; // compiling failed once: point models draw through fixed function
    int32_t u_size = -1, u_fog = -1, u_camera = -1, u_model = -1, u_dist_factor = -1;
    std::unordered_map<const Kv6Model*, Kv6Gpu> meshes;
};

// What a model draw takes from the frame and the settings.
struct Kv6DrawFrame {
    bool points = false;                          // settings.voxlap_models
    bool greedy = true;                           // settings.greedy_meshing
    bool multisample = false;                     // settings.multisamples != 0
    float dist_factor = 0;                        // 1 / render distance while the world stage draws, else 0
    std::array<float, 3> fog = {0, 0, 0};         // fog colour
    std::array<float, 3> camera = {0, 0, 0};      // camera position (game frame)
    float viewport_height = 600;                  // pixels
    std::array<uint32_t, 2> team_colors = {0, 0}; // 0x00BBGGRR of team 0 and 1
};

// The frame record from today's settings, fog colour, world stage flag and
// window height, with the eye point (game frame) and the two team colours given.
Kv6DrawFrame kv6_draw_frame_current(const float camera_pos[3], const std::array<uint32_t, 2>& team_colors);

// Draws the model with matrix_model (building its geometry first if needed).
// Team index 0 and 1 colour the reserved voxels with that team's colour, any
// other index (-1 included) black. A model with no voxels draws nothing.
void kv6_render(Kv6Renderer& renderer, const Kv6Model& model, int team_index, const Kv6DrawFrame& frame);

// The model's geometry, or null when it has none (never drawn, or released).
const Kv6Gpu* kv6_gpu(const Kv6Renderer& renderer, const Kv6Model& model);

// Light 0's ambient and diffuse colour from the sunlight at game (x, y, z)
// (kv6_light_level; the map's read lock is taken per query when given).
void kv6_set_lighting(const Map& map, std::shared_mutex* lock, int x, int y, int z);

// Deletes the model's two mesh buffers (before the model goes away, or to
// build them again at its next draw).
void kv6_release(Kv6Renderer& renderer, const Kv6Model& model);
// kv6_release for every model: the settings change calls it so that a new
// model mode, greedy setting or display-list choice applies at the next draw.
void kv6_release_all(Kv6Renderer& renderer);
// Deletes every model's geometry and the point program (exit, or a lost context).
void kv6_renderer_destroy(Kv6Renderer& renderer);
