// SPDX-License-Identifier: GPL-3.0-or-later
// Chunk grid on the GL side: the uploaded chunk meshes and the upload of the
// workers' results and minimap tiles.
#include "render/chunkgrid.h"

#include <GL/glew.h>

#include <vector>

#include "base/heap.h"
#include "render/tesselator_draw.h"
#include "render/texture.h"

std::array<Chunk, CHUNK_COUNT> chunk_grid;

namespace {

// Mesh bytes of uploaded (and freed) results since the heap last gave its free
// pages back, and how many make it worth doing again: a played map's whole
// grid is about 30 MB, a dense map's over 600 MB.
size_t freed_since_give_back = 0;
constexpr size_t GIVE_BACK_BYTES = size_t{8} << 20;

} // namespace

void chunk_grid_setup() {
    for(int32_t cy = 0; cy < CHUNK_GRID; cy++) {
        for(int32_t cx = 0; cx < CHUNK_GRID; cx++) {
            Chunk& c = chunk_grid[static_cast<size_t>(cy * CHUNK_GRID + cx)];
            c.x = cx;
            c.y = cy;
            c.created = 0;
            c.max_height = 1;
            c.group_limit = MeshGroups{}.limit;
        }
    }
}

void chunk_grid_upload(ChunkResult& r) {
    Chunk& chunk = chunk_grid[static_cast<size_t>(r.cy * CHUNK_GRID + r.cx)];
    if(!chunk.created) {
        meshbuffer_create(chunk.mesh, false, true);
        chunk.created = 1;
    }
    chunk.max_height = r.max_height;
    tesselator_upload(r.tesselator, chunk.mesh);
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
