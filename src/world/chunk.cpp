// Chunk grid: marking chunks to remesh, the work queue and its worker threads,
// and the main-thread upload of finished meshes and minimap tiles.
#include "world/chunk.h"

#include <GL/glew.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/log.h"
#include "render/texture.h"
#include "world/mapstore.h"
#include "world/mesher.h"

std::array<Chunk, CHUNK_COUNT> chunk_grid;
HashTable<uint32_t, ChunkJob> chunk_updates;
std::mutex chunk_lock;
Channel<ChunkJob> chunk_work;
Channel<ChunkResult> chunk_results;

namespace {

// The client's workers: the one map under map_lock, the live settings.
ChunkWorkerSource client_source;

uint32_t grid_index(int32_t cx, int32_t cy) {
    return static_cast<uint32_t>(cy * CHUNK_GRID + cx);
}

ChunkJob job_for(int32_t cx, int32_t cy) {
    return ChunkJob{cx, cy, &chunk_grid[grid_index(cx, cy)]};
}

// Inserts chunk (cx, cy) into the update set; chunk_lock is held.
void mark(int32_t cx, int32_t cy) {
    hashtable_insert(chunk_updates, grid_index(cx, cy), job_for(cx, cy));
}

} // namespace

int chunk_worker_count(int processors) {
    if(processors > 31)
        return 16;
    if(processors >= 4)
        return processors / 2;
    return 1;
}

void chunk_setup() {
    for(int32_t cy = 0; cy < CHUNK_GRID; cy++) {
        for(int32_t cx = 0; cx < CHUNK_GRID; cx++) {
            Chunk& c = chunk_grid[grid_index(cx, cy)];
            c.x = cx;
            c.y = cy;
            c.created = 0;
            c.updated = 0;
            c.max_height = 1;
            c.group_limit = MeshGroups{}.limit;
        }
    }
    channel_setup(chunk_work, 1024);
    channel_setup(chunk_results, 1024);
    std::lock_guard lock(chunk_lock);
    hashtable_setup(chunk_updates, 64);
}

void chunk_init() {
    chunk_setup();
    // Every chunk starts out needing a mesh.
    {
        std::lock_guard lock(chunk_lock);
        for(int32_t cy = 0; cy < CHUNK_GRID; cy++)
            for(int32_t cx = 0; cx < CHUNK_GRID; cx++)
                mark(cx, cy);
    }
    client_source.map = &map;
    client_source.lock = &map_lock;
    client_source.work = &chunk_work;
    client_source.results = &chunk_results;
    client_source.greedy_meshing = &settings.greedy_meshing;
    client_source.ambient_occlusion = &settings.ambient_occlusion;
    const int workers = chunk_worker_count(static_cast<int>(std::thread::hardware_concurrency()));
    log_info("%i cores enabled for chunk generation", workers);
    chunk_start_workers(client_source, workers);
}

void chunk_start_workers(const ChunkWorkerSource& source, int count) {
    for(int i = 0; i < count; i++)
        std::thread(chunk_worker, &source).detach();
}

void chunk_result_free(ChunkResult& result) {
    tesselator_free(result.tesselator);
    std::free(result.minimap);
    result.minimap = nullptr;
}

ChunkResult chunk_mesh_job(const Map& source_map, std::shared_mutex* lock, const ChunkJob& job, bool greedy,
                           bool ao) {
    ChunkResult result;
    result.chunk = job.chunk;
    result.minimap = static_cast<uint8_t*>(std::malloc(CHUNK_TILE_BYTES));
    CHECK_ALLOCATION_ERROR(result.minimap);
    tesselator_create(result.tesselator, VERTEX_INT, 0);

    // Each worker thread keeps its snapshot storage between jobs.
    thread_local MapSnapshot snapshot;
    bool supported;
    {
        std::shared_lock guard = lock ? std::shared_lock(*lock) : std::shared_lock<std::shared_mutex>();
        supported = mesher_map_supported(source_map.width, source_map.height, source_map.depth);
        if(supported)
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
    return result;
}

void chunk_worker(const ChunkWorkerSource* source) {
    for(;;) {
        ChunkJob job;
        channel_pop(*source->work, job);
        if(!job.chunk)
            return;
        const bool greedy = source->greedy_meshing && *source->greedy_meshing;
        const bool ao = source->ambient_occlusion && *source->ambient_occlusion;
        ChunkResult result = chunk_mesh_job(*source->map, source->lock, job, greedy, ao);
        channel_push(*source->results, result);
    }
}

void chunk_mark_column(int32_t x, int32_t z, bool ambient_occlusion) {
    x &= CHUNK_GRID * CHUNK_SIZE - 1; // columns outside the map mark the wrapped column's chunks
    z &= CHUNK_GRID * CHUNK_SIZE - 1;
    const int32_t cx = x / CHUNK_SIZE, cy = z / CHUNK_SIZE;
    const int32_t mx = x % CHUNK_SIZE, mz = z % CHUNK_SIZE;
    // Neighbour across the edge the column lies on, wrapping at the map edge (-2 none).
    const int32_t nx = mx == 0 ? cx - 1 : (mx == CHUNK_SIZE - 1 ? cx + 1 : -2);
    const int32_t nz = mz == 0 ? cy - 1 : (mz == CHUNK_SIZE - 1 ? cy + 1 : -2);
    std::lock_guard lock(chunk_lock);
    mark(cx, cy);
    if(nx != -2)
        mark((nx + CHUNK_GRID) % CHUNK_GRID, cy);
    if(nz != -2)
        mark(cx, (nz + CHUNK_GRID) % CHUNK_GRID);
    // The diagonal chunk's corner vertices read this column's voxels; it is not
    // wrapped around the map edge.
    if(ambient_occlusion && nx != -2 && nz != -2 && nx >= 0 && nx < CHUNK_GRID && nz >= 0 && nz < CHUNK_GRID)
        mark(nx, nz);
}

void chunk_block_changed(int32_t x, int32_t z) {
    chunk_mark_column(x, z, settings.ambient_occlusion != 0);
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

void chunk_rebuild_all() {
    {
        std::lock_guard lock(chunk_work.mutex);
        chunk_work.count = 0;
        chunk_work.read_index = 0;
        chunk_work.write_index = 0;
        chunk_work.cond.notify_all();
    }
    std::array<uint32_t, 2048> order;
    const int n = chunk_rebuild_order(order);
    for(int i = 0; i < n; i++) {
        const uint32_t index = order[static_cast<size_t>(i)];
        channel_push(chunk_work, job_for(static_cast<int32_t>(index % CHUNK_GRID),
                                         static_cast<int32_t>(index / CHUNK_GRID)));
    }
}

void chunk_flush_updates() {
    std::lock_guard lock(chunk_lock);
    hashtable_for_each(chunk_updates, [](const uint32_t&, const ChunkJob& job) { channel_push(chunk_work, job); });
    hashtable_setup(chunk_updates, 8);
}

void chunk_apply_batch(ChunkResult* results, uint32_t count, void (*upload)(ChunkResult& result, void* user),
                       void* user) {
    for(uint32_t i = 0; i < count; i++)
        if(results[i].chunk)
            results[i].chunk->updated = 0;
    for(uint32_t i = count; i-- > 0;) {
        ChunkResult& r = results[i];
        if(!r.chunk || r.chunk->updated)
            continue; // an older result of a chunk already handled this frame
        r.chunk->updated = 1;
        upload(r, user);
    }
    for(uint32_t i = 0; i < count; i++)
        chunk_result_free(results[i]);
}

namespace {

void upload_result(ChunkResult& r, void*) {
    Chunk& chunk = *r.chunk;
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

} // namespace

void chunk_apply_results() {
    const uint32_t n = channel_count(chunk_results);
    if(n == 0)
        return;
    std::vector<ChunkResult> popped(n);
    for(uint32_t i = 0; i < n; i++)
        channel_pop(chunk_results, popped[i]);
    chunk_apply_batch(popped.data(), n, upload_result, nullptr);
}
