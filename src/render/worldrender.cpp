// SPDX-License-Identifier: GPL-3.0-or-later
// World drawing: the chunk pass.
#include "render/worldrender.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "base/config.h"
#include "render/chunkgrid.h"
#include "render/matrix.h"
#include "render/meshbuffer.h"
#include "sim/camera.h"
#include "world/tesselator.h"

namespace {

// A cell is kept while its centre lies within the render distance plus one
// chunk diagonal (16 * sqrt 2), so no chunk reaching into the view is lost.
constexpr float chunk_reach = 22.624F;

std::vector<ChunkDraw> chunk_draws;
WorldRenderStats last_stats{};
bool group_skipping = true;
uint32_t flush_batch = WORLDRENDER_FLUSH_BATCH;

// Faces looking away from the eye are discarded by GL only while back faces
// of counter-clockwise fronts are culled; otherwise every group is drawn.
bool back_faces_culled() {
    if(!glIsEnabled(GL_CULL_FACE))
        return false;
    GLint cull = 0, front = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &cull);
    glGetIntegerv(GL_FRONT_FACE, &front);
    return cull == GL_BACK && front == GL_CCW;
}

// The eye in the world frame: the translation of the inverse view matrix.
void view_eye(float eye[3]) {
    mat4 inverse;
    glm_mat4_inv(matrix_view, inverse);
    eye[0] = inverse[3][0];
    eye[1] = inverse[3][1];
    eye[2] = inverse[3][2];
}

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

uint32_t worldrender_visible_groups(const std::array<int16_t, 6>& limit, const float eye[3]) {
    uint32_t groups = 0;
    for(int d = 0; d < 6; d++) {
        const float e = eye[d / 2];
        const auto plane = static_cast<float>(limit[static_cast<size_t>(d)]);
        // A - face on plane p shows to eyes below p, a + face to eyes above p.
        const bool away = d % 2 == 0 ? e >= plane + WORLDRENDER_EDGE_MARGIN : e <= plane - WORLDRENDER_EDGE_MARGIN;
        if(!away)
            groups |= 1u << d;
    }
    return groups;
}

void worldrender_set_group_skipping(bool on) {
    group_skipping = on;
}

void worldrender_set_flush_batch(uint32_t quads) {
    flush_batch = quads;
}

void worldrender_chunks(const Camera& camera) {
    worldrender_collect(camera.pos[0], camera.pos[2], settings.render_distance, chunk_draws);
    const bool skipping = group_skipping && back_faces_culled();
    float eye[3] = {0.0F, 0.0F, 0.0F};
    if(skipping)
        view_eye(eye);
    WorldRenderStats stats{};
    uint32_t unflushed = 0; // quads drawn since the last flush
    for(const ChunkDraw& draw : chunk_draws) {
        if(!draw.chunk->created)
            continue;
        matrix_push(matrix_model);
        const float sx = static_cast<float>(draw.wx) * 512.0F, sz = static_cast<float>(draw.wz) * 512.0F;
        vec3 shift = {sx, 0.0F, sz};
        glm_translate(matrix_model, shift);
        matrix_upload();
        uint32_t groups = 0x3F;
        if(skipping) {
            const float local[3] = {eye[0] - sx, eye[1], eye[2] - sz};
            groups = worldrender_visible_groups(draw.chunk->group_limit, local);
        }
        const uint32_t drawn = meshbuffer_draw_groups(draw.chunk->mesh, VERTEX_INT, groups);
        matrix_pop(matrix_model);
        stats.chunks++;
        stats.quads += drawn / 4;
        stats.quads_skipped += (draw.chunk->mesh.vertex_count - std::min(drawn, draw.chunk->mesh.vertex_count)) / 4;
        unflushed += drawn / 4;
        if(flush_batch > 0 && unflushed >= flush_batch) {
            glFlush();
            stats.flushes++;
            unflushed = 0;
        }
    }
    if(flush_batch > 0 && unflushed > 0) {
        glFlush(); // the last batch is rasterised while the rest of the frame is drawn
        stats.flushes++;
    }
    last_stats = stats;
}

WorldRenderStats worldrender_stats() {
    return last_stats;
}
