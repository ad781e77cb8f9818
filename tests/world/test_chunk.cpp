// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the chunk grid: marking at chunk and map edges, the update set and
// its flush, the rebuild order, the worker count rule, the worker pool and the
// application of results (newest per chunk, all freed).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "test_chunk_fixtures.h"
#include "world/chunk.h"

namespace {

using ChunkSet = std::set<std::pair<int, int>>;

// Copies the pending updates into an ordered set, so tests need not care about hash order. It
// takes chunks.lock itself and releases it on return, so the caller must not hold it. On the way
// it checks that each key is the grid index of its job, cy * CHUNK_GRID + cx.
ChunkSet marked(ChunkSystem& chunks) {
    ChunkSet out;
    std::lock_guard lock(chunks.lock);
    hashtable_for_each(chunks.updates, [&](const uint32_t& key, const ChunkJob& job) {
        EXPECT_EQ(key, static_cast<uint32_t>(job.cy * CHUNK_GRID + job.cx));
        EXPECT_FALSE(job.stop);
        out.insert({job.cx, job.cy});
    });
    return out;
}

// x and z are map columns, while expected holds chunk coordinates, 16 columns to a chunk.
struct MarkCase {
    int x, z;
    bool ao;
    ChunkSet expected;
};

TEST(ChunkMarking, ChunksAtChunkAndMapEdges) {
    // A column on a chunk's edge also marks the neighbour across it, wrapping round the map. For
    // (300, 511), 300 is 12 columns into chunk 18 and marks no x neighbour, while 511 is the last
    // column of chunk 31 and adds chunk 0. The diagonal chunk is added only with ambient
    // occlusion, and only when both steps stay inside the map.
    const MarkCase cases[] = {
        {5, 5, true, {{0, 0}}},
        {16, 16, false, {{1, 1}, {0, 1}, {1, 0}}},
        {16, 16, true, {{1, 1}, {0, 1}, {1, 0}, {0, 0}}},
        {15, 15, true, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {16, 5, true, {{1, 0}, {0, 0}}},
        {0, 0, false, {{0, 0}, {31, 0}, {0, 31}}},
        {0, 0, true, {{0, 0}, {31, 0}, {0, 31}}}, // the diagonal never wraps
        {511, 511, true, {{31, 31}, {0, 31}, {31, 0}}},
        {0, 16, true, {{0, 1}, {31, 1}, {0, 0}}},
        {511, 100, true, {{31, 6}, {0, 6}}},
        {300, 511, false, {{18, 31}, {18, 0}}},
    };
    for(const MarkCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.z << " ao " << c.ao);
        // A new system for each case, so marks do not carry over.
        ChunkSystem chunks;
        chunk_mark_column(chunks, c.x, c.z, c.ao);
        EXPECT_EQ(marked(chunks), c.expected);
    }
}

TEST(ChunkMarking, ManyEditsInOneFrameMarkEachChunkOnceAndFlushMovesThemToWork) {
    ChunkSystem chunks;
    // Columns 20 to 22 by 40 lie inside chunk (1, 2) and column (100, 100) inside (6, 6), none on
    // an edge, so the 100 calls must leave just two entries.
    for(int i = 0; i < 50; i++) {
        chunk_mark_column(chunks, 20 + i % 3, 40, false);
        chunk_mark_column(chunks, 100, 100, false);
    }
    EXPECT_EQ(marked(chunks), (ChunkSet{{1, 2}, {6, 6}}));
    chunk_flush_updates(chunks, ChunkOptions{true, false});
    EXPECT_TRUE(marked(chunks).empty());
    EXPECT_EQ(chunks.updates.capacity, 8u);
    ASSERT_EQ(channel_count(chunks.work), 2u);
    // Gathered in a set because the order in which the flush walks the table is not part of the
    // check.
    ChunkSet queued;
    for(int i = 0; i < 2; i++) {
        ChunkJob job;
        channel_pop(chunks.work, job);
        EXPECT_FALSE(job.stop);
        EXPECT_TRUE(job.options.greedy_meshing) << "the flush's options travel with the job";
        EXPECT_FALSE(job.options.ambient_occlusion);
        queued.insert({job.cx, job.cy});
    }
    EXPECT_EQ(queued, (ChunkSet{{1, 2}, {6, 6}}));
}

TEST(ChunkGrid, WorkerCountRule) {
    // Half the processors, rounded down and kept between 1 and 16: 15 gives 7, 0 still gives 1,
    // and 64 stops at 16.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1},  {2, 1},   {3, 1},   {4, 2},
                                         {8, 4}, {15, 7}, {31, 15}, {32, 16}, {64, 16}};
    for(const auto& [processors, workers] : cases)
        EXPECT_EQ(chunk_worker_count(processors), workers) << processors;
}

TEST(ChunkGrid, RebuildQueuesRingsFromTheCentreAndDropsPendingJobs) {
    ChunkSystem chunks;
    // A job left over from before. If the rebuild kept it, the count would be 1089 and (3, 3)
    // would come out first.
    channel_push(chunks.work, ChunkJob{3, 3, {}, false});
    chunk_rebuild_all(chunks, ChunkOptions{false, true});
    std::vector<std::pair<int, int>> order;
    // Read once before the loop, since each pop lowers the count.
    const uint32_t n = channel_count(chunks.work);
    for(uint32_t i = 0; i < n; i++) {
        ChunkJob job;
        channel_pop(chunks.work, job);
        order.push_back({job.cx, job.cy});
        EXPECT_TRUE(job.options.ambient_occlusion);
    }
    // Ring k is a square of 2k chunks a side, walked as four full sides, which makes 8k jobs. For
    // k from 1 to 16 that is 8 * 136 = 1088, the 1024 chunks plus 4 repeated corners in each of 16
    // rings.
    ASSERT_EQ(order.size(), 1088u); // every ring's corners twice
    const std::vector<std::pair<int, int>> first = {{15, 15}, {15, 16}, {15, 15}, {16, 15},
                                                    {16, 15}, {16, 16}, {15, 16}, {16, 16}};
    EXPECT_TRUE(std::equal(first.begin(), first.end(), order.begin()));
    // The second ring starts at (14, 14); the last job is the outer ring's far corner.
    EXPECT_EQ(order[8], (std::pair<int, int>{14, 14}));
    EXPECT_EQ(order.back(), (std::pair<int, int>{31, 31}));
    // The set drops the repeats, so 1024 entries show that no chunk was left out.
    const std::set<std::pair<int, int>> all(order.begin(), order.end());
    EXPECT_EQ(all.size(), 1024u);
}

// Results built by hand: a tesselator with `quads` quads and a tile.
ChunkResult fake_result(int32_t cx, int32_t cy, uint32_t quads, int32_t max_height) {
    ChunkResult r;
    r.cx = cx;
    r.cy = cy;
    r.max_height = max_height;
    tesselator_create(r.tesselator, VERTEX_INT, 0);
    for(uint32_t i = 0; i < quads; i++)
        tesselator_add_box_face(r.tesselator, 3, 0, 0, 0, 1, 1, 1);
    // The tile's bytes are left unset, as these tests look only at whether the pointer was freed
    // and cleared. Ownership passes to chunk_apply_batch.
    r.minimap = static_cast<uint8_t*>(std::malloc(CHUNK_TILE_BYTES));
    return r;
}

struct Uploads {
    std::vector<std::pair<int32_t, uint32_t>> seen; // grid index, quad count
};

// user carries the Uploads object through the callback's untyped pointer. The figures are copied
// during the call because the batch frees the result's buffers.
void record_upload(ChunkResult& r, void* user) {
    static_cast<Uploads*>(user)->seen.push_back({r.cy * CHUNK_GRID + r.cx, r.tesselator.quad_count});
}

TEST(ChunkApply, OnlyTheNewestResultPerChunkIsUploadedAndAllAreFreed) {
    ChunkSystem chunks;
    const int32_t a = 0, b = 5; // grid indices: chunks (0, 0) and (5, 0)
    std::vector<ChunkResult> results = {fake_result(0, 0, 1, 10), fake_result(5, 0, 2, 20), fake_result(0, 0, 3, 30)};
    Uploads uploads;
    chunk_apply_batch(results.data(), static_cast<uint32_t>(results.size()), record_upload, &uploads);
    // Newest first: a's second result, then b's; a's first is skipped.
    ASSERT_EQ(uploads.seen.size(), 2u);
    EXPECT_EQ(uploads.seen[0], (std::pair<int32_t, uint32_t>{a, 3}));
    EXPECT_EQ(uploads.seen[1], (std::pair<int32_t, uint32_t>{b, 2}));
    // The skipped result must be freed as well, so all three are checked, not just the two
    // uploaded.
    for(const ChunkResult& r : results) {
        EXPECT_EQ(r.tesselator.vertices, nullptr);
        EXPECT_EQ(r.tesselator.colors, nullptr);
        EXPECT_EQ(r.minimap, nullptr);
    }
    // A later frame handles the chunk again.
    std::vector<ChunkResult> next = {fake_result(0, 0, 4, 10)};
    // The second batch holds the same chunk again, so the record of chunks already handled must
    // not outlast one batch.
    uploads.seen.clear();
    chunk_apply_batch(next.data(), 1, record_upload, &uploads);
    ASSERT_EQ(uploads.seen.size(), 1u);
    EXPECT_EQ(uploads.seen[0].second, 4u);
}

TEST(ChunkWorkers, PoolMeshesEveryJobLikeADirectCall) {
    TestMap t(true);
    // 37 is odd, so i * 37 % 512 differs for each i below 512, and the 200 voxels stand in 200
    // different columns.
    for(int i = 0; i < 200; i++)
        t.set((i * 37) % 512, (i * 91) % 512, 40 + i % 20, grey(static_cast<uint32_t>(i)));
    std::shared_mutex lock;
    Channel<ChunkJob> work;
    Channel<ChunkResult> results;
    channel_setup(work, 16);
    channel_setup(results, 16);
    const ChunkOptions options{false, true};
    // The workers hold only pointers to the map, the lock and both channels, so all of these must
    // outlive the threads, which are joined below.
    const ChunkWorkerSource source{&t.map, &lock, &work, &results};
    std::vector<std::thread> threads;
    for(int i = 0; i < 4; i++)
        threads.emplace_back(chunk_worker, &source);
    // All the jobs go in before the first result is taken out, so the channels have to grow past
    // the 16 places given at setup.
    for(int i = 0; i < CHUNK_COUNT; i++)
        channel_push(work, ChunkJob{i % CHUNK_GRID, i / CHUNK_GRID, options, false});
    uint64_t quads = 0;
    std::set<int32_t> seen;
    for(int i = 0; i < CHUNK_COUNT; i++) {
        ChunkResult r;
        channel_pop(results, r);
        seen.insert(r.cy * CHUNK_GRID + r.cx);
        // Results arrive in any order, so the direct call takes its chunk from the result. The
        // last two arguments repeat the pool's options: no greedy meshing, with ambient occlusion.
        ChunkResult direct = chunk_mesh_job(t.map, &lock, ChunkJob{r.cx, r.cy, {}, false}, false, true);
        // The counts must agree first, because the next comparison reads that many quads from both
        // buffers, at 16 bytes of colour each.
        ASSERT_EQ(r.tesselator.quad_count, direct.tesselator.quad_count);
        ASSERT_EQ(std::memcmp(r.tesselator.colors, direct.tesselator.colors, r.tesselator.quad_count * 16), 0);
        ASSERT_EQ(std::memcmp(r.minimap, direct.minimap, CHUNK_TILE_BYTES), 0);
        EXPECT_EQ(r.max_height, direct.max_height);
        quads += r.tesselator.quad_count;
        chunk_result_free(r);
        chunk_result_free(direct);
    }
    // One stop job per thread, sent once all the results are in, so no worker quits with work
    // still queued.
    for(size_t i = 0; i < threads.size(); i++)
        channel_push(work, ChunkJob{0, 0, {}, true});
    for(auto& th : threads)
        th.join();
    // As many different chunks as results means none was meshed twice and none was lost.
    EXPECT_EQ(seen.size(), static_cast<size_t>(CHUNK_COUNT));
    // Floor tops plus six faces per floating voxel (no two of them touch).
    EXPECT_EQ(quads, 512u * 512u + 200u * 6u);
}

} // namespace
