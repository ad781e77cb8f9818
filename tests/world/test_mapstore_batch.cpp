// SPDX-License-Identifier: GPL-3.0-or-later
// Map store batch removal: removing a set of voxels in one pass leaves the
// store exactly as removing them one by one does (solid bits, every colour
// list's entries and colours), on dense and sparse maps, across area and map
// edges, with repeated, air and out-of-range cells in the set.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "test_mapstore_fixtures.h"
#include "world/mapstore.h"

namespace {

constexpr uint32_t SIDE = 64; // columns per side: 4 x 4 colour areas
constexpr uint32_t DEPTH = 64;

uint32_t coloured(const void*, uint32_t x, uint32_t y, uint32_t z) {
    return 0x010000u * (x * 3 % 256) + 0x100u * (y * 5 % 256) + z * 7 % 256;
}

// Builds a map whose column (x, y) is `column(x, y)` (bit z solid).
void build(Map& map, const std::function<uint64_t(uint32_t, uint32_t)>& column) {
    std::vector<uint64_t> columns(SIDE * SIDE);
    for(uint32_t y = 0; y < SIDE; y++)
        for(uint32_t x = 0; x < SIDE; x++)
            columns[y * SIDE + x] = column(x, y);
    ASSERT_EQ(mapstore_create_columns(map, SIDE, SIDE, DEPTH, columns, coloured, nullptr), 1);
}

std::vector<MapCell> box(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1) {
    std::vector<MapCell> out;
    for(int32_t z = z0; z <= z1; z++)
        for(int32_t y = y0; y <= y1; y++)
            for(int32_t x = x0; x <= x1; x++)
                out.push_back({x, y, z});
    return out;
}

TEST(MapstoreBatch, RemovingManyEqualsRemovingOneByOne) {
    const uint64_t alternate = 0x5555555555555555ull; // every other voxel solid: every solid voxel exposed
    struct Case {
        const char* name;
        std::function<uint64_t(uint32_t, uint32_t)> column;
        std::vector<MapCell> cells;
    } cases[] = {
        {"a block of a solid ground, across four colour areas", [](uint32_t, uint32_t) { return ~0ull << 20; },
         box(10, 10, 24, 21, 21, 40)},
        {"alternating layers, a slab through every other layer", [=](uint32_t, uint32_t) { return alternate; },
         box(5, 30, 10, 40, 40, 13)},
        {"a block at the map corner uncovers wrapped neighbours", [](uint32_t, uint32_t) { return ~0ull << 8; },
         box(0, 0, 30, 2, 2, 33)},
        {"top and floor layers",
         [](uint32_t x, uint32_t y) { return (x + y) % 3 ? ~0ull : 0ull; },
         {{4, 4, 0}, {4, 4, 63}, {5, 4, 0}, {5, 4, 63}, {7, 9, 62}}},
        {"repeated, air and out-of-range cells are skipped",
         [](uint32_t x, uint32_t) { return x % 2 ? ~0ull << 32 : 0ull; },
         {{3, 3, 40},
          {3, 3, 40},
          {2, 3, 40},
          {3, 3, 10},
          {-1, 3, 40},
          {64, 3, 40},
          {3, 3, 64},
          {5, 70, 40},
          {5, 3, 40}}},
        {"scattered voxels in an irregular map",
         [](uint32_t x, uint32_t y) { return (0x9E3779B97F4A7C15ull * (x * 131 + y + 1)) | 1ull << 63; },
         [] {
             std::vector<MapCell> v;
             for(int32_t i = 0; i < 3000; i++)
                 v.push_back({i * 7 % 64, i * 13 % 64, i * 29 % 64});
             return v;
         }()},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Map one, many;
        build(one, c.column);
        build(many, c.column);
        std::vector<uint32_t> before; // each cell's colour before any goes
        for(const MapCell& cell : c.cells)
            before.push_back(mapstore_get_color(one, cell.x, cell.y, cell.z));
        for(const MapCell& cell : c.cells)
            mapstore_remove(one, cell.x, cell.y, cell.z);
        mapstore_remove_many(many, c.cells);
        expect_same_store(one, many);
        // The order of the cells does not matter; the colours come back per cell.
        Map reversed;
        build(reversed, c.column);
        std::vector<MapCell> back(c.cells.rbegin(), c.cells.rend());
        std::vector<uint32_t> colors(back.size(), 0xDEADBEEFu);
        mapstore_remove_many(reversed, back, colors);
        expect_same_store(one, reversed);
        EXPECT_EQ(colors, std::vector<uint32_t>(before.rbegin(), before.rend()));
        mapstore_free(one);
        mapstore_free(many);
        mapstore_free(reversed);
    }
}

TEST(MapstoreBatch, EmptyStoreAndEmptySetChangeNothing) {
    Map empty;
    const std::vector<MapCell> cells = {{1, 1, 1}};
    mapstore_remove_many(empty, cells); // no bitmap: nothing to do, no crash
    EXPECT_TRUE(empty.geometry.empty());

    Map a, b;
    build(a, [](uint32_t, uint32_t) { return ~0ull << 16; });
    build(b, [](uint32_t, uint32_t) { return ~0ull << 16; });
    mapstore_remove_many(b, {});
    expect_same_store(a, b);
    mapstore_free(a);
    mapstore_free(b);
}

} // namespace
