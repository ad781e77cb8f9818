// SPDX-License-Identifier: GPL-3.0-or-later
// Map store: solid and colour queries, the flat map, edits and their exposure
// updates, colour-list capacity, and snapshots.
#include <gtest/gtest.h>

#include "test_mapstore_fixtures.h"
#include "world/mapstore.h"

namespace {

TEST(MapStoreQueries, SolidTestWrapsSidesOpensSkyClosesFloor) {
    StoreMap m(32, 16, 8); // not square, so a swapped x and y shows
    mapstore_set(m.map, 31, 0, 3, 0x123456);
    mapstore_set(m.map, 0, 15, 2, 0x123456);
    struct Case {
        int32_t x, y, z;
        bool solid;
    } cases[] = {
        {31, 0, 3, true}, {-1, 0, 3, true},  {63, 0, 3, true},  {-33, 0, 3, true}, {0, 0, 3, false},
        {0, 15, 2, true}, {0, -1, 2, true},  {32, 31, 2, true}, {0, 16, 2, false}, {5, 5, -1, false},
        {5, 5, 8, true},  {5, 5, 100, true}, {5, 5, 7, true},   {5, 5, 6, false},  {-1, -1, -5, false},
    };
    for(const Case& c : cases)
        EXPECT_EQ(mapstore_is_solid(m.map, c.x, c.y, c.z), c.solid) << c.x << ", " << c.y << ", " << c.z;
}

TEST(MapStoreQueries, ColorIsExactInRangeAndDefaultsWhenHidden) {
    StoreMap m(16, 16, 8);
    mapstore_set(m.map, 3, 4, 5, 0x112233);
    mapstore_set(m.map, 0, 4, 5, 0x445566);
    // A voxel coloured first and then closed in on all sides loses its entry.
    mapstore_set(m.map, 8, 8, 5, 0xABCDEF);
    for(int32_t dx = -1; dx <= 1; dx++)
        for(int32_t dy = -1; dy <= 1; dy++)
            for(int32_t dz = -1; dz <= 1; dz++)
                if(dx || dy || dz)
                    mapstore_set(m.map, 8 + dx, 8 + dy, 5 + dz, 0x010203);
    struct Case {
        int32_t x, y, z;
        uint32_t color;
    } cases[] = {
        {3, 4, 5, 0x112233},
        {0, 4, 5, 0x445566},
        {16, 4, 5, 0}, // no wrap for colours
        {-16, 4, 5, 0},
        {3, -1, 5, 0},
        {3, 4, 8, 0}, // below the map
        {3, 4, 4, 0}, // air
        {8, 8, 5, MAPSTORE_DEFAULT_COLOR},
        {8, 8, 4, 0x010203},
        {1, 1, 7, MAPSTORE_DEFAULT_COLOR}, // the flat floor
    };
    for(const Case& c : cases)
        EXPECT_EQ(mapstore_get_color(m.map, c.x, c.y, c.z), c.color) << c.x << ", " << c.y << ", " << c.z;
    expect_store_invariant(m.map);
}

TEST(MapStoreQueries, SettingASolidVoxelRecoloursIt) {
    StoreMap m(16, 16, 8);
    mapstore_set(m.map, 2, 2, 7, 0x00FF00);
    EXPECT_EQ(mapstore_get_color(m.map, 2, 2, 7), 0x00FF00u);
    EXPECT_EQ(m.map.color_lists[0].count, 256);
}

TEST(MapStoreQueries, OutOfRangeEditsAreIgnored) {
    StoreMap m(16, 16, 8);
    const MapWords before = m.map.geometry;
    for(auto [x, y, z] : {std::tuple{16, 0, 3}, {-1, 0, 3}, {0, 16, 3}, {0, -1, 3}, {0, 0, 8}, {0, 0, -1}}) {
        mapstore_set(m.map, x, y, z, 0xFFFFFF);
        mapstore_remove(m.map, x, y, z);
    }
    EXPECT_EQ(m.map.geometry, before);
    expect_store_invariant(m.map);
}

TEST(MapStoreFlat, EveryColumnIsOneBrownFloorVoxelOfEightBytes) {
    StoreMap m(512, 512, 64);
    ASSERT_EQ(m.map.geometry.size(), 512u * 512u * 64u / 32u);
    for(int32_t y = 0; y < 512; y++)
        for(int32_t x = 0; x < 512; x++) {
            ASSERT_TRUE(mapstore_is_solid(m.map, x, y, 63));
            ASSERT_FALSE(mapstore_is_solid(m.map, x, y, 62));
            ASSERT_EQ(mapstore_get_color(m.map, x, y, 63), MAPSTORE_DEFAULT_COLOR);
        }
    const std::vector<uint8_t> bytes = mapstore_encode(m.map);
    ASSERT_EQ(bytes.size(), 512u * 512u * 8u);
    const uint8_t column[8] = {0, 63, 63, 0, 0x28, 0x40, 0x67, 0x7F};
    for(size_t i = 0; i < bytes.size(); i++)
        ASSERT_EQ(bytes[i], column[i % 8]) << "byte " << i;
}

// Edits and the entries they must leave (x, y, z, has an entry afterwards).
struct EntryCheck {
    int32_t x, y, z;
    bool entry;
};
struct ExposureCase {
    const char* name;
    void (*setup)(Map&);
    void (*edit)(Map&);
    std::vector<EntryCheck> checks;
};

void fill_layers(Map& m, int32_t z0, int32_t z1) {
    for(int32_t z = z0; z <= z1; z++)
        for(int32_t y = 0; y < 16; y++)
            for(int32_t x = 0; x < 16; x++)
                mapstore_set(m, x, y, z, 0x336699);
}

TEST(MapStoreEdits, ExposureFollowsSetAndRemove) {
    const ExposureCase cases[] = {
        {"removing the only voxel above a buried one uncovers it",
         [](Map& m) { fill_layers(m, 6, 7); },
         [](Map& m) { mapstore_remove(m, 5, 5, 6); },
         {{5, 5, 7, true}, {4, 5, 7, false}, {5, 5, 6, false}, {4, 5, 6, true}}},
        {"closing the last air neighbour removes the entry",
         [](Map& m) {
             fill_layers(m, 6, 7);
             mapstore_remove(m, 5, 5, 6);
         },
         [](Map& m) { mapstore_set(m, 5, 5, 6, 0x00FF00); },
         {{5, 5, 7, false}, {5, 5, 6, true}, {4, 5, 6, true}}},
        {"a removal at x = 0 uncovers the voxel at the far edge",
         [](Map& m) { fill_layers(m, 5, 7); },
         [](Map& m) { mapstore_remove(m, 0, 5, 6); },
         {{15, 5, 6, true}, {1, 5, 6, true}, {0, 5, 7, true}, {0, 4, 6, true}, {0, 6, 6, true}, {14, 5, 6, false}}},
        {"a removal at y = 0 uncovers the voxel at the far edge",
         [](Map& m) { fill_layers(m, 5, 7); },
         [](Map& m) { mapstore_remove(m, 3, 0, 6); },
         {{3, 15, 6, true}, {3, 1, 6, true}, {3, 14, 6, false}}},
        {"the floor stays closed: removing above the bottom layer exposes only it",
         [](Map& m) { fill_layers(m, 6, 7); },
         [](Map& m) { mapstore_remove(m, 9, 9, 7); },
         {{9, 9, 6, true}, {8, 9, 7, true}, {9, 9, 7, false}}},
    };
    for(const ExposureCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreMap m(16, 16, 8);
        c.setup(m.map);
        expect_store_invariant(m.map);
        c.edit(m.map);
        for(const EntryCheck& e : c.checks)
            EXPECT_EQ(store_entry(m.map, static_cast<uint32_t>(e.x), static_cast<uint32_t>(e.y),
                                  static_cast<uint32_t>(e.z)) != nullptr,
                      e.entry)
                << e.x << ", " << e.y << ", " << e.z;
        expect_store_invariant(m.map);
    }
}

TEST(MapStoreEdits, UncoveredVoxelsShowTheDefaultColour) {
    StoreMap m(16, 16, 8);
    fill_layers(m.map, 6, 7);
    mapstore_set(m.map, 5, 5, 7, 0x0000FF); // buried: the colour is not kept
    mapstore_remove(m.map, 5, 5, 6);
    EXPECT_EQ(mapstore_get_color(m.map, 5, 5, 7), MAPSTORE_DEFAULT_COLOR);
}

TEST(MapStoreLists, CapacityHalvesAtAQuarterAndNeverReachesZero) {
    StoreMap m(16, 16, 8); // one list holding the 256 floor voxels
    const MapColorList& list = m.map.color_lists[0];
    ASSERT_EQ(list.count, 256);
    ASSERT_EQ(list.capacity, MAPSTORE_LIST_CAPACITY);
    struct Step {
        int32_t count;
        uint32_t capacity;
    } steps[] = {{129, 512}, {128, 256}, {65, 256}, {64, 128}, {32, 64}, {16, 32},
                 {8, 16},    {4, 8},     {2, 8},    {1, 8},    {0, 8}};
    int32_t removed = 0;
    for(const Step& s : steps) {
        while(256 - removed > s.count) {
            mapstore_remove(m.map, removed % 16, removed / 16, 7);
            removed++;
        }
        EXPECT_EQ(list.count, s.count);
        EXPECT_EQ(list.capacity, s.capacity) << "at count " << s.count;
    }
    // Filling the emptied list again grows it from its floor.
    for(int32_t i = 0; i < 256; i++)
        mapstore_set(m.map, i % 16, i / 16, 3, 0x000100u * static_cast<uint32_t>(i));
    EXPECT_EQ(list.count, 256);
    EXPECT_GE(list.capacity, 256u);
    for(int32_t i = 0; i < 256; i++)
        ASSERT_EQ(mapstore_get_color(m.map, i % 16, i / 16, 3), 0x000100u * static_cast<uint32_t>(i));
    expect_store_invariant(m.map);
}

TEST(MapStoreSnapshot, RegionCopyAnswersLikeTheFullCopyAcrossMapEdges) {
    StoreMap m(64, 48, 16);
    store_build_sample(m.map);
    struct Case {
        int32_t area_x, area_y, x_min, y_min;
        uint32_t cols_x, cols_y;
    } cases[] = {
        {0, 0, -1, -9, 18, 26},   // wraps on both low edges
        {48, 32, 47, 23, 18, 26}, // wraps on both high edges
        {16, 16, 15, 7, 18, 26},  // inside
        {0, 0, 0, 0, 500, 500},   // larger than the map: the whole map
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "area " << c.area_x << ", " << c.area_y);
        MapSnapshot full, region;
        mapstore_snapshot(m.map, full, c.area_x, c.area_y);
        mapstore_snapshot_region(m.map, region, c.area_x, c.area_y, c.x_min, c.y_min, c.cols_x, c.cols_y);
        ASSERT_EQ(region.count, full.count);
        uint32_t cols_x = std::min(c.cols_x, m.map.width), cols_y = std::min(c.cols_y, m.map.height);
        for(uint32_t ly = 0; ly < cols_y; ly++)
            for(uint32_t lx = 0; lx < cols_x; lx++) {
                uint32_t x = static_cast<uint32_t>((c.x_min + static_cast<int32_t>(lx) + 64) % 64);
                uint32_t y = static_cast<uint32_t>((c.y_min + static_cast<int32_t>(ly) + 48) % 48);
                for(uint32_t z = 0; z < 16; z++) {
                    bool want = mapstore_is_solid(m.map, static_cast<int32_t>(x), static_cast<int32_t>(y),
                                                  static_cast<int32_t>(z));
                    ASSERT_EQ(mapstore_snapshot_is_solid(full, x, y, z), want);
                    ASSERT_EQ(mapstore_snapshot_is_solid(region, x, y, z), want) << x << ", " << y << ", " << z;
                }
            }
        if(c.cols_x < 64) {
            EXPECT_LT(mapstore_snapshot_bytes(region), mapstore_snapshot_bytes(full));
        }
        mapstore_snapshot_free(full);
        mapstore_snapshot_free(region);
    }
}

TEST(MapStoreSnapshot, ColoursAreTheAreasEntriesWithoutDefault) {
    StoreMap m(32, 32, 8);
    mapstore_set(m.map, 17, 3, 6, 0x7F123456); // the fourth byte is dropped by the copy
    MapSnapshot s;
    mapstore_snapshot(m.map, s, 16, 0);
    EXPECT_EQ(s.count, 256);
    EXPECT_EQ(mapstore_snapshot_get_color(s, 17, 3, 6), 0x123456u);
    EXPECT_EQ(mapstore_snapshot_get_color(s, 17, 3, 7), 0u); // hidden now: no entry, no default
    EXPECT_EQ(mapstore_snapshot_get_color(s, 18, 3, 7), MAPSTORE_DEFAULT_COLOR);
    EXPECT_EQ(mapstore_snapshot_get_color(s, 1, 3, 7), 0u); // another area
    mapstore_snapshot_free(s);
    EXPECT_EQ(s.count, 0);
}

} // namespace

namespace {

// Colour of a voxel built from columns: its coordinates packed, so a test sees
// which voxel was asked.
uint32_t coordinate_color(const void*, uint32_t x, uint32_t y, uint32_t z) {
    return 0x7F000000u | x << 16 | y << 8 | z;
}

TEST(MapStoreColumns, ExposedVoxelsTakeTheirColourHiddenOnesNone) {
    // 4 x 4 x 8: every column solid from z = 2 down, column (1, 1) one higher
    // (z = 1), column (2, 2) with an air pocket at z = 5.
    std::vector<uint64_t> columns(16, 0xFCull);
    columns[1 * 4 + 1] = 0xFEull;
    columns[2 * 4 + 2] = 0xFCull & ~(1ull << 5);
    Map map;
    ASSERT_EQ(mapstore_create_columns(map, 4, 4, 8, columns, coordinate_color, nullptr), 1);
    struct Case {
        int x, y, z;
        uint32_t color; // store order; default colour for a hidden solid voxel, 0 for air
    };
    const Case cases[] = {
        {0, 0, 2, coordinate_color(nullptr, 0, 0, 2)}, // top voxel, open sky
        {0, 0, 3, MAPSTORE_DEFAULT_COLOR},             // covered on every side
        {1, 1, 1, coordinate_color(nullptr, 1, 1, 1)}, // the raised column's top
        {1, 1, 2, MAPSTORE_DEFAULT_COLOR},             // covered: its neighbours are solid at z = 2
        {2, 2, 5, 0},                                  // the pocket is air
        {2, 2, 4, coordinate_color(nullptr, 2, 2, 4)}, // above the pocket
        {2, 2, 6, coordinate_color(nullptr, 2, 2, 6)}, // below the pocket
        {3, 2, 5, coordinate_color(nullptr, 3, 2, 5)}, // beside the pocket (wraps to x = 2)
        {0, 0, 7, MAPSTORE_DEFAULT_COLOR},             // the closed floor
    };
    for(const Case& c : cases)
        EXPECT_EQ(mapstore_get_color(map, c.x, c.y, c.z) & 0xFFFFFFu, c.color & 0xFFFFFFu)
            << c.x << "," << c.y << "," << c.z;

    // The map reads back the same through its own encoding.
    Map again;
    const std::vector<uint8_t> bytes = mapstore_encode(map);
    ASSERT_EQ(mapstore_create(again, 4, 4, 8, std::span<const uint8_t>(bytes)), 1);
    EXPECT_EQ(mapstore_encode(again), bytes);
    EXPECT_EQ(again.geometry, map.geometry);
}

TEST(MapStoreColumns, WrongColumnCountOrDepthIsRefused) {
    std::vector<uint64_t> columns(15, 1);
    Map map;
    EXPECT_EQ(mapstore_create_columns(map, 4, 4, 8, columns, coordinate_color, nullptr), 0);
    columns.resize(16);
    EXPECT_EQ(mapstore_create_columns(map, 4, 4, 65, columns, coordinate_color, nullptr), 0);
}

} // namespace
