// SPDX-License-Identifier: GPL-3.0-or-later
// Chunk grid on the GL side: the uploaded chunk meshes and the upload of the
// workers' results and minimap tiles.
#include "render/chunkgrid.h"

#include <GL/glew.h>

#include <algorithm>
#include <vector>

#include "base/heap.h"
#include "base/log.h"
#include "render/tesselator_draw.h"
#include "render/texture.h"

std::array<Chunk, CHUNK_COUNT> chunk_grid;

namespace {

// Mesh bytes of uploaded (and freed) results since the heap last gave its free
// pages back, and how many make it worth doing again: a played map's whole
// grid is about 30 MB, a dense map's over 600 MB.
size_t freed_since_give_back = 0;
constexpr size_t GIVE_BACK_BYTES = size_t{8} << 20;

size_t mesh_budget = CHUNKGRID_MESH_BUDGET;
size_t mesh_bytes = 0;      // the sum of every chunk's `bytes`
uint32_t chunks_over = 0;   // chunks drawn empty for the budget
bool budget_warned = false; // since the meshes last fitted

// Driver bytes of a chunk mesh's store: int16 positions and RGBA colours.
size_t store_bytes(const MeshBuffer& mesh) {
    return static_cast<size_t>(std::max(mesh.vbo_capacity, mesh.vertex_count)) * (3 * sizeof(int16_t) + 4);
}

void count_chunk(Chunk& chunk) {
    mesh_bytes -= chunk.bytes;
    chunk.bytes = chunk.created ? store_bytes(chunk.mesh) : 0;
    mesh_bytes += chunk.bytes;
}

} // namespace

void chunkgrid_set_mesh_budget(size_t bytes) {
    mesh_budget = bytes;
}

size_t chunkgrid_mesh_bytes() {
    return mesh_bytes;
}

void chunk_grid_setup() {
    for(int32_t cy = 0; cy < CHUNK_GRID; cy++) {
        for(int32_t cx = 0; cx < CHUNK_GRID; cx++) {
            Chunk& c = chunk_grid[static_cast<size_t>(cy * CHUNK_GRID + cx)];
            c.x = cx;
            c.y = cy;
            c.created = 0;
            c.max_height = 1;
            c.group_limit = MeshGroups{}.limit;
            c.bytes = 0;
            c.over_budget = 0;
        }
    }
    mesh_bytes = 0;
    chunks_over = 0;
    budget_warned = false;
}

void chunk_grid_upload(ChunkResult& r) {
    Chunk& chunk = chunk_grid[static_cast<size_t>(r.cy * CHUNK_GRID + r.cx)];
    if(!chunk.created) {
        meshbuffer_create(chunk.mesh, false, true);
        chunk.created = 1;
    }
    // What the chunk would hold with this result, against what the others hold.
    const size_t wanted = static_cast<size_t>(r.tesselator.quad_count) * 4 * (3 * sizeof(int16_t) + 4);
    const size_t others = mesh_bytes - chunk.bytes;
    // A store only grows: the chunk keeps the larger of its old one and this.
    const bool fits = wanted == 0 || others + std::max(wanted, chunk.bytes) <= mesh_budget;
    if(!fits) {
        // Drawn empty: the store goes back to the driver.
        meshbuffer_destroy(chunk.mesh);
        meshbuffer_create(chunk.mesh, false, true);
        chunk.max_height = 1;
        chunk.group_limit = MeshGroups{}.limit;
        count_chunk(chunk);
        chunks_over += !chunk.over_budget;
        chunk.over_budget = 1;
        if(!budget_warned) {
            log_warn("the map's meshes exceed the budget of %.1f MB: chunks past it are drawn empty",
                     static_cast<double>(mesh_budget) / (1 << 20));
            budget_warned = true;
        }
        return;
    }
    if(chunk.over_budget) {
        chunk.over_budget = 0;
        chunks_over--;
    }
    if(chunks_over == 0 && budget_warned && others + wanted <= mesh_budget / 10 * 9) {
        log_info("the map's meshes fit the budget again (%.1f MB)", static_cast<double>(others + wanted) / (1 << 20));
        budget_warned = false;
    }
    chunk.max_height = r.max_height;
    tesselator_upload(r.tesselator, chunk.mesh);
    count_chunk(chunk);
    std::array<uint32_t, MESH_GROUPS> vertices;
    for(int d = 0; d < MESH_GROUPS; d++)
        vertices[static_cast<size_t>(d)] = r.groups.quads[static_cast<size_t>(d)] * 4;
    meshbuffer_set_groups(chunk.mesh, vertices);
    chunk.group_limit = r.groups.limit;
    if(minimap_texture.texture_id && r.minimap) {
        glBindTexture(GL_TEXTURE_2D, minimap_texture.texture_id);
        glTexSubImage2D(GL_TEXTURE_2D, 0, chunk.x * CHUNK_SIZE, chunk.y * CHUNK_SIZE, CHUNK_SIZE, CHUNK_SIZE, GL_RGBA,
                        GL_UNSIGNED_BYTE, r.minimap);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void chunkgrid_apply_results(ChunkSystem& chunks) {
    const uint32_t n = channel_count(chunks.results);
    if(n == 0)
        return;
    std::vector<ChunkResult> popped(n);
    size_t bytes = 0;
    for(uint32_t i = 0; i < n; i++) {
        channel_pop(chunks.results, popped[i]);
        bytes += chunk_result_bytes(popped[i]);
    }
    chunk_apply_batch(
        popped.data(), n, [](ChunkResult& r, void*) { chunk_grid_upload(r); }, nullptr);
    // The meshes now live in their buffers and their copies are freed: once
    // enough went, the space they took goes back to the system.
    freed_since_give_back += bytes;
    if(freed_since_give_back >= GIVE_BACK_BYTES && channel_count(chunks.results) == 0) {
        heap_give_back();
        freed_since_give_back = 0;
    }
}
