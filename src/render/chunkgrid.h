// SPDX-License-Identifier: GPL-3.0-or-later
// Chunk grid on the GL side: the 32 x 32 uploaded chunk meshes the world is
// drawn as, and the main-thread upload of the workers' results into them and
// into the minimap texture. The bookkeeping (update set, jobs, workers) is
// world/chunk.h.
#pragma once

#include <array>
#include <cstdint>

#include "render/meshbuffer.h"
#include "world/chunk.h"

struct Chunk {
    MeshBuffer mesh;        // uploaded geometry: no normals, with colours
    int32_t max_height = 1; // 1 + highest render y of a solid voxel (1 when empty)
    // Per face direction of `mesh` (MeshGroups::limit of its last upload): the
    // plane an eye must pass to see any face of that group. Empty: sees none.
    std::array<int16_t, MESH_GROUPS> group_limit = MeshGroups{}.limit;
    uint8_t created = 0; // `mesh` exists
    int32_t x = 0;       // grid column cx (0..31)
    int32_t y = 0;       // grid row cy (0..31)
};

// The grid, row-major by cy then cx: chunk_grid[cy * CHUNK_GRID + cx].
extern std::array<Chunk, CHUNK_COUNT> chunk_grid;

// Gives every chunk its grid position and forgets its mesh (start-up, tests).
void chunk_grid_setup();

// Uploads one result into its chunk's MeshBuffer and its tile into
// minimap_texture (skipped while that texture does not exist).
void chunk_grid_upload(ChunkResult& result);

// Main thread, GL context current: uploads the newest waiting result of every
// chunk in the results queue of `chunks`; frees all popped results.
void chunkgrid_apply_results(ChunkSystem& chunks);
