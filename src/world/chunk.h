// Chunk grid: the 32 x 32 chunks the world is drawn as, the set of chunks to
// remesh, the meshing worker threads and the main-thread upload of their results.
//
// Render frame: x = store x, y (up) = 63 - store z, z = store y. Chunk (cx, cy)
// covers render x 16cx..16cx+15 and render z 16cy..16cy+15, full height.
//
// Threads: chunk_block_changed runs on the main thread and the collapse worker;
// chunk_rebuild_all, chunk_flush_updates and chunk_apply_results on the main
// thread (the last with the GL context); workers only read their snapshot.
// chunk_lock (around chunk_updates) is never held together with map_lock.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "core/channel.h"
#include "core/hashtable.h"
#include "render/meshbuffer.h"
#include "render/tesselator.h"
#include "world/mesher.h"

struct Map;

inline constexpr int CHUNK_SIZE = 16;       // columns per chunk side
inline constexpr int CHUNK_GRID = 32;       // chunks per grid side
inline constexpr int CHUNK_COUNT = CHUNK_GRID * CHUNK_GRID;
inline constexpr int CHUNK_TILE_BYTES = CHUNK_SIZE * CHUNK_SIZE * 4; // RGBA minimap tile

struct Chunk {
    MeshBuffer mesh;        // uploaded geometry: no normals, with colours
    int32_t max_height = 1; // 1 + highest render y of a solid voxel (1 when empty)
    // Per face direction of `mesh` (MeshGroups::limit of its last upload): the
    // plane an eye must pass to see any face of that group. Empty: sees none.
    std::array<int16_t, MESH_GROUPS> group_limit = MeshGroups{}.limit;
    uint8_t updated = 0;    // scratch flag of chunk_apply_results
    uint8_t created = 0;    // `mesh` exists
    int32_t x = 0;          // grid column cx (0..31)
    int32_t y = 0;          // grid row cy (0..31)
};

// The grid, row-major by cy then cx: chunk_grid[cy * CHUNK_GRID + cx].
extern std::array<Chunk, CHUNK_COUNT> chunk_grid;

struct ChunkJob {
    int32_t cx = 0;
    int32_t cy = 0;
    Chunk* chunk = nullptr; // nullptr asks a worker of a private pool to stop
};

// What a worker hands back; the main thread owns (and frees) the arrays after pop.
struct ChunkResult {
    Chunk* chunk = nullptr;
    int32_t max_height = 1;
    Tesselator tesselator;     // VERTEX_INT, no normals, quads grouped by face direction
    MeshGroups groups;         // the tesselator's direction groups
    uint8_t* minimap = nullptr; // 16 x 16 RGBA pixels, row-major (malloc'd, CHUNK_TILE_BYTES)
};

// Chunks to remesh, keyed by grid index (a set: each chunk once per frame).
extern HashTable<uint32_t, ChunkJob> chunk_updates;
extern std::mutex chunk_lock;
// Jobs for the workers (first in first out) and their finished results.
extern Channel<ChunkJob> chunk_work;
extern Channel<ChunkResult> chunk_results;

// The map, its lock and the options workers mesh with. The client's workers use
// the one map, map_lock and the live settings; a private pool (tools, benches)
// brings its own.
struct ChunkWorkerSource {
    const Map* map = nullptr;
    std::shared_mutex* lock = nullptr;
    Channel<ChunkJob>* work = nullptr;
    Channel<ChunkResult>* results = nullptr;
    const int32_t* greedy_meshing = nullptr;    // read at the start of every job
    const int32_t* ambient_occlusion = nullptr; // read at the start of every job
};

// Worker count for a processor count: 16 above 31, n / 2 for 4..31, else 1.
int chunk_worker_count(int processors);

// Start-up: grid positions, channels, the update set, then the workers (their
// count logged as "%i cores enabled for chunk generation"). Every chunk is marked
// in chunk_updates, so the first flush queues the whole grid.
void chunk_init();

// Grid, channels and update set only, no threads (tests, tools).
void chunk_setup();

// Starts `count` detached workers over `source` (which must outlive them).
void chunk_start_workers(const ChunkWorkerSource& source, int count);

// One worker loop: pops jobs until it pops a job whose chunk is nullptr.
void chunk_worker(const ChunkWorkerSource* source);

// Meshes one job from `map` (the caller holds the map's read lock only around
// the snapshot taken inside) into a fresh result the receiver must free.
ChunkResult chunk_mesh_job(const Map& map, std::shared_mutex* lock, const ChunkJob& job, bool greedy, bool ao);

// Frees a result's vertex, colour and normal arrays and its tile.
void chunk_result_free(ChunkResult& result);

// Marks the chunks whose meshes can show render column (x, z): its own, the
// neighbours across a chunk edge it lies on (wrapping at the map edge) and, with
// settings.ambient_occlusion, the diagonal across two edges (never wrapped).
void chunk_block_changed(int32_t x, int32_t z);

// The same with the ambient-occlusion flag given (what chunk_block_changed uses).
void chunk_mark_column(int32_t x, int32_t z, bool ambient_occlusion);

// Drops pending jobs and queues every chunk, ring by ring from the grid centre.
void chunk_rebuild_all();

// The order chunk_rebuild_all queues in (grid indices; ring corners appear twice).
int chunk_rebuild_order(std::array<uint32_t, 2048>& order);

// Moves every marked chunk to chunk_work and empties the set (once per frame).
void chunk_flush_updates();

// Applies `count` popped results: walks them newest first and calls `upload`
// for the newest result of each chunk (the others are skipped), then frees
// every result. chunk_apply_results uses it with the GL upload.
void chunk_apply_batch(ChunkResult* results, uint32_t count, void (*upload)(ChunkResult& result, void* user),
                       void* user);

// Main thread, GL context current: uploads the newest waiting result of every
// chunk into its MeshBuffer and its tile into minimap_texture (skipped while
// that texture does not exist); frees all popped results.
void chunk_apply_results();
