// SPDX-License-Identifier: GPL-3.0-or-later
// World drawing: the chunk pass (distance and frustum culling, the map
// repeated every 512 blocks past its edges, nearest chunks first, face
// direction groups that face away from the eye left out). Particles,
// tracers, grenades and falling debris join it with the simulation of them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct Chunk;

// One chunk to draw: the grid chunk and the copy of the map it belongs to
// (wx, wz in -1..1: the chunk is drawn shifted by (wx * 512, 0, wz * 512)).
struct ChunkDraw {
    Chunk* chunk;
    int32_t wx, wz;
    float distance; // squared horizontal distance from the camera to the drawn centre
};

// Grid cells per side beyond the map that the render distance reaches:
// trunc((rd + 15) / 16 + 1).
int worldrender_cell_margin(float render_distance);

// The chunks of the current frame (camera at (camera_x, camera_z) in the game
// frame) that lie within the render distance and not outside `frustum`,
// nearest first. No GL.
void worldrender_collect(float camera_x, float camera_z, float render_distance, std::vector<ChunkDraw>& out);

// How far (blocks) the eye must lie behind every plane of a group before the
// group is left out: nearly edge-on faces are drawn, so rounding in the
// view transform can never decide between a sliver drawn and one missing.
inline constexpr float WORLDRENDER_EDGE_MARGIN = 1.0F / 256.0F;

// Face direction groups of a chunk mesh (bit d: direction d, -x, +x, -y, +y,
// -z, +z) that may show a face to an eye at `eye`, given in the frame of the
// drawn copy (the eye less the copy's shift) and the groups' limits
// (Chunk::group_limit). A face looking away from the eye, or exactly edge-on,
// is removed by back-face culling, so a group is left out when the eye lies
// at least WORLDRENDER_EDGE_MARGIN on the inner side of its limit.
uint32_t worldrender_visible_groups(const std::array<int16_t, 6>& limit, const float eye[3]);

// Turns the leaving out of groups on (the default) or off; the picture is the
// same either way (tests, benchmarks).
void worldrender_set_group_skipping(bool on);

// Quads after which the chunk pass hands the chunks drawn so far to the
// driver (glFlush), and once more at its end. A software rasteriser such as
// llvmpipe bins a whole frame on the calling thread before its raster threads
// start; in batches they rasterise the nearer chunks while the farther ones
// are binned, and the last batch while the rest of the frame is drawn. The
// picture is the same with any batch; 0 flushes nothing (tests, benchmarks).
inline constexpr uint32_t WORLDRENDER_FLUSH_BATCH = 16384;
void worldrender_set_flush_batch(uint32_t quads);

// The chunk pass: draws every collected chunk whose mesh exists, each with
// matrix_model shifted by its map copy, leaving out the face groups that look
// away from the eye while back-face culling is on. Called by the world stage
// with matrix_model = identity and matrix_view the camera (main thread, GL
// context current). Chunks are collected around `camera`.
struct Camera;
void worldrender_chunks(const Camera& camera);

// Figures of the last chunk pass: chunks drawn, quads submitted, quads of
// groups left out and flushes made.
struct WorldRenderStats {
    int32_t chunks;
    int64_t quads;
    int64_t quads_skipped;
    int32_t flushes;
};
WorldRenderStats worldrender_stats();
