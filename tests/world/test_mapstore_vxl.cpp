// VXL reading and writing: exact column bytes, the edge fix-up, truncated and
// malformed data, files on disk, and generated maps read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/file.h"
#include "../common/leftovers.h"
#include "mapgen.h"
#include "test_mapstore_fixtures.h"
#include "world/mapstore.h"

namespace {

constexpr uint32_t RED = 0x7FFF0000, GREEN = 0x7F00FF00, BLUE = 0x7F0000FF;

TEST(MapStoreVxl, AirColumnsAreFourBytesBothWays) {
    std::vector<uint8_t> bytes;
    for(int i = 0; i < 4 * 4; i++)
        vxl_span(bytes, 0, 64, 63, 0);
    StoreMap m;
    ASSERT_EQ(m.load(4, 4, 64, bytes), 1);
    for(int32_t z = 0; z < 64; z++)
        EXPECT_FALSE(mapstore_is_solid(m.map, 2, 1, z));
    EXPECT_EQ(mapstore_encode(m.map), bytes);
}

TEST(MapStoreVxl, ColumnsReadAsTheirSpansSay) {
    // One column, depth 16: air 0..3, top run 4..5, hidden 6..8, bottom colours
    // 9..10 above an air gap 11..12, top run 13, hidden 14..15.
    std::vector<uint8_t> bytes;
    vxl_span(bytes, 5, 4, 5, 0, {RED, GREEN, BLUE, RED});
    vxl_span(bytes, 0, 13, 13, 11, {GREEN});
    StoreMap m;
    ASSERT_EQ(m.load(1, 1, 16, bytes), 1);
    const bool solid[16] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1};
    const uint32_t color[16] = {0, 0, 0, 0, RED, GREEN, MAPSTORE_DEFAULT_COLOR, MAPSTORE_DEFAULT_COLOR,
                                MAPSTORE_DEFAULT_COLOR, BLUE, RED, 0, 0, GREEN, MAPSTORE_DEFAULT_COLOR,
                                MAPSTORE_DEFAULT_COLOR};
    for(int32_t z = 0; z < 16; z++) {
        EXPECT_EQ(mapstore_is_solid(m.map, 0, 0, z), solid[z]) << "z " << z;
        EXPECT_EQ(mapstore_get_color(m.map, 0, 0, z), color[z]) << "z " << z;
    }
}

TEST(MapStoreVxl, EdgeVoxelsFacingAirAcrossTheMapEdgeGetAnEntry) {
    // 16 x 16 x 8: every column solid from z = 4 with only z = 4 coloured,
    // except a few air columns on the edges.
    auto air = [](uint32_t x, uint32_t y) { return (x == 3 && y == 15) || (x == 15 && y == 6) || (x == 7 && y == 0); };
    std::vector<uint8_t> bytes;
    for(uint32_t y = 0; y < 16; y++)
        for(uint32_t x = 0; x < 16; x++) {
            if(air(x, y))
                vxl_span(bytes, 0, 8, 7, 0);
            else
                vxl_span(bytes, 0, 4, 4, 0, {GREEN});
        }
    StoreMap m;
    ASSERT_EQ(m.load(16, 16, 8, bytes), 1);
    struct Case {
        uint32_t x, y;
        bool entries; // z = 5..7 carry the default colour
    } cases[] = {
        {3, 0, true},   // partner (3, 15) is air
        {0, 6, true},   // partner (15, 6) is air
        {7, 15, true},  // the partner is solid, (7, 0) is the air one
        {3, 14, false}, // beside an air column but not across the edge: left as the file says
        {5, 0, false},
    };
    for(const Case& c : cases)
        for(uint32_t z = 5; z < 8; z++) {
            const MapColorEntry* e = store_entry(m.map, c.x, c.y, z);
            EXPECT_EQ(e != nullptr, c.entries) << c.x << ", " << c.y << ", " << z;
            if(e) {
                EXPECT_EQ(e->color, MAPSTORE_DEFAULT_COLOR);
            }
        }
    EXPECT_EQ(mapstore_get_color(m.map, 3, 0, 4), GREEN); // the file's colour stays
}

TEST(MapStoreVxl, TruncatedDataFailsAndLeavesTheUnreadPartSolid) {
    StoreMap src(16, 16, 8);
    store_build_sample(src.map);
    const std::vector<uint8_t> bytes = mapstore_encode(src.map);
    for(size_t cut : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{6}, bytes.size() / 2, bytes.size() - 4,
                      bytes.size() - 1}) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << bytes.size());
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut));
        StoreMap m;
        EXPECT_EQ(m.load(16, 16, 8, part), 0);
        // The last column is never reached: solid throughout, default colour.
        for(int32_t z = 0; z < 8; z++)
            EXPECT_TRUE(mapstore_is_solid(m.map, 15, 15, z));
        EXPECT_EQ(mapstore_get_color(m.map, 15, 15, 0), MAPSTORE_DEFAULT_COLOR);
        // Writing what was read stays well-formed and readable.
        StoreMap again;
        EXPECT_EQ(again.load(16, 16, 8, mapstore_encode(m.map)), 1);
    }
    // Columns before the cut keep their content.
    std::vector<uint8_t> half(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(bytes.size() / 2));
    StoreMap m;
    m.load(16, 16, 8, half);
    for(int32_t z = 0; z < 8; z++)
        EXPECT_EQ(mapstore_is_solid(m.map, 3, 0, z), mapstore_is_solid(src.map, 3, 0, z));
    EXPECT_EQ(mapstore_get_color(m.map, 3, 0, 7), mapstore_get_color(src.map, 3, 0, 7));
}

TEST(MapStoreVxl, MalformedColumnsAreRejected) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int result;
    };
    auto column = [](std::initializer_list<std::vector<uint8_t>> spans) {
        std::vector<uint8_t> out;
        for(const auto& s : spans)
            out.insert(out.end(), s.begin(), s.end());
        return out;
    };
    auto span = [](uint8_t n, uint8_t s, uint8_t e, uint8_t a, int colors) {
        std::vector<uint8_t> out;
        vxl_span(out, n, s, e, a);
        for(int i = 0; i < colors; i++)
            out.insert(out.end(), {0x10, 0x20, 0x30, 0x7F});
        return out;
    };
    const Case cases[] = {
        {"air column", column({span(0, 8, 7, 0, 0)}), 1},
        {"top run to the floor", column({span(0, 4, 7, 0, 4)}), 1},
        {"bottom colours above the next air", column({span(3, 2, 2, 0, 2), span(0, 6, 6, 5, 1)}), 1},
        {"header cut short", {0, 8, 7}, 0},
        {"colours cut short", column({span(0, 4, 7, 0, 3)}), 0},
        {"next header missing", column({span(2, 2, 2, 0, 1)}), 0},
        {"top run past the column", column({span(0, 4, 9, 0, 6)}), 0},
        {"top run starts past the column", column({span(0, 9, 8, 0, 0)}), 0},
        {"top run ends far above its start", column({span(0, 5, 2, 0, 0)}), 0},
        {"span shorter than its top run", column({span(1, 2, 3, 0, 0), span(0, 8, 7, 6, 0)}), 0},
        {"bottom colours over the top run", column({span(3, 2, 2, 0, 2), span(0, 6, 6, 2, 1)}), 0},
        {"bottom colours above the top of the map", column({span(4, 8, 7, 0, 3), span(0, 8, 7, 2, 0)}), 0},
        {"air start past the column", column({span(2, 2, 2, 0, 1), span(0, 8, 7, 9, 0)}), 0},
        {"air over coloured voxels", column({span(3, 2, 3, 0, 2), span(0, 6, 6, 3, 1)}), 0},
        {"next top run over earlier colours", column({span(3, 2, 3, 0, 2), span(0, 3, 3, 4, 1)}), 0},
        {"bytes after the last column", column({span(0, 8, 7, 0, 0), {0}}), 0},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreMap m;
        EXPECT_EQ(m.load(1, 1, 8, c.bytes), c.result);
        // Whatever was read encodes and reads back cleanly.
        StoreMap again;
        EXPECT_EQ(again.load(1, 1, 8, mapstore_encode(m.map)), 1);
    }
}

TEST(MapStoreVxl, UnsupportedSizesAreRefused) {
    for(auto [w, h, d] : {std::tuple{0u, 16u, 8u}, {16u, 0u, 8u}, {16u, 16u, 0u}, {16u, 16u, 65u}, {8192u, 1u, 8u}}) {
        StoreMap m;
        EXPECT_EQ(mapstore_create(m.map, w, h, d, nullptr, 0), 0);
        EXPECT_TRUE(mapstore_encode(m.map).empty());
        EXPECT_EQ(mapstore_get_color(m.map, 0, 0, 0), 0u);
    }
}

TEST(MapStoreVxl, WriteFileWritesTheEncodingOrFailsCleanly) {
    StoreMap m(64, 64, 64);
    store_build_sample(m.map);
    const std::vector<uint8_t> expected = mapstore_encode(m.map);
    EXPECT_EQ(mapstore_write_file(m.map, "sample.vxl"), expected.size());
    auto written = file_read_all("sample.vxl");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, expected);
    EXPECT_FALSE(temp_files_left("sample.vxl"));
    EXPECT_EQ(m.map.streams, 0);
    EXPECT_EQ(mapstore_write_file(m.map, nullptr), 0u);
    EXPECT_EQ(mapstore_write_file(m.map, "no-such-directory/map.vxl"), 0u);
    std::remove("sample.vxl");
}

TEST(MapStoreVxl, GeneratedMapsSurviveAWriteAndReadBack) {
    for(uint32_t seed : {1u, 0xC0FFEEu}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        StoreMap m;
        ASSERT_EQ(mapgen_generate(m.map, seed), 1);
        const std::string path = "generated-" + std::to_string(seed) + ".vxl";
        size_t written = mapstore_write_file(m.map, path.c_str());
        auto bytes = file_read_all(path.c_str());
        ASSERT_TRUE(bytes.has_value());
        ASSERT_EQ(bytes->size(), written);
        StoreMap back;
        ASSERT_EQ(back.load(512, 512, 64, *bytes), 1);
        ASSERT_EQ(back.map.geometry, m.map.geometry);
        ASSERT_EQ(back.map.color_lists.size(), m.map.color_lists.size());
        for(size_t i = 0; i < m.map.color_lists.size(); i++) {
            const MapColorList& a = m.map.color_lists[i];
            const MapColorList& b = back.map.color_lists[i];
            ASSERT_EQ(a.count, b.count) << "list " << i;
            for(int32_t k = 0; k < a.count; k++) {
                ASSERT_EQ(a.entries[k].key, b.entries[k].key);
                ASSERT_EQ(a.entries[k].color & 0xFFFFFF, b.entries[k].color & 0xFFFFFF);
                ASSERT_EQ(b.entries[k].color >> 24, 0x7Fu);
            }
        }
        // Writing the read-back map gives the same bytes again.
        EXPECT_EQ(mapstore_encode(back.map), *bytes);
        std::remove(path.c_str());
    }
}

} // namespace
