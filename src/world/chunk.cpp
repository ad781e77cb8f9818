// SPDX-License-Identifier: GPL-3.0-or-later
// Chunk bookkeeping: marking chunks to remesh, the work queue and its worker
// threads, and picking the newest result per chunk for the upload.
#include "world/chunk.h"

#include <atomic>
#include <bitset>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "world/mapstore.h"
#include "world/mesher.h"

namespace {

uint32_t grid_index(int32_t cx, int32_t cy) {
    return static_cast<uint32_t>(cy * CHUNK_GRID + cx);
}

ChunkJob job_for(int32_t cx, int32_t cy) {
    return ChunkJob{cx, cy, {}, false};
}

// Inserts chunk (cx, cy) into the update set; chunks.lock is held.
void mark(ChunkSystem& chunks, int32_t cx, int32_t cy) {
    hashtable_insert(chunks.updates, grid_index(cx, cy), job_for(cx, cy));
}

// Pushes `result` into the results queue once there is room: the queue is
// empty, or `result` keeps it within results_max_bytes, or the pool is
// stopping (the receiver's pops wake the wait). The test and the push are one
// hold of the queue's lock, so two workers never fill the same room.
void push_with_room(const ChunkWorkerSource& source, const ChunkResult& result) {
    if(source.results_max_bytes == 0) {
        channel_push(*source.results, result);
        return;
    }
    const size_t own = chunk_result_bytes(result);
    channel_push_when(*source.results, result, [&](const Channel<ChunkResult>& results) {
        if(results.count == 0 || (source.stopping && source.stopping->load()))
            return true;
        size_t queued = own;
        for(uint32_t i = 0; i < results.count; i++)
            queued += chunk_result_bytes(results.data[(results.read_index + i) % results.capacity]);
        return queued <= source.results_max_bytes;
    });
}

// Gives back the unused tail of a result's arrays: the mesher reserves for the
// worst case, the queue and the upload only need what was filled.
void shrink_to_fit(Tesselator& t) {
    if(t.quad_count >= t.quad_space - t.quad_space / 8 || t.quad_count == 0)
        return;
    const size_t vertex_bytes = t.vertex_type == VERTEX_INT ? 12 * sizeof(int16_t) : 12 * sizeof(float);
    void* vertices = std::realloc(t.vertices, t.quad_count * vertex_bytes);
    if(vertices)
        t.vertices = vertices;
    auto* colors = static_cast<uint8_t*>(std::realloc(t.colors, t.quad_count * 16u));
    if(colors)
        t.colors = colors;
    if(t.normals) {
        auto* normals = static_cast<int8_t*>(std::realloc(t.normals, t.quad_count * 12u));
        if(normals)
            t.normals = normals;
    }
    t.quad_space = t.quad_count; // every array holds at least this many (a failed shrink keeps the old one)
}

} // namespace

int chunk_worker_count(int processors) {
    if(processors > 31)
        return 16;
    if(processors >= 4)
        return processors / 2;
    return 1;
}

ChunkSystem::ChunkSystem() {
    chunk_setup(*this);
}

ChunkSystem::~ChunkSystem() {
    chunk_shutdown(*this);
}

void chunk_setup(ChunkSystem& chunks) {
    channel_setup(chunks.work, 1024);
    channel_setup(chunks.results, 1024);
    std::lock_guard lock(chunks.lock);
    hashtable_setup(chunks.updates, 64);
}

void chunk_init(ChunkSystem& chunks, const World& world) {
    chunk_setup(chunks);
    // Every chunk starts out needing a mesh.
    {
        std::lock_guard lock(chunks.lock);
        for(int32_t cy = 0; cy < CHUNK_GRID; cy++)
            for(int32_t cx = 0; cx < CHUNK_GRID; cx++)
                mark(chunks, cx, cy);
    }
    const int workers = chunk_worker_count(static_cast<int>(std::thread::hardware_concurrency()));
    log_info("%i cores enabled for chunk generation", workers);
    ChunkWorkerSource source{&world.map, &world.lock, &chunks.work, &chunks.results};
    source.open_air = &world.open_air;
    chunk_start_workers(chunks.workers, source, workers);
}

void chunk_shutdown(ChunkSystem& chunks) {
    chunk_stop_workers(chunks.workers);
    // Results the main thread never applied.
    for(uint32_t n = channel_count(chunks.results); n > 0; n--) {
        ChunkResult r;
        channel_pop(chunks.results, r);
        chunk_result_free(r);
    }
}

void chunk_start_workers(ChunkWorkers& pool, const ChunkWorkerSource& source, int count) {
    pool.source = source;
    pool.stopping.store(false);
    pool.source.stopping = &pool.stopping;
    for(int i = 0; i < count; i++)
        pool.threads.emplace_back(chunk_worker, &pool.source);
}

void chunk_stop_workers(ChunkWorkers& pool) {
    if(pool.threads.empty())
        return;
    channel_clear(*pool.source.work);
    {
        // Wakes workers waiting for room in the results queue.
        std::lock_guard lock(pool.source.results->mutex);
        pool.stopping.store(true);
        pool.source.results->cond.notify_all();
    }
    for(size_t i = 0; i < pool.threads.size(); i++)
        channel_push(*pool.source.work, ChunkJob{0, 0, {}, true});
    for(std::thread& t : pool.threads)
        t.join();
    pool.threads.clear();
    pool.stopping.store(false);
}

size_t chunk_result_bytes(const ChunkResult& result) {
    const Tesselator& t = result.tesselator;
    const size_t vertex = t.vertex_type == VERTEX_INT ? 12 * sizeof(int16_t) : 12 * sizeof(float);
    return static_cast<size_t>(t.quad_count) * (vertex + 16 + (t.has_normal ? 12 : 0));
}

void chunk_result_free(ChunkResult& result) {
    tesselator_free(result.tesselator);
    std::free(result.minimap);
    result.minimap = nullptr;
}

ChunkResult chunk_mesh_job(const Map& source_map, std::shared_mutex* lock, const ChunkJob& job, bool greedy, bool ao,
                           const std::vector<uint64_t>* open_air) {
    ChunkResult result;
    result.cx = job.cx;
    result.cy = job.cy;
    result.minimap = static_cast<uint8_t*>(std::malloc(CHUNK_TILE_BYTES));
    CHECK_ALLOCATION_ERROR(result.minimap);
    tesselator_create(result.tesselator, VERTEX_INT, 0);

    // Each worker thread keeps its snapshot storage between jobs.
    thread_local MapSnapshot snapshot;
    bool supported;
    {
        std::shared_lock guard = lock ? std::shared_lock(*lock) : std::shared_lock<std::shared_mutex>();
        supported = mesher_map_supported(source_map.width, source_map.height, source_map.depth);
        // Meshes with ambient occlusion stay whole: their corners are shaded
        // apart, and a rasteriser may interpolate those shades a step
        // differently once the chunk's buffer holds fewer quads (llvmpipe
        // does), so leaving faces out could change pixels.
        if(supported && open_air && !ao)
            mesher_snapshot(source_map, *open_air, snapshot, job.cx, job.cy);
        else if(supported)
            mesher_snapshot(source_map, snapshot, job.cx, job.cy);
    }
    if(!supported) {
        std::memset(result.minimap, 0, CHUNK_TILE_BYTES);
        result.max_height = 1;
        return result;
    }
    // About 1.5 faces per exposed voxel on played maps: one growth step up front
    // instead of several copies while meshing.
    tesselator_reserve(result.tesselator, static_cast<uint32_t>(snapshot.count) * 3 / 2);
    result.max_height = greedy ? chunk_mesh_greedy(snapshot, job.cx, job.cy, result.tesselator, result.groups)
                               : chunk_mesh_plain(snapshot, job.cx, job.cy, ao, result.tesselator, result.groups);
    chunk_minimap_tile(snapshot, job.cx, job.cy, result.minimap);
    shrink_to_fit(result.tesselator);
    return result;
}

void chunk_worker(const ChunkWorkerSource* source) {
    for(;;) {
        ChunkJob job;
        channel_pop(*source->work, job);
        if(job.stop)
            return;
        ChunkResult result = chunk_mesh_job(*source->map, source->lock, job, job.options.greedy_meshing,
                                            job.options.ambient_occlusion, source->open_air);
        push_with_room(*source, result);
    }
}

namespace {

// chunk_mark_column with the update set's lock held.
void mark_column_locked(ChunkSystem& chunks, int32_t x, int32_t z, bool ambient_occlusion) {
    x &= CHUNK_GRID * CHUNK_SIZE - 1; // columns outside the map mark the wrapped column's chunks
    z &= CHUNK_GRID * CHUNK_SIZE - 1;
    const int32_t cx = x / CHUNK_SIZE, cy = z / CHUNK_SIZE;
    const int32_t mx = x % CHUNK_SIZE, mz = z % CHUNK_SIZE;
    // Neighbour across the edge the column lies on, wrapping at the map edge (-2 none).
    const int32_t nx = mx == 0 ? cx - 1 : (mx == CHUNK_SIZE - 1 ? cx + 1 : -2);
    const int32_t nz = mz == 0 ? cy - 1 : (mz == CHUNK_SIZE - 1 ? cy + 1 : -2);
    mark(chunks, cx, cy);
    if(nx != -2)
        mark(chunks, (nx + CHUNK_GRID) % CHUNK_GRID, cy);
    if(nz != -2)
        mark(chunks, cx, (nz + CHUNK_GRID) % CHUNK_GRID);
    // The diagonal chunk's corner vertices read this column's voxels; it is not
    // wrapped around the map edge.
    if(ambient_occlusion && nx != -2 && nz != -2 && nx >= 0 && nx < CHUNK_GRID && nz >= 0 && nz < CHUNK_GRID)
        mark(chunks, nx, nz);
}

} // namespace

void chunk_mark_column(ChunkSystem& chunks, int32_t x, int32_t z, bool ambient_occlusion) {
    std::lock_guard lock(chunks.lock);
    mark_column_locked(chunks, x, z, ambient_occlusion);
}

void chunk_mark_columns(ChunkSystem& chunks, std::span<const MapColumn> columns, bool ambient_occlusion) {
    // Columns inside one chunk and away from its edges mark only that chunk:
    // a run of them marks it once.
    std::lock_guard lock(chunks.lock);
    int32_t marked = -1; // grid index of the chunk the last interior column marked
    for(const MapColumn& c : columns) {
        const int32_t x = c.x & (CHUNK_GRID * CHUNK_SIZE - 1), z = c.z & (CHUNK_GRID * CHUNK_SIZE - 1);
        const int32_t mx = x % CHUNK_SIZE, mz = z % CHUNK_SIZE;
        const bool interior = mx != 0 && mx != CHUNK_SIZE - 1 && mz != 0 && mz != CHUNK_SIZE - 1;
        const int32_t chunk = static_cast<int32_t>(grid_index(x / CHUNK_SIZE, z / CHUNK_SIZE));
        if(interior && chunk == marked)
            continue;
        mark_column_locked(chunks, x, z, ambient_occlusion);
        marked = interior ? chunk : -1;
    }
}

void chunk_block_changed(ChunkSystem& chunks, int32_t x, int32_t z) {
    chunk_mark_column(chunks, x, z, chunks.mark_ambient_occlusion.load(std::memory_order_relaxed));
}

MapListener chunk_map_listener(ChunkSystem& chunks) {
    auto changed = [](void* user, int32_t x, int32_t z) {
        chunk_block_changed(*static_cast<ChunkSystem*>(user), x, z);
    };
    auto many = [](void* user, std::span<const MapColumn> columns) {
        ChunkSystem& c = *static_cast<ChunkSystem*>(user);
        chunk_mark_columns(c, columns, c.mark_ambient_occlusion.load(std::memory_order_relaxed));
    };
    return MapListener{changed, &chunks, many};
}

int chunk_rebuild_order(std::array<uint32_t, 2048>& order) {
    int n = 0;
    for(int k = 0; k < 16; k++) {
        const int a = 15 - k, b = 16 + k;
        for(int i = 0; i < 2 * k + 2; i++) {
            order[static_cast<size_t>(n++)] = grid_index(a + i, a);
            order[static_cast<size_t>(n++)] = grid_index(a + i, b);
            order[static_cast<size_t>(n++)] = grid_index(a, a + i);
            order[static_cast<size_t>(n++)] = grid_index(b, a + i);
        }
    }
    return n;
}

void chunk_rebuild_all(ChunkSystem& chunks, const ChunkOptions& options) {
    chunks.mark_ambient_occlusion.store(options.ambient_occlusion, std::memory_order_relaxed);
    {
        std::lock_guard lock(chunks.work.mutex);
        chunks.work.count = 0;
        chunks.work.read_index = 0;
        chunks.work.write_index = 0;
        chunks.work.cond.notify_all();
    }
    std::array<uint32_t, 2048> order;
    const int n = chunk_rebuild_order(order);
    for(int i = 0; i < n; i++) {
        const uint32_t index = order[static_cast<size_t>(i)];
        ChunkJob job = job_for(static_cast<int32_t>(index % CHUNK_GRID), static_cast<int32_t>(index / CHUNK_GRID));
        job.options = options;
        channel_push(chunks.work, job);
    }
}

void chunk_flush_updates(ChunkSystem& chunks, const ChunkOptions& options) {
    chunks.mark_ambient_occlusion.store(options.ambient_occlusion, std::memory_order_relaxed);
    std::lock_guard lock(chunks.lock);
    hashtable_for_each(chunks.updates, [&](const uint32_t&, const ChunkJob& marked) {
        ChunkJob job = marked;
        job.options = options;
        channel_push(chunks.work, job);
    });
    hashtable_setup(chunks.updates, 8);
}

namespace {

bool result_in_grid(const ChunkResult& r) {
    return r.cx >= 0 && r.cx < CHUNK_GRID && r.cy >= 0 && r.cy < CHUNK_GRID;
}

} // namespace

void chunk_apply_batch(ChunkResult* results, uint32_t count, void (*upload)(ChunkResult& result, void* user),
                       void* user) {
    std::bitset<CHUNK_COUNT> handled;
    for(uint32_t i = count; i-- > 0;) {
        ChunkResult& r = results[i];
        if(!result_in_grid(r))
            continue;
        const uint32_t index = grid_index(r.cx, r.cy);
        if(handled[index])
            continue; // an older result of a chunk already handled this frame
        handled[index] = true;
        upload(r, user);
    }
    for(uint32_t i = 0; i < count; i++)
        chunk_result_free(results[i]);
}
