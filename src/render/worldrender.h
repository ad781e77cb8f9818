// World drawing: the chunk pass (distance and frustum culling, the map
// repeated every 512 blocks past its edges, nearest chunks first). Particles,
// tracers, grenades and falling debris join it with the simulation of them.
#pragma once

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

// The chunk pass: draws every collected chunk whose mesh exists, each with
// matrix_model shifted by its map copy. Called by the world stage with
// matrix_model = identity (main thread, GL context current).
void worldrender_chunks();

// Figures of the last chunk pass: chunks drawn and quads submitted.
struct WorldRenderStats {
    int32_t chunks;
    int64_t quads;
};
WorldRenderStats worldrender_stats();
