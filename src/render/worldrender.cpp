// World drawing: the chunk pass.
#include "render/worldrender.h"

#include <algorithm>
#include <cmath>

#include "core/config.h"
#include "render/matrix.h"
#include "render/meshbuffer.h"
#include "render/tesselator.h"
#include "sim/camera.h"
#include "world/chunk.h"

namespace {

// A cell is kept while its centre lies within the render distance plus one
// chunk diagonal (16 * sqrt 2), so no chunk reaching into the view is lost.
constexpr float chunk_reach = 22.624F;

std::vector<ChunkDraw> chunk_draws;
WorldRenderStats last_stats{};

} // namespace

int worldrender_cell_margin(float render_distance) {
    return static_cast<int>((render_distance + 15.0F) / 16.0F + 1.0F);
}

void worldrender_collect(float camera_x, float camera_z, float render_distance, std::vector<ChunkDraw>& out) {
    out.clear();
    const int b = worldrender_cell_margin(render_distance);
    const float reach = (render_distance + chunk_reach) * (render_distance + chunk_reach);
    for(int r = -b; r < CHUNK_GRID + b; r++) {
        for(int c = -b; c < CHUNK_GRID + b; c++) {
            const float x = (static_cast<float>(c) + 0.5F) * CHUNK_SIZE;
            const float z = (static_cast<float>(r) + 0.5F) * CHUNK_SIZE;
            const float dx = x - camera_x, dz = z - camera_z;
            const float d2 = dx * dx + dz * dz;
            if(d2 > reach)
                continue;
            Chunk& chunk = chunk_grid[static_cast<size_t>((r & 31) * CHUNK_GRID + (c & 31))];
            if(frustum_box_test(x, 0.0F, z, 8.0F, static_cast<float>(chunk.max_height)) == 0)
                continue;
            const int32_t wx = c < 0 ? -1 : (c >= CHUNK_GRID ? 1 : 0);
            const int32_t wz = r < 0 ? -1 : (r >= CHUNK_GRID ? 1 : 0);
            out.push_back(ChunkDraw{&chunk, wx, wz, d2});
        }
    }
    // Front to back by where each copy is drawn, so depth testing rejects
    // hidden fragments early (a strict order: equal distances keep no order).
    std::sort(out.begin(), out.end(), [](const ChunkDraw& a, const ChunkDraw& b) { return a.distance < b.distance; });
}

void worldrender_chunks() {
    worldrender_collect(camera.pos[0], camera.pos[2], settings.render_distance, chunk_draws);
    WorldRenderStats stats{};
    for(const ChunkDraw& draw : chunk_draws) {
        if(!draw.chunk->created)
            continue;
        matrix_push(matrix_model);
        vec3 shift = {static_cast<float>(draw.wx) * 512.0F, 0.0F, static_cast<float>(draw.wz) * 512.0F};
        glm_translate(matrix_model, shift);
        matrix_upload();
        meshbuffer_draw(draw.chunk->mesh, VERTEX_INT);
        matrix_pop(matrix_model);
        stats.chunks++;
        stats.quads += draw.chunk->mesh.vertex_count / 4;
    }
    last_stats = stats;
}

WorldRenderStats worldrender_stats() {
    return last_stats;
}
