// SPDX-License-Identifier: GPL-3.0-or-later
// Chunk results queue: workers stop adding results while the receiver has not
// taken them (the queue's mesh bytes stay within their bound however many jobs wait), every
// job still arrives once the receiver pops, a pool stops while its workers
// wait for room, and a result's arrays hold no more than its quads.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <shared_mutex>
#include <thread>

#include "test_chunk_fixtures.h"
#include "world/chunk.h"

namespace {

struct Pool {
    TestMap map{true};
    std::shared_mutex lock;
    Channel<ChunkJob> work;
    Channel<ChunkResult> results;
    ChunkWorkers workers;
    // Bound given in results of the flat map's chunks (one floor face per column).
    Pool(uint32_t results_max, int count) {
        channel_setup(work, 16);
        channel_setup(results, 4);
        ChunkWorkerSource source{&map.map, &lock, &work, &results};
        ChunkResult one = chunk_mesh_job(map.map, nullptr, ChunkJob{0, 0, {}, false}, false, false);
        source.results_max_bytes = results_max * chunk_result_bytes(one);
        chunk_result_free(one);
        chunk_start_workers(workers, source, count);
    }
    ~Pool() {
        chunk_stop_workers(workers);
        for(uint32_t n = channel_count(results); n > 0; n--) {
            ChunkResult r;
            channel_pop(results, r);
            chunk_result_free(r);
        }
    }
};

TEST(ChunkQueue, WorkersWaitForRoomAndEveryJobArrives) {
    constexpr uint32_t MAX = 3;
    constexpr int WORKERS = 3;
    constexpr int JOBS = 96;
    Pool pool(MAX, WORKERS);
    for(int i = 0; i < JOBS; i++)
        channel_push(pool.work, ChunkJob{i % CHUNK_GRID, i / CHUNK_GRID, {}, false});
    // Nobody pops for a while: the workers fill the queue to its bound and wait.
    for(int i = 0; i < 100 && channel_count(pool.work) > static_cast<uint32_t>(JOBS - 10); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for(int i = 0; i < 50; i++) {
        EXPECT_LE(channel_count(pool.results), MAX + WORKERS - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(channel_count(pool.work), 0u) << "the workers went on without room";
    std::set<int> seen;
    for(int i = 0; i < JOBS; i++) {
        ChunkResult r;
        channel_pop(pool.results, r);
        EXPECT_LE(channel_count(pool.results), MAX + WORKERS - 1);
        seen.insert(r.cy * CHUNK_GRID + r.cx);
        chunk_result_free(r);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(JOBS));
}

TEST(ChunkQueue, PoolStopsWhileWorkersWaitForRoom) {
    Pool pool(1, 4);
    for(int i = 0; i < 40; i++)
        channel_push(pool.work, ChunkJob{i % CHUNK_GRID, 0, {}, false});
    for(int i = 0; i < 200 && channel_count(pool.results) < 1; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    chunk_stop_workers(pool.workers); // returns: waiting workers are woken and end
    EXPECT_TRUE(pool.workers.threads.empty());
    EXPECT_LE(channel_count(pool.results), 1u + 4u);
}

TEST(ChunkQueue, ResultArraysHoldOnlyTheirQuads) {
    // The flat floor (one face per exposed voxel, fewer than the mesher
    // reserves for) and a stack of layers (two faces per voxel, more).
    TestMap flat(true), layers(true);
    for(int32_t x = 0; x < 16; x++)
        for(int32_t y = 0; y < 16; y++)
            for(int32_t z = 10; z < 60; z += 2)
                layers.set(x, y, z, grey(static_cast<uint32_t>(x + y + z)));
    for(const Map* map : {&flat.map, &layers.map})
        for(bool greedy : {false, true}) {
            ChunkResult r = chunk_mesh_job(*map, nullptr, ChunkJob{0, 0, {}, false}, greedy, !greedy);
            EXPECT_GT(r.tesselator.quad_count, 0u);
            EXPECT_LE(r.tesselator.quad_space - r.tesselator.quad_count, r.tesselator.quad_space / 8);
            chunk_result_free(r);
        }
}

} // namespace
