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
    uint8_t created = 0;     // `mesh` exists
    size_t bytes = 0;        // what the driver holds for `mesh` (its store's capacity), counted in the budget
    uint8_t over_budget = 0; // the last result did not fit the mesh budget: drawn empty
    int32_t x = 0;           // grid column cx (0..31)
    int32_t y = 0;           // grid row cy (0..31)
};

// The grid, row-major by cy then cx: chunk_grid[cy * CHUNK_GRID + cx].
extern std::array<Chunk, CHUNK_COUNT> chunk_grid;

// Bytes the chunk meshes of a map may take in the driver (the client's
// largest share of memory: under llvmpipe the buffers are process memory). A
// result that would pass it is not uploaded and its chunk is drawn empty, with
// one WARN until the meshes fit again; the faces of enclosed air left out, a
// legal map stays below it (dense noise: about 590 MB).
inline constexpr size_t CHUNKGRID_MESH_BUDGET = size_t{768} << 20;
void chunkgrid_set_mesh_budget(size_t bytes); // tests
// Bytes the uploaded chunk meshes hold now.
size_t chunkgrid_mesh_bytes();

// Gives every chunk its grid position and forgets its mesh (start-up, tests).
void chunk_grid_setup();

// Uploads one result into its chunk's MeshBuffer and its tile into
// minimap_texture (skipped while that texture does not exist).
void chunk_grid_upload(ChunkResult& result);

// Main thread, GL context current: uploads the newest waiting result of every
// chunk in the results queue of `chunks`; frees all popped results.
void chunkgrid_apply_results(ChunkSystem& chunks);
