// SPDX-License-Identifier: GPL-3.0-or-later
// Map generator: the same seed gives the same map, other seeds other maps, and
// every map has the features play relies on (water at the bottom, relief,
// overhangs and caves, buildings) and follows the store's colour rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "test_mapstore_fixtures.h"
#include "world/mapgen.h"
#include "world/mapstore.h"

namespace {

TEST(MapGen, SeedsAreDeterministicAndDistinct) {
    const std::vector<uint8_t> a = mapgen_generate_vxl(5);
    EXPECT_EQ(a, mapgen_generate_vxl(5));
    EXPECT_NE(a, mapgen_generate_vxl(6));
}

// Counts over one map, read through the store.
struct Survey {
    int water_columns = 0;                         // topmost voxel is the bottom layer
    int multi_span_columns = 0;                    // air below a solid voxel: caves, overhangs, bridges, houses
    int lowest_surface = 64, highest_surface = -1; // store z of the topmost voxel
    int tall_columns = 0;                          // surface at game height 20 or more
};

Survey survey(const Map& m) {
    Survey s;
    for(int32_t y = 0; y < 512; y++)
        for(int32_t x = 0; x < 512; x++) {
            int32_t z = 0;
            while(z < 64 && !mapstore_is_solid(m, x, y, z))
                z++;
            s.lowest_surface = std::min(s.lowest_surface, z);
            s.highest_surface = std::max(s.highest_surface, z);
            if(z == 63)
                s.water_columns++;
            if(63 - z >= 20)
                s.tall_columns++;
            for(int32_t k = z + 1; k < 64; k++)
                if(!mapstore_is_solid(m, x, y, k)) {
                    s.multi_span_columns++;
                    break;
                }
        }
    return s;
}

TEST(MapGen, MapsHaveWaterReliefCavesAndStructures) {
    for(uint32_t seed : {3u, 77u, 123456u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const std::vector<uint8_t> bytes = mapgen_generate_vxl(seed);
        StoreMap m;
        ASSERT_EQ(m.load(512, 512, 64, bytes), 1);
        const Survey s = survey(m.map);
        const int columns = 512 * 512;
        EXPECT_GT(s.water_columns, columns / 50); // some water...
        EXPECT_LT(s.water_columns, columns / 2);  // ...but mostly land
        EXPECT_GT(s.tall_columns, columns / 100); // hills
        EXPECT_LE(s.lowest_surface, 63 - 30);     // high ground
        EXPECT_GT(s.multi_span_columns, columns / 50);
        for(int32_t y = 0; y < 512; y += 7) // the bottom layer is closed everywhere
            for(int32_t x = 0; x < 512; x += 5)
                ASSERT_TRUE(mapstore_is_solid(m.map, x, y, 63));
    }
}

TEST(MapGen, EveryExposedVoxelIsColouredAndNothingElse) {
    const std::vector<uint8_t> bytes = mapgen_generate_vxl(9);
    StoreMap m;
    ASSERT_EQ(m.load(512, 512, 64, bytes), 1);
    expect_store_invariant(m.map);
    // The generator's file is exactly what the store writes for the map.
    EXPECT_EQ(mapstore_encode(m.map), bytes);
}

} // namespace
