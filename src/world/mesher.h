// SPDX-License-Identifier: GPL-3.0-or-later
// Chunk meshers: the plain mesher (one quad per visible voxel face, sunlight and
// optional ambient occlusion), the greedy mesher (equal-coloured faces merged
// into rectangles) and the minimap tile. Pure functions of a map snapshot: they
// run on worker threads and in tests without a window.
//
// Input frame: store coordinates (z down). Output quads: render coordinates
// (x = store x, y = 63 - store z, z = store y), VERTEX_INT, grouped by face
// direction so that the chunk pass can leave out the groups facing away.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "world/mapstore.h"

struct Tesselator;

// The columns a chunk's meshers read, relative to its first column: one column
// beyond each side for face tests and ambient occlusion, and nine rows towards
// store -y for the sunlight steps.
inline constexpr int MESHER_MARGIN_X = 1;
inline constexpr int MESHER_MARGIN_Y_BEFORE = 9;
inline constexpr int MESHER_MARGIN_Y_AFTER = 1;
inline constexpr uint32_t MESHER_COLUMNS_X = 16 + 2 * MESHER_MARGIN_X;
inline constexpr uint32_t MESHER_COLUMNS_Y = 16 + MESHER_MARGIN_Y_BEFORE + MESHER_MARGIN_Y_AFTER;

// Size of map the meshers handle (the client's): 512 x 512 x 64.
bool mesher_map_supported(uint32_t width, uint32_t height, uint32_t depth);

// Copies what the meshers read for chunk (cx, cy): the chunk's colour entries
// and the solid bits of the MESHER_COLUMNS_X x MESHER_COLUMNS_Y columns around
// it, wrapping at the map edges. The caller holds the map's read lock.
void mesher_snapshot(const Map& map, MapSnapshot& snapshot, int32_t cx, int32_t cy);
// The same with the map's open air (world/openair.h; empty: none): faces that
// only air outside it touches are left out of the meshes.
void mesher_snapshot(const Map& map, const std::vector<uint64_t>& open_air, MapSnapshot& snapshot, int32_t cx,
                     int32_t cy);

// Face directions of the quads a mesher appends: the tesselator's face indices
// 0..5 (-x, +x, -y, +y, -z, +z, render frame). Every mesher appends its quads
// grouped by direction in this order, after the quads `t` already held.
inline constexpr int MESH_GROUPS = 6;

struct MeshGroups {
    std::array<uint32_t, MESH_GROUPS> quads{}; // quads per direction, consecutive, in direction order
    // Per direction, the plane an eye must be on the outer side of to see any
    // face of the group (render units, the chunk's own map copy): the largest
    // plane coordinate for - directions (seen from below it), the smallest for
    // + directions (seen from above it). An empty group has INT16_MIN (-) or
    // INT16_MAX (+): no eye sees it.
    std::array<int16_t, MESH_GROUPS> limit{INT16_MIN, INT16_MAX, INT16_MIN, INT16_MAX, INT16_MIN, INT16_MAX};
};

// Plain mesher: appends the chunk's faces to `t` (VERTEX_INT, no normals) and
// returns max_height (1 + the highest render y of a solid voxel, 1 when empty).
// Works on a full snapshot (mapstore_snapshot) as well as on mesher_snapshot's.
// `groups` receives the direction groups of the appended quads (the overloads
// without it group the quads all the same).
int32_t chunk_mesh_plain(const MapSnapshot& snapshot, int32_t cx, int32_t cy, bool ambient_occlusion, Tesselator& t,
                         MeshGroups& groups);
int32_t chunk_mesh_plain(const MapSnapshot& snapshot, int32_t cx, int32_t cy, bool ambient_occlusion, Tesselator& t);

// Greedy mesher: merged rectangles, no sunlight, no ambient occlusion.
int32_t chunk_mesh_greedy(const MapSnapshot& snapshot, int32_t cx, int32_t cy, Tesselator& t, MeshGroups& groups);
int32_t chunk_mesh_greedy(const MapSnapshot& snapshot, int32_t cx, int32_t cy, Tesselator& t);

// Fills groups.limit from the quads of `t` from `first_quad` on, laid out by
// groups.quads (what both meshers do before they return).
void mesher_measure_groups(const Tesselator& t, uint32_t first_quad, MeshGroups& groups);

// Fills the chunk's 16 x 16 RGBA tile (1024 bytes, row-major by store y): each
// column shows its topmost exposed voxel (white on the 64-column grid lines),
// transparent black when it has none.
void chunk_minimap_tile(const MapSnapshot& snapshot, int32_t cx, int32_t cy, uint8_t tile[1024]);
