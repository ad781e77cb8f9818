// SPDX-License-Identifier: GPL-3.0-or-later
// Map operations in game coordinates: frame and colour conversion, locked
// queries and edits on a World, chunk marking through its listener, block lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "world/chunk.h"
#include "world/map.h"

namespace {

TEST(MapColors, ConversionSwapsRedAndBlue) {
    struct Case {
        uint32_t in, out;
    } cases[] = {
        {0x000000FF, 0x00FF0000}, {0x00FF0000, 0x000000FF}, {0x0000FF00, 0x0000FF00},
        {0x00674028, 0x00284067}, {0x7F123456, 0x00563412}, // the top byte is dropped
    };
    for(const Case& c : cases)
        EXPECT_EQ(map_color_convert(c.in), c.out) << std::hex << c.in;
}

class MapOps : public testing::Test {
  protected:
    void SetUp() override {
        world.listener = chunk_map_listener(chunks);
        map_init(world);
    }
    ChunkSystem chunks; // before the world: its listener points here
    World world;
    std::vector<uint32_t> marked_chunks() {
        std::vector<uint32_t> keys;
        std::lock_guard lock(chunks.lock);
        hashtable_for_each(chunks.updates, [&](uint32_t key, ChunkJob&) { keys.push_back(key); });
        std::sort(keys.begin(), keys.end());
        return keys;
    }
};

TEST_F(MapOps, GameFrameMapsOntoTheStoreFrame) {
    map_set_block(world, 10, 5, 20, 0x00112233);
    EXPECT_TRUE(map_solid_at(world, 10, 5, 20));
    EXPECT_TRUE(mapstore_is_solid(world.map, 10, 20, 58));
    EXPECT_EQ(mapstore_get_color(world.map, 10, 20, 58), 0x00332211u);
    EXPECT_EQ(map_color_at(world, 10, 5, 20), 0x00112233u);
    struct Case {
        int32_t x, y, z;
        bool solid;
        uint32_t color;
    } cases[] = {
        {10, 0, 20, true, 0x00284067}, // the flat floor: default colour in game order
        {10, 1, 20, false, 0},         // air
        {10, 64, 20, false, 0},        // above the map
        {10, -1, 20, true, 0},         // below the map: solid, but no colour
        {522, 5, 20, true, 0},         // x wraps for the solid test only
        {10, 5, 532, true, 0},         // z too
        {-502, 5, 20, true, 0},
    };
    for(const Case& c : cases) {
        EXPECT_EQ(map_solid_at(world, c.x, c.y, c.z), c.solid) << c.x << ", " << c.y << ", " << c.z;
        EXPECT_EQ(map_color_at(world, c.x, c.y, c.z), c.color) << c.x << ", " << c.y << ", " << c.z;
    }
}

TEST_F(MapOps, RemovalUncoversTheDefaultColour) {
    map_set_block(world, 30, 0, 30, 0x000000FF); // a red floor voxel...
    EXPECT_EQ(map_color_at(world, 30, 0, 30), 0x000000FFu);
    map_set_block(world, 30, 1, 30, 0x0000FF00); // ...covered, so its colour is forgotten
    map_set_block(world, 30, 1, 30, BLOCK_REMOVE);
    EXPECT_FALSE(map_solid_at(world, 30, 1, 30));
    EXPECT_EQ(map_color_at(world, 30, 0, 30), 0x00284067u);
}

TEST_F(MapOps, EditsMarkTheChunksOfTheColumn) {
    struct Case {
        int32_t x, z;
        std::vector<uint32_t> chunks; // grid indices cy * 32 + cx
    } cases[] = {
        {40, 40, {2 * 32 + 2}},
        {16, 40, {2 * 32 + 0, 2 * 32 + 1}},
        {0, 40, {2 * 32 + 0, 2 * 32 + 31}},
        {600, 40, {}}, // outside the map: nothing changed, nothing marked
    };
    for(const Case& c : cases) {
        {
            std::lock_guard lock(chunks.lock);
            hashtable_setup(chunks.updates, 64);
        }
        map_set_block(world, c.x, 3, c.z, 0x00808080);
        EXPECT_EQ(marked_chunks(), c.chunks) << c.x << ", " << c.z;
    }
}

TEST(MapBlockLine, CellsStepOneAxisAtATime) {
    struct Case {
        MapCell a, b;
        std::vector<MapCell> cells;
    } cases[] = {
        {{0, 0, 0}, {3, 1, 0}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}}},
        {{3, 1, 0}, {0, 0, 0}, {{3, 1, 0}, {2, 1, 0}, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}}},
        {{0, 0, 0}, {2, 2, 2}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 1, 2}, {1, 2, 2}, {2, 2, 2}}},
        {{5, 5, 5}, {5, 5, 5}, {{5, 5, 5}}},
        {{5, 5, 9}, {5, 5, 6}, {{5, 5, 9}, {5, 5, 8}, {5, 5, 7}, {5, 5, 6}}},
        {{510, 5, 5}, {515, 5, 5}, {{510, 5, 5}, {511, 5, 5}}}, // stops at the map edge
        {{4, 1, 62}, {4, 1, 70}, {{4, 1, 62}, {4, 1, 63}}},     // and at the bottom
    };
    for(const Case& c : cases) {
        MapCell out[MAP_BLOCK_LINE_MAX];
        int n = map_block_line(c.a.x, c.a.y, c.a.z, c.b.x, c.b.y, c.b.z, out);
        ASSERT_EQ(n, static_cast<int>(c.cells.size())) << "from " << c.a.x << ", " << c.a.y << ", " << c.a.z;
        for(int i = 0; i < n; i++) {
            EXPECT_EQ(out[i].x, c.cells[static_cast<size_t>(i)].x) << "cell " << i;
            EXPECT_EQ(out[i].y, c.cells[static_cast<size_t>(i)].y) << "cell " << i;
            EXPECT_EQ(out[i].z, c.cells[static_cast<size_t>(i)].z) << "cell " << i;
        }
        EXPECT_EQ(map_block_line(c.a.x, c.a.y, c.a.z, c.b.x, c.b.y, c.b.z, nullptr), n);
    }
}

TEST(MapBlockLine, StopsAfterSixtyFourConnectedCells) {
    MapCell out[MAP_BLOCK_LINE_MAX];
    EXPECT_EQ(map_block_line(0, 0, 0, 100, 0, 0, out), 64);
    EXPECT_EQ(out[63].x, 63);
    // A long diagonal: 64 cells, each one step from the last, moving toward the end.
    int n = map_block_line(100, 200, 10, 160, 150, 40, out);
    ASSERT_EQ(n, 64);
    for(int i = 1; i < n; i++) {
        int steps =
            std::abs(out[i].x - out[i - 1].x) + std::abs(out[i].y - out[i - 1].y) + std::abs(out[i].z - out[i - 1].z);
        EXPECT_EQ(steps, 1) << "cell " << i;
        EXPECT_GE(out[i].x, out[i - 1].x);
        EXPECT_LE(out[i].y, out[i - 1].y);
        EXPECT_GE(out[i].z, out[i - 1].z);
    }
}

} // namespace
