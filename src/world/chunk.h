// SPDX-License-Identifier: GPL-3.0-or-later
// Chunk bookkeeping: the 32 x 32 chunks the world is meshed in, the set of
// chunks to remesh, the job and result queues and the meshing worker threads.
// The GL side (the grid of uploaded meshes) is render/chunkgrid.h.
//
// Render frame: x = store x, y (up) = 63 - store z, z = store y. Chunk (cx, cy)
// covers render x 16cx..16cx+15 and render z 16cy..16cy+15, full height.
//
// Threads: chunk_block_changed runs on the main thread and the collapse worker;
// chunk_rebuild_all, chunk_flush_updates and chunk_apply_batch on the main
// thread; workers only read their snapshot and the options their job carries.
// A ChunkSystem's lock (around its update set) is never held together with a
// world's lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "base/channel.h"
#include "base/hashtable.h"
#include "world/map.h"
#include "world/mesher.h"
#include "world/tesselator.h"

inline constexpr int CHUNK_SIZE = 16; // columns per chunk side
inline constexpr int CHUNK_GRID = 32; // chunks per grid side
inline constexpr int CHUNK_COUNT = CHUNK_GRID * CHUNK_GRID;
inline constexpr int CHUNK_TILE_BYTES = CHUNK_SIZE * CHUNK_SIZE * 4; // RGBA minimap tile

// How a job is meshed: copied from the settings when the job is queued, so a
// worker never reads the live settings the main thread owns.
struct ChunkOptions {
    bool greedy_meshing = false;
    bool ambient_occlusion = false;
};

struct ChunkJob {
    int32_t cx = 0; // grid column (0..31)
    int32_t cy = 0; // grid row (0..31)
    ChunkOptions options;
    bool stop = false; // asks the worker that pops it to end
};

// What a worker hands back; the main thread owns (and frees) the arrays after pop.
struct ChunkResult {
    int32_t cx = -1; // the job's chunk; -1 for none
    int32_t cy = -1;
    int32_t max_height = 1;
    Tesselator tesselator;      // VERTEX_INT, no normals, quads grouped by face direction
    MeshGroups groups;          // the tesselator's direction groups
    uint8_t* minimap = nullptr; // 16 x 16 RGBA pixels, row-major (malloc'd, CHUNK_TILE_BYTES)
};

// Mesh bytes (vertices and colours) finished results may hold while they wait
// in a results queue: a worker whose result would go past this waits until
// the receiver has taken some, so that results never pile up behind slow
// frames on a dense map (where one chunk's mesh is over half a megabyte). A
// played map's whole grid fits (about 32 KB a chunk). A result always goes
// into an empty queue, so the queue passes the bound by one result at most.
inline constexpr size_t CHUNK_RESULTS_MAX_BYTES = size_t{48} << 20;

// Mesh bytes a result holds in its tesselator (vertices, colours, normals).
size_t chunk_result_bytes(const ChunkResult& result);

// The map and its lock a pool of workers meshes from, and its queues. The
// client's workers use the client's World and its ChunkSystem's queues; a
// private pool (tools, benches) brings its own. Whoever owns `results` keeps
// popping it while jobs are queued (workers wait for room there).
struct ChunkWorkerSource {
    const Map* map = nullptr;
    std::shared_mutex* lock = nullptr;
    Channel<ChunkJob>* work = nullptr;
    Channel<ChunkResult>* results = nullptr;
    size_t results_max_bytes = CHUNK_RESULTS_MAX_BYTES; // 0: no bound
    // Set while a pool stops: waiting workers push without room and go on to
    // their stop jobs (chunk_stop_workers; null for pools without one).
    const std::atomic<bool>* stopping = nullptr;
    const std::vector<uint64_t>* open_air = nullptr; // the map's open air (World::open_air), under `lock`
};

// A pool of joinable workers over one source.
struct ChunkWorkers {
    ChunkWorkerSource source;
    std::vector<std::thread> threads;
    std::atomic<bool> stopping{false};
};

// The client's chunk system: the set of chunks to remesh, the workers' queues,
// the joinable workers and the marking rule of the last flush. The client's
// composition root owns one; tests build their own.
struct ChunkSystem {
    // Chunks to remesh, keyed by grid index (a set: each chunk once per frame), under `lock`.
    HashTable<uint32_t, ChunkJob> updates;
    std::mutex lock;
    // Jobs for the workers (first in first out) and their finished results.
    Channel<ChunkJob> work;
    Channel<ChunkResult> results;
    ChunkWorkers workers;
    // Ambient occlusion of the last flush or rebuild: which chunks an edit marks.
    std::atomic<bool> mark_ambient_occlusion{false};

    ChunkSystem();
    ChunkSystem(const ChunkSystem&) = delete;
    ChunkSystem& operator=(const ChunkSystem&) = delete;
    ~ChunkSystem(); // joins the workers and frees what is queued
};

// Worker count for a processor count: 16 above 31, n / 2 for 4..31, else 1.
int chunk_worker_count(int processors);

// Start-up: channels, the update set, then the workers over `world` (which
// must outlive them; their count logged as "%i cores enabled for chunk
// generation"). Every chunk is marked in the update set, so the first flush
// queues the whole grid.
void chunk_init(ChunkSystem& chunks, const World& world);

// The listener that marks the chunks of `chunks` showing an edited column
// (chunk_block_changed): the client installs it on its World.
MapListener chunk_map_listener(ChunkSystem& chunks);

// Channels and update set only, no threads (tests, tools).
void chunk_setup(ChunkSystem& chunks);

// Stops and joins the workers started by chunk_init (exit handler) and frees
// the results nobody applied; pending jobs are dropped. Later calls do nothing.
void chunk_shutdown(ChunkSystem& chunks);

// Starts `count` joinable workers over `source` into `pool`.
void chunk_start_workers(ChunkWorkers& pool, const ChunkWorkerSource& source, int count);
// Drops the pool's pending jobs, asks every worker to stop and joins them.
void chunk_stop_workers(ChunkWorkers& pool);

// One worker loop: pops jobs until it pops a stop job.
void chunk_worker(const ChunkWorkerSource* source);

// Meshes one job from `map` (the caller holds the map's read lock only around
// the snapshot taken inside) into a fresh result the receiver must free.
// With `open_air` (World::open_air) a plain or greedy mesh leaves out the
// faces that only enclosed air sees; an ambient-occlusion mesh stays whole.
ChunkResult chunk_mesh_job(const Map& map, std::shared_mutex* lock, const ChunkJob& job, bool greedy, bool ao,
                           const std::vector<uint64_t>* open_air = nullptr);

// Frees a result's vertex, colour and normal arrays and its tile.
void chunk_result_free(ChunkResult& result);

// Marks the chunks whose meshes can show render column (x, z): its own, the
// neighbours across a chunk edge it lies on (wrapping at the map edge) and, with
// ambient occlusion in the options of the last flush or rebuild, the diagonal
// across two edges (never wrapped).
void chunk_block_changed(ChunkSystem& chunks, int32_t x, int32_t z);

// The same with the ambient-occlusion flag given (what chunk_block_changed uses).
void chunk_mark_column(ChunkSystem& chunks, int32_t x, int32_t z, bool ambient_occlusion);

// Marks what chunk_mark_column marks for each column, under one hold of the
// update set's lock (the listener's batch call).
void chunk_mark_columns(ChunkSystem& chunks, std::span<const MapColumn> columns, bool ambient_occlusion);

// Drops pending jobs and queues every chunk, ring by ring from the grid centre.
void chunk_rebuild_all(ChunkSystem& chunks, const ChunkOptions& options);

// The order chunk_rebuild_all queues in (grid indices; ring corners appear twice).
int chunk_rebuild_order(std::array<uint32_t, 2048>& order);

// Moves every marked chunk to the work queue with `options` and empties the
// set (once per frame).
void chunk_flush_updates(ChunkSystem& chunks, const ChunkOptions& options);

// Applies `count` popped results: walks them newest first and calls `upload`
// for the newest result of each chunk (the others are skipped), then frees
// every result. The render side's chunkgrid_apply_results uses it with the GL upload.
void chunk_apply_batch(ChunkResult* results, uint32_t count, void (*upload)(ChunkResult& result, void* user),
                       void* user);
