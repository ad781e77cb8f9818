// SPDX-License-Identifier: GPL-3.0-or-later
// Model building: turns a Kv6Model's voxels into drawable data without GL:
// shaded cube quads (face factors, optional greedy merge) in model voxel units
// and render axes, one point per voxel with pivot and scale baked in, the team
// colour a model's reserved voxels take, and the sunlight level at a place.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "model/kv6.h"
#include "world/tesselator.h"

struct Map;

// Face factors of the cube geometry by visible-face bit, in build order:
// top, bottom, -y, +y, -x, +x.
struct Kv6FaceRule {
    uint8_t bit;  // visible-face bit
    int box_face; // box face of the tesselator helpers (render axes)
    float factor; // brightness
};
inline constexpr std::array<Kv6FaceRule, 6> KV6_FACE_RULES = {{
    {KV6_FACE_TOP, 3, 1.0F},
    {KV6_FACE_BOTTOM, 2, 0.6F},
    {KV6_FACE_NEG_Y, 4, 0.95F},
    {KV6_FACE_POS_Y, 5, 0.9F},
    {KV6_FACE_NEG_X, 0, 0.85F},
    {KV6_FACE_POS_X, 1, 0.8F},
}};

// Appends the cube faces of every voxel: own-coloured voxels to `own` (white
// when the model is colorized), team-coloured voxels to `team` in white. Both
// tesselators must be VERTEX_INT with normals. With `greedy`, equal faces of
// neighbouring voxels of one colour are merged into rectangles.
void kv6_build_cubes(const Kv6Model& model, bool greedy, Tesselator& own, Tesselator& team);

// One point per voxel: position scale x (x - pivot_x + 0.5, z - pivot_z + 0.5,
// y - pivot_y + 0.5), render-axis normal, and (own voxels, not colorized)
// colour bytes red, green, blue, 255.
struct Kv6Points {
    std::vector<float> positions; // 3 per point
    std::vector<int8_t> normals;  // 3 per point
    std::vector<uint8_t> colors;  // 4 per point, empty when the mesh carries no colours
    uint32_t count() const { return static_cast<uint32_t>(positions.size() / 3); }
};
struct Kv6PointMeshes {
    Kv6Points own;  // carries colours only when the model is not colorized
    Kv6Points team; // normals only
};
Kv6PointMeshes kv6_build_points(const Kv6Model& model);

// Red, green, blue bytes the team-coloured voxels take for a colour index: the
// team's colour word (0x00BBGGRR) times 0.75 per channel, truncated, for
// indices 0 and 1; black for any other index (-1 counts as 2).
std::array<uint8_t, 3> kv6_team_rgb(int index, const std::array<uint32_t, 2>& team_colors);

// Sunlight level at game position (x, y, z), y up: 0.5 when any coordinate is
// negative; otherwise 0.5 x shade / 127, where shade starts at 127 and loses
// 18, 16, ..., 2 for each solid voxel on the diagonal above the place (store
// (x, z - k, 63 - y - k) for k = 1..9 while y + k - 1 < 64). Each solid test
// holds the read side of `lock` when one is given.
float kv6_light_level(const Map& map, std::shared_mutex* lock, int x, int y, int z);

// Index of the voxel at (x, y, z up) in the sorted voxel array, if there is one.
std::optional<size_t> kv6_find_voxel(const Kv6Model& model, uint16_t x, uint16_t y, uint16_t z);
