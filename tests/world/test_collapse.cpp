// SPDX-License-Identifier: GPL-3.0-or-later
// Collapse check: floating structures are found, removed and returned as debris
// (voxels, pivot, faces); grounded ones are left alone; requests queue the
// right neighbours; the worker thread delivers results.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "world/chunk.h"
#include "world/collapse.h"
#include "world/map.h"

namespace {

// Coordinates are in the game frame, where y is the height. Cases that don't care about colour
// leave it out and get the grey-blue default.
struct Voxel {
    int32_t x, y, z;
    uint32_t color = 0x00506070;
};

// Goes through map_set_block one voxel at a time, so the world's listener hears these edits too. A
// test that measures only the removal must reset or replace its listener after this call.
void place(World& world, const std::vector<Voxel>& voxels) {
    for(const Voxel& v : voxels)
        map_set_block(world, v.x, v.y, v.z, v.color);
}

// The arguments run x, z, then the two heights, unlike the x, y, z order used elsewhere. Both ends
// are included, so column(10, 10, 1, 5) gives five voxels; y1 below y0 gives none.
std::vector<Voxel> column(int32_t x, int32_t z, int32_t y0, int32_t y1) {
    std::vector<Voxel> out;
    for(int32_t y = y0; y <= y1; y++)
        out.push_back({x, y, z});
    return out;
}

// Each test gets a new flat world and chunk system, but the cases looped over inside one test
// share them. That is why those cases build at coordinates far apart.
class Collapse : public testing::Test {
  protected:
    void SetUp() override {
        world.listener = chunk_map_listener(chunks);
        map_init(world); // flat: game height 0 is the floor
    }
    // Most tests here never start the worker, so this call also has to work when there is nothing
    // to stop.
    void TearDown() override { collapse_shutdown(); } // the worker reads this test's world
    ChunkSystem chunks;                               // before the world: its listener points here
    World world;
};

TEST_F(Collapse, HangingBridgeFallsAsOneDebrisRecord) {
    // The pillar stands on the floor at height 0 and fills heights 1 to 5. The two bridge voxels
    // continue from its top at x = 11 and 12, so taking out the top cuts them off while heights 1
    // to 4 still reach the floor.
    place(world, column(10, 10, 1, 5));
    place(world, {{11, 5, 10, 0x000000C8}, {12, 5, 10, 0x0000C800}});
    map_set_block(world, 10, 5, 10, BLOCK_REMOVE); // the bridge's only support

    Debris grounded{};
    EXPECT_FALSE(collapse_check(world, {10, 4, 10}, grounded)); // the rest of the pillar stands
    EXPECT_TRUE(map_solid_at(world, 10, 4, 10));

    Debris d{};
    ASSERT_TRUE(collapse_check(world, {11, 5, 10}, d));
    EXPECT_EQ(d.voxel_count, 2u);
    ASSERT_NE(d.voxels, nullptr);
    EXPECT_EQ(d.voxels->size, 2u);
    ASSERT_NE(hashtable_lookup(*d.voxels, debris_key(11, 5, 10)), nullptr);
    EXPECT_EQ(*hashtable_lookup(*d.voxels, debris_key(11, 5, 10)), 0x000000C8u);
    EXPECT_EQ(*hashtable_lookup(*d.voxels, debris_key(12, 5, 10)), 0x0000C800u);
    const float centre[3] = {12.0f, 5.5f, 10.5f}; // midpoint plus 0.5 on each axis
    // In x the voxels run from 11 to 12, so the midpoint is 11.5 and the added half gives 12.0,
    // since voxel n fills n to n + 1. The position starts equal to the pivot, so faces stored
    // around the pivot first appear where the voxels stood.
    for(int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(d.pivot[i], centre[i]);
        EXPECT_FLOAT_EQ(d.position[i], centre[i]);
        EXPECT_EQ(d.velocity[i], 0.0f);
        EXPECT_EQ(d.rotation[i], 0.0f);
    }
    EXPECT_LT(d.spin, 4u);
    EXPECT_FALSE(map_solid_at(world, 11, 5, 10));
    EXPECT_FALSE(map_solid_at(world, 12, 5, 10));

    // Two cubes sharing one side: ten outer faces, each a unit square around the pivot.
    ASSERT_EQ(d.faces.vertex_type, VERTEX_FLOAT);
    // Two cubes have 12 sides; the touching pair is left out, one from each cube.
    ASSERT_EQ(d.faces.quad_count, 10u);
    const float* v = tesselator_vertices_float(d.faces);
    // A quad is 12 floats, four corners of x, y, z, so k % 3 picks the axis. Adding the pivot back
    // must give whole numbers: the lower corner of height 5 is stored as -0.5, and -0.5 + 5.5 = 5.
    for(uint32_t q = 0; q < d.faces.quad_count; q++)
        for(int k = 0; k < 12; k++) {
            float local = v[q * 12 + k] + centre[k % 3];
            EXPECT_FLOAT_EQ(local, std::round(local)) << "quad " << q; // corners on the voxel grid
        }
    // The red voxel's faces, in the order bottom, top, -z, +z, -x (its +x side is the green voxel).
    const uint8_t red_faces[5][4] = {
        {100, 0, 0, 204}, {200, 0, 0, 204}, {140, 0, 0, 204}, {120, 0, 0, 204}, {180, 0, 0, 204}};
    // The first four sides are shaded as for red, but the fifth is +x, because green's -x side is
    // the covered one. From 200, the +x side gives 160 where red's -x side gives 180. The fourth
    // byte is 204 on every face.
    const uint8_t green_faces[5][4] = {
        {0, 100, 0, 204}, {0, 200, 0, 204}, {0, 140, 0, 204}, {0, 120, 0, 204}, {0, 160, 0, 204}};
    std::vector<std::vector<uint8_t>> red, green;
    // Each quad has 16 colour bytes, four for each corner. The first byte is non-zero only for the
    // red voxel, so it sorts the faces by voxel while keeping their order, whichever voxel was
    // meshed first.
    for(uint32_t q = 0; q < d.faces.quad_count; q++) {
        const uint8_t* c = d.faces.colors + q * 16;
        for(int k = 1; k < 4; k++)
            EXPECT_EQ(0, std::memcmp(c, c + 4 * k, 4)) << "quad " << q << " is one colour";
        (c[0] ? red : green).push_back({c[0], c[1], c[2], c[3]});
    }
    // These stop the test on a wrong count, since the loop below indexes both lists up to 4.
    ASSERT_EQ(red.size(), 5u);
    ASSERT_EQ(green.size(), 5u);
    for(size_t i = 0; i < 5; i++) {
        EXPECT_EQ(red[i], std::vector<uint8_t>(red_faces[i], red_faces[i] + 4)) << "red face " << i;
        EXPECT_EQ(green[i], std::vector<uint8_t>(green_faces[i], green_faces[i] + 4)) << "green face " << i;
    }
    collapse_debris_release(d);
    EXPECT_EQ(d.voxels, nullptr);
}

TEST_F(Collapse, GroundIsHeightZeroAndOne) {
    // The voxels number is read only when the structure falls, so the standing cases give 0.
    struct Case {
        const char* name;
        std::vector<Voxel> build;
        CollapseRequest request;
        bool falls;
        uint32_t voxels;
    } cases[] = {
        {"a voxel at height 2 over air floats", {{50, 2, 50}}, {50, 2, 50}, true, 1},
        {"a column reaching height 1 stands", column(60, 60, 1, 4), {60, 4, 60}, false, 0},
        {"a request below height 2 is dropped", {{70, 1, 70}}, {70, 1, 70}, false, 0},
        {"a request for air is dropped", {}, {80, 10, 80}, false, 0},
        {"a bar whose far end has a leg to the ground stands",
         [] {
             // The leg is at x = 95 and the bar runs over x = 90 to 94 at height 6. The request
             // names x = 90, so the search has to cross the whole bar before it meets the ground.
             std::vector<Voxel> v = column(95, 90, 1, 6);
             for(int32_t x = 90; x < 95; x++)
                 v.push_back({x, 6, 90});
             return v;
         }(),
         {90, 6, 90},
         false,
         0},
        {"a ring floats whole",
         [] {
             // The middle of the 3 x 3 square is left out, which leaves 8 voxels. The ring closes
             // on itself, so the search reaches some voxels from two sides and must still count
             // each once.
             std::vector<Voxel> v;
             for(int32_t x = 0; x < 3; x++)
                 for(int32_t z = 0; z < 3; z++)
                     if(x != 1 || z != 1)
                         v.push_back({200 + x, 8, 200 + z});
             return v;
         }(),
         {200, 8, 200},
         true,
         8},
        {"a structure at the map edge does not wrap to the far side", {{0, 3, 5}, {511, 3, 5}}, {0, 3, 5}, true, 1},
    };
    // The edge case expects one voxel: x = 0 and x = 511 would be neighbours if the search wrapped
    // as map_solid_at does.
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place(world, c.build);
        Debris d{};
        bool fell = collapse_check(world, c.request, d);
        EXPECT_EQ(fell, c.falls);
        // Branches on the real result and not the expected one, so debris is released even when
        // the expectation above has failed.
        if(fell) {
            EXPECT_EQ(d.voxel_count, c.voxels);
            EXPECT_FALSE(map_solid_at(world, c.request.x, c.request.y, c.request.z));
            collapse_debris_release(d);
        } else {
            EXPECT_EQ(d.voxels, nullptr); // untouched
            for(const Voxel& v : c.build)
                EXPECT_TRUE(map_solid_at(world, v.x, v.y, v.z));
        }
    }
}

// The one-pass removal leaves the map and the marked chunks as removing the
// same voxels one by one with map_set_block does.
TEST_F(Collapse, RemovalMatchesOneEditPerVoxel) {
    // The second world has its own chunk system, so the marks of the two ways of removing can be
    // compared.
    ChunkSystem other_chunks;
    World other;
    other.listener = chunk_map_listener(other_chunks);
    map_init(other);
    // A floating slab with holes and a hanging wall, over grounded pillars in
    // between (which the slab never touches), crossing chunk edges.
    std::vector<Voxel> build;
    for(int32_t x = 40; x < 70; x++)
        for(int32_t z = 28; z < 50; z++) {
            // 7x + 3z is divisible by 5 exactly when x and z leave the same remainder, as at x =
            // 40, z = 30 (370). The holes therefore form diagonal lines, and the bands between
            // them meet face to face only through the wall at x = 40. The colour differs for every
            // x and z, so a swapped entry shows.
            if((x * 7 + z * 3) % 5 != 0)
                build.push_back({x, 20, z, static_cast<uint32_t>(0x00102030 + x * 256 + z)});
            if(x == 40)
                for(int32_t y = 12; y < 20; y++)
                    build.push_back({x, y, z, 0x00FF8040});
        }
    // The pillars end at height 18 and the slab lies at 20, so the air at 19 keeps the slab off
    // the ground.
    for(int32_t x = 42; x < 70; x += 6)
        for(const Voxel& v : column(x, 30, 1, 18))
            build.push_back(v);
    place(world, build);
    place(other, build);
    // Building has already marked chunks in both systems. Emptying the tables here leaves only the
    // marks of the removal to compare.
    for(ChunkSystem* c : {&chunks, &other_chunks}) {
        std::lock_guard lock(c->lock);
        hashtable_setup(c->updates, 8);
    }
    Debris d{};
    ASSERT_TRUE(collapse_check(world, {41, 20, 29}, d));
    ASSERT_NE(d.voxels, nullptr);
    EXPECT_GT(d.voxel_count, 300u);
    // The other world loses exactly the voxels the debris lists, whatever their number. This has
    // to come before the release, which gives up the table.
    hashtable_for_each(*d.voxels, [&](uint32_t key, uint32_t) {
        map_set_block(other, debris_key_x(key), debris_key_y(key), debris_key_z(key), BLOCK_REMOVE);
    });
    collapse_debris_release(d);
    ASSERT_EQ(world.map.geometry, other.map.geometry);
    ASSERT_EQ(world.map.color_lists.size(), other.map.color_lists.size());
    // Entries are compared position by position up to the count, so the order within each list
    // must match too, not just its contents.
    for(size_t i = 0; i < world.map.color_lists.size(); i++) {
        const MapColorList& a = world.map.color_lists[i];
        const MapColorList& b = other.map.color_lists[i];
        ASSERT_EQ(a.count, b.count) << "list " << i;
        for(int32_t k = 0; k < a.count; k++) {
            EXPECT_EQ(a.entries[k].key, b.entries[k].key) << "list " << i;
            EXPECT_EQ(a.entries[k].color, b.entries[k].color) << "list " << i;
        }
    }
    // The order in which a hash table is walked can depend on how it was filled, so the keys are
    // sorted first. The check for an empty list keeps two tables without marks from passing as
    // equal.
    std::vector<uint32_t> marked, other_marked;
    hashtable_for_each(chunks.updates, [&](uint32_t key, const ChunkJob&) { marked.push_back(key); });
    hashtable_for_each(other_chunks.updates, [&](uint32_t key, const ChunkJob&) { other_marked.push_back(key); });
    std::sort(marked.begin(), marked.end());
    std::sort(other_marked.begin(), other_marked.end());
    EXPECT_EQ(marked, other_marked);
    EXPECT_FALSE(marked.empty());
}

// FNV-1a over bytes.
uint64_t bytes_hash(const void* data, size_t size, uint64_t h = 14695981039346656037ull) {
    // Passing an earlier result as h carries the hash on, as if the arrays lay end to end. A size
    // of 0 returns h unchanged, and the 64-bit product is meant to wrap.
    const auto* p = static_cast<const uint8_t*>(data);
    for(size_t i = 0; i < size; i++)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The debris of a fixed structure keeps its exact faces (positions, colours
// and their order: the debris is drawn translucent, so order shows) and its
// voxel table's iteration order; a listener without the batch call hears
// every changed column once.
TEST_F(Collapse, DebrisFacesAndColumnsStayExactlyAsBuilt) {
    // Height 30 is filled for all 24 x 15 columns and ties the structure together. Above it a
    // column has (3x + z) % 4 more places, 0 at x = 100, z = 200 and 3 at x = 101, less the holes
    // from the % 7 rule. The colour's mask applies after the multiplication.
    std::vector<Voxel> build;
    for(int32_t x = 100; x < 124; x++)
        for(int32_t z = 200; z < 215; z++)
            for(int32_t y = 30; y < 31 + (x * 3 + z) % 4; y++)
                if(y == 30 || (x + 2 * z + y) % 7 != 0)
                    build.push_back({x, y, z, static_cast<uint32_t>(0x00010203 * (x + y * 5 + z * 11) & 0x00FFFFFF)});
    place(world, build);
    struct Heard {
        std::vector<std::pair<int32_t, int32_t>> columns;
    } heard;
    // Set after the structure is placed, so only the removal is heard. The lambda captures nothing
    // and reaches its list through the user pointer.
    world.listener =
        MapListener{[](void* user, int32_t x, int32_t z) { static_cast<Heard*>(user)->columns.emplace_back(x, z); },
                    &heard, nullptr};
    Debris d{};
    ASSERT_TRUE(collapse_check(world, {110, 30, 207}, d));
    // Only the quads in use are hashed, 12 floats and 16 colour bytes each, so spare room in the
    // arrays cannot affect the result.
    uint64_t h = bytes_hash(d.faces.vertices, static_cast<size_t>(d.faces.quad_count) * 12 * sizeof(float));
    h = bytes_hash(d.faces.colors, static_cast<size_t>(d.faces.quad_count) * 16, h);
    hashtable_for_each(*d.voxels, [&](uint32_t key, uint32_t color) {
        h = bytes_hash(&key, sizeof key, h);
        h = bytes_hash(&color, sizeof color, h);
    });
    h = bytes_hash(d.pivot, sizeof d.pivot, h);
    // A change in any value or in the order of faces or voxels changes the hash. The message
    // prints the new hash and both counts, which helps to tell a changed structure from a changed
    // order.
    EXPECT_EQ(h, 0x5194d1fce0932515ull) << std::hex << h << " faces " << std::dec << d.faces.quad_count << " voxels "
                                        << d.voxel_count;
    // Sorting brings repeats side by side for adjacent_find. With no repeats, the size below is
    // the number of different columns.
    std::vector<std::pair<int32_t, int32_t>> sorted = heard.columns;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a column heard twice";
    EXPECT_EQ(sorted.size(), 24u * 15u);
    collapse_debris_release(d);
}

// The count is read before each pop, so an empty channel ends the loop instead of blocking it.
// That holds only while nobody else pops: another reader could take the last request in between.
std::vector<CollapseRequest> drain_requests() {
    std::vector<CollapseRequest> out;
    while(channel_count(collapse_requests) > 0) {
        CollapseRequest r;
        channel_pop(collapse_requests, r);
        out.push_back(r);
    }
    return out;
}

// Runs before the worker is started (so nothing else pops the channel).
TEST_F(Collapse, RequestQueuesSolidNeighboursInOrder) {
    // collapse_init is not called in this test, so the channel has to be set up by hand.
    channel_setup(collapse_requests, 16);
    // The expected order is +x, -x, +z, -z, below, above, with air skipped. The first case places
    // its voxels in a different order, so the result cannot simply echo the order of building.
    struct Case {
        CollapseRequest removed;
        std::vector<Voxel> around;
        std::vector<CollapseRequest> queued;
    } cases[] = {
        {{100, 5, 100},
         {{100, 6, 100}, {100, 4, 100}, {99, 5, 100}, {101, 5, 100}, {100, 5, 99}, {100, 5, 101}},
         {{101, 5, 100}, {99, 5, 100}, {100, 5, 101}, {100, 5, 99}, {100, 4, 100}, {100, 6, 100}}},
        {{120, 5, 120}, {{121, 5, 120}, {120, 6, 120}}, {{121, 5, 120}, {120, 6, 120}}},
        {{140, 2, 140}, {{140, 1, 140}, {141, 2, 140}}, {{141, 2, 140}}}, // height 1 is ground
        {{0, 5, 511},
         {{511, 5, 511}, {1, 5, 511}, {0, 5, 0}, {0, 5, 510}},
         {{1, 5, 511}, {0, 5, 510}}}, // no neighbour across the map edge
    };
    for(const Case& c : cases) {
        place(world, c.around);
        // The removed voxel was never placed; the call needs only its coordinates, because it
        // looks at the neighbours.
        collapse_request(world, c.removed.x, c.removed.y, c.removed.z);
        std::vector<CollapseRequest> got = drain_requests();
        ASSERT_EQ(got.size(), c.queued.size()) << "around " << c.removed.x << ", " << c.removed.y;
        for(size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].x, c.queued[i].x) << i;
            EXPECT_EQ(got[i].y, c.queued[i].y) << i;
            EXPECT_EQ(got[i].z, c.queued[i].z) << i;
        }
    }
}

TEST_F(Collapse, WorkerReturnsTheFallenStructure) {
    collapse_init(world);
    place(world, column(300, 300, 1, 9));
    place(world, {{301, 9, 300}, {302, 9, 300}, {303, 9, 300}});
    map_set_block(world, 300, 9, 300, BLOCK_REMOVE);
    collapse_request(world, 300, 9, 300); // the bridge end and the pillar below

    // One deadline covers both waits below, so a stuck worker fails the test instead of hanging
    // it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while(channel_count(collapse_results) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Stops the test when nothing arrived, as the pop below would then wait without a limit.
    ASSERT_EQ(channel_count(collapse_results), 1u);
    Debris d{};
    channel_pop(collapse_results, d);
    EXPECT_EQ(d.voxel_count, 3u);
    // The bridge runs from x = 301 to 303: midpoint 302, plus 0.5.
    EXPECT_FLOAT_EQ(d.pivot[0], 302.5f);
    collapse_debris_release(d);
    // The worker finishes the grounded pillar's request without a result.
    while(channel_count(collapse_requests) > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // An empty channel shows only that the worker has taken the last request, not that it has
    // finished it. The pause gives a wrong result time to appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(channel_count(collapse_results), 0u);
    EXPECT_TRUE(map_solid_at(world, 300, 8, 300));
    // The worker stops and is joined; a later start gives a fresh worker.
    collapse_shutdown();
    // A second stop in a row must return as well, with no worker left to join.
    collapse_shutdown();
    collapse_init(world);
    place(world, column(310, 310, 5, 9)); // floating from height 5
    // Height 4 is air, and of its six neighbours only the voxel at height 5 is solid. One request
    // is queued, so a single result holds all five voxels.
    collapse_request(world, 310, 4, 310);
    // No polling here: the pop itself waits until the new worker delivers.
    channel_pop(collapse_results, d);
    EXPECT_EQ(d.voxel_count, 5u);
    collapse_debris_release(d);
    collapse_shutdown();
}

} // namespace
