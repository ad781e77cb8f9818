// SPDX-License-Identifier: GPL-3.0-or-later
// VXL reading and writing: exact column bytes, the edge fix-up, truncated and
// malformed data, files on disk, and generated maps read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <tuple>

#include "../common/leftovers.h"
#include "base/file.h"
#include "test_mapstore_fixtures.h"
#include "world/mapgen.h"
#include "world/mapstore.h"

namespace {

// Checks the VXL codec by loading hand-built columns, by cutting encoded sample maps short, and by
// writing maps out and reading them back. Bytes go in through StoreMap's load, which gives 1 for
// good data and 0 for bad, and the voxels are then read with mapstore_is_solid and
// mapstore_get_color. A span opens with four bytes, n, s, e and a: its length in 4-byte words (0
// for the last span of a column), the first and last z of its top colours, and the z where its air
// starts. Each test builds its own maps.
constexpr uint32_t RED = 0x7FFF0000, GREEN = 0x7F00FF00, BLUE = 0x7F0000FF;

// An air column is a single last span with s = 64 and e = 63, an empty top run, so no colours
// follow the header. Sixteen of them make 64 bytes, and the encoder has to produce the same ones.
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
    // n = 5 means one header and four colours. The run 4..5 takes the first two; the other two are
    // bottom colours that end just above the next span's air start. 11 - 2 = 9, so BLUE lands on 9
    // and RED on 10.
    vxl_span(bytes, 5, 4, 5, 0, {RED, GREEN, BLUE, RED});
    vxl_span(bytes, 0, 13, 13, 11, {GREEN});
    StoreMap m;
    ASSERT_EQ(m.load(1, 1, 16, bytes), 1);
    const bool solid[16] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1};
    const uint32_t color[16] = {0,
                                0,
                                0,
                                0,
                                RED,
                                GREEN,
                                MAPSTORE_DEFAULT_COLOR,
                                MAPSTORE_DEFAULT_COLOR,
                                MAPSTORE_DEFAULT_COLOR,
                                BLUE,
                                RED,
                                0,
                                0,
                                GREEN,
                                MAPSTORE_DEFAULT_COLOR,
                                MAPSTORE_DEFAULT_COLOR};
    // Hidden voxels are solid although the file gives no colour for them, and they read as the
    // default colour, while air reads as 0.
    for(int32_t z = 0; z < 16; z++) {
        EXPECT_EQ(mapstore_is_solid(m.map, 0, 0, z), solid[z]) << "z " << z;
        EXPECT_EQ(mapstore_get_color(m.map, 0, 0, z), color[z]) << "z " << z;
    }
}

// Byte offset of every column of an encoding, in file order.
std::vector<size_t> column_offsets(const std::vector<uint8_t>& bytes, size_t columns) {
    // Expects a complete encoding with at least that many columns, as mapstore_encode returns it:
    // the walk follows the lengths in the bytes and stops only on the column count.
    std::vector<size_t> offsets;
    size_t o = 0;
    for(size_t c = 0; c < columns; c++) {
        offsets.push_back(o);
        // n includes the header word, so a span with n = 5 moves o by 20 bytes.
        while(bytes[o] != 0)
            o += 4u * bytes[o];
        // The last span has n = 0, so its size comes from the top run: e - s + 1 colours plus the
        // header. For s = 4 and e = 7 that is 5 words, 20 bytes; for an air column with 64 and 63
        // it is 1 word.
        o += 4u * (bytes[o + 2] - bytes[o + 1] + 2u);
    }
    return offsets;
}

// Every list strictly increasing by key.
void expect_lists_sorted(const Map& m) {
    for(size_t i = 0; i < m.color_lists.size(); i++) {
        const MapColorList& list = m.color_lists[i];
        // Starting at 1 lets empty and one-entry lists pass, and the strict comparison also rules
        // out duplicate keys. A failed ASSERT leaves only this helper, so the calling test goes
        // on.
        for(int32_t k = 1; k < list.count; k++)
            ASSERT_LT(list.entries[k - 1].key, list.entries[k].key) << "list " << i << " entry " << k;
    }
}

TEST(MapStoreVxl, LongRunsKeepTheirKeysWhereverTheColumnSits) {
    // Air 0..2, top run 3..7, hidden 8..13, bottom colours 14..19; air 20..24,
    // top run 25..27, bottom colours 38..39; air 40..44, top run 45, hidden to
    // the floor. The column is read once with plenty of bytes after it and once
    // as the last column of the file.
    auto color_of = [](uint32_t z) { return 0x7F000000u | (0x010305u * (z + 1)); };
    // Each z has its own colour, so one stored at the wrong height shows up. With z up to 45 the
    // largest byte is 5 * 46 = 230, and no byte carries into the next.
    auto colors = [&](std::initializer_list<uint32_t> zs) {
        std::vector<uint32_t> out;
        for(uint32_t z : zs)
            out.push_back(color_of(z));
        return out;
    };
    // Writes the header, then each colour with its lowest byte first.
    auto span = [](std::vector<uint8_t>& out, uint8_t n, uint8_t s, uint8_t e, uint8_t a,
                   const std::vector<uint32_t>& cs) {
        out.insert(out.end(), {n, s, e, a});
        for(uint32_t c : cs)
            out.insert(out.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
                                   static_cast<uint8_t>(c >> 24)});
    };
    std::vector<uint8_t> column;
    // Five of the eleven colours fill 3..7. The remaining six end just above the next air start,
    // 20, and so sit on 14..19.
    span(column, 12, 3, 7, 0, colors({3, 4, 5, 6, 7, 14, 15, 16, 17, 18, 19}));
    span(column, 6, 25, 27, 20, colors({25, 26, 27, 38, 39}));
    span(column, 0, 45, 45, 40, colors({45}));
    const std::set<uint32_t> air = {0, 1, 2, 20, 21, 22, 23, 24, 40, 41, 42, 43, 44};
    const std::set<uint32_t> colored = {3, 4, 5, 6, 7, 14, 15, 16, 17, 18, 19, 25, 26, 27, 38, 39, 45};
    // Depth 48 leaves two hidden voxels under the last run, 46 and 47, and depth 64 leaves
    // eighteen. With the column at 7, the file ends on its last colour.
    for(uint8_t depth : {uint8_t{64}, uint8_t{48}})
        for(uint32_t at : {0u, 7u}) {
            SCOPED_TRACE(testing::Message() << "depth " << int{depth} << ", column " << at);
            std::vector<uint8_t> bytes;
            // The other seven columns are air at four bytes each, so a column at 0 has 28 bytes
            // behind it.
            for(uint32_t x = 0; x < 8; x++) {
                if(x == at)
                    bytes.insert(bytes.end(), column.begin(), column.end());
                else
                    span(bytes, 0, depth, static_cast<uint8_t>(depth - 1), 0, {});
            }
            StoreMap m;
            ASSERT_EQ(m.load(8, 1, depth, bytes), 1);
            for(int32_t z = 0; z < depth; z++) {
                const uint32_t uz = static_cast<uint32_t>(z);
                const int32_t x = static_cast<int32_t>(at);
                EXPECT_EQ(mapstore_is_solid(m.map, x, 0, z), !air.count(uz)) << "z " << z;
                const uint32_t want = air.count(uz) ? 0 : colored.count(uz) ? color_of(uz) : MAPSTORE_DEFAULT_COLOR;
                EXPECT_EQ(mapstore_get_color(m.map, x, 0, z), want) << "z " << z;
                EXPECT_FALSE(mapstore_is_solid(m.map, static_cast<int32_t>((at + 3) % 8), 0, z));
            }
            expect_lists_sorted(m.map);
        }
}

TEST(MapStoreVxl, ACutInsideARowLeavesTheRestOfItAndLaterRowsSolid) {
    for(uint32_t depth : {64u, 16u}) {
        StoreMap src(32, 32, depth);
        store_build_sample(src.map);
        const std::vector<uint8_t> bytes = mapstore_encode(src.map);
        const std::vector<size_t> offsets = column_offsets(bytes, 32 * 32);
        struct Case {
            uint32_t x, y;
            size_t into; // bytes of the column kept
        } cases[] = {{0, 5, 0}, {13, 5, 2}, {31, 5, 3}, {16, 31, 1}};
        for(const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << ", cut in column (" << c.x << ", " << c.y << ")");
            // Keeps everything before the column plus c.into bytes of it. These are all under 4,
            // so the column's first header is never complete and the whole column counts as
            // unread.
            const size_t cut = offsets[c.y * 32 + c.x] + c.into;
            StoreMap m;
            const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut));
            EXPECT_EQ(m.load(32, 32, depth, part), 0);
            // The failed load still has to leave a map of full size, since the loops below query
            // every voxel.
            ASSERT_EQ(m.map.geometry.size(), src.map.geometry.size());
            for(uint32_t y = 0; y < 32; y++)
                for(uint32_t x = 0; x < 32; x++) {
                    // Columns are stored row by row with x running fastest. A cut in (13, 5)
                    // therefore leaves rows 0..4 and x = 0..12 of row 5 as read.
                    const bool read = y < c.y || (y == c.y && x < c.x);
                    for(uint32_t z = 0; z < depth; z++) {
                        const int32_t sx = static_cast<int32_t>(x), sy = static_cast<int32_t>(y),
                                      sz = static_cast<int32_t>(z);
                        const bool solid = read ? mapstore_is_solid(src.map, sx, sy, sz) : true;
                        ASSERT_EQ(mapstore_is_solid(m.map, sx, sy, sz), solid) << x << ", " << y << ", " << z;
                        if(read) {
                            // Colours that came through the file can carry a top byte that the
                            // sample's colours lack, so only the low 24 bits of the loaded one
                            // count.
                            ASSERT_EQ(mapstore_get_color(m.map, sx, sy, sz) & 0xFFFFFF,
                                      mapstore_get_color(src.map, sx, sy, sz))
                                << x << ", " << y << ", " << z;
                        }
                    }
                }
            // The lists not reached still take edits.
            mapstore_set(m.map, 20, 30, 0, 0x123456);
            // For the cuts in row 5 the column (20, 30) is unread, but for the cut in row 31 it
            // has been read already, so the edit is tried on both kinds.
            EXPECT_EQ(mapstore_get_color(m.map, 20, 30, 0), 0x123456u);
        }
    }
}

TEST(MapStoreVxl, AreasFarRicherThanTheOneAboveReadBackWhole) {
    // The upper half is the flat floor (one entry per column); in the lower half
    // every other layer is solid, so each of its areas holds over 8,000 entries.
    StoreMap src(32, 32, 64);
    for(int32_t y = 16; y < 32; y++)
        for(int32_t x = 0; x < 32; x++)
            for(int32_t z = 1; z < 63; z += 2)
                mapstore_set(src.map, x, y, z, 0x000101u * static_cast<uint32_t>(x + y + z));
    // The odd layers 1..61 are 31 entries, the floor makes 32 per column, and 256 columns give
    // 8192. A map 32 wide has two lists to a row, so list 2 is the first of the lower half.
    ASSERT_GT(src.map.color_lists[2].count, 8000);
    const std::vector<uint8_t> bytes = mapstore_encode(src.map);
    StoreMap back;
    ASSERT_EQ(back.load(32, 32, 64, bytes), 1);
    expect_same_store(src.map, back.map, 0xFFFFFFu);
    expect_store_invariant(back.map);
    EXPECT_EQ(mapstore_encode(back.map), bytes);
}

TEST(MapStoreVxl, EdgeEntriesMergeBetweenTheColoursAFileGave) {
    // Column (3, 0): air 0..1, coloured at 2 and 7, hidden 3..6; its partner
    // across the edge, (3, 15), is air, so 3..6 gain entries between the two.
    std::vector<uint8_t> bytes;
    for(uint32_t y = 0; y < 16; y++)
        for(uint32_t x = 0; x < 16; x++) {
            if(x == 3 && y == 0) {
                // RED is the top run at 2 and BLUE a bottom colour. The next span's air starts at
                // 8, which is the depth, so BLUE goes to 7 and no air follows it.
                vxl_span(bytes, 3, 2, 2, 0, {RED, BLUE});
                vxl_span(bytes, 0, 8, 7, 8);
            } else if(x == 3 && y == 15) {
                vxl_span(bytes, 0, 8, 7, 0);
            } else {
                vxl_span(bytes, 0, 4, 4, 0, {GREEN});
            }
        }
    StoreMap m;
    ASSERT_EQ(m.load(16, 16, 8, bytes), 1);
    const uint32_t want[8] = {
        0,   0, RED, MAPSTORE_DEFAULT_COLOR, MAPSTORE_DEFAULT_COLOR, MAPSTORE_DEFAULT_COLOR, MAPSTORE_DEFAULT_COLOR,
        BLUE};
    for(uint32_t z = 2; z < 8; z++) {
        // Looks for the entry itself, because mapstore_get_color gives the default colour for a
        // hidden voxel without an entry too.
        const MapColorEntry* e = store_entry(m.map, 3, 0, z);
        ASSERT_NE(e, nullptr) << "z " << z;
        EXPECT_EQ(e->color, want[z]) << "z " << z;
    }
    expect_lists_sorted(m.map);
    // The neighbours in the same list kept their single file colour.
    EXPECT_EQ(mapstore_get_color(m.map, 2, 0, 4), GREEN);
    EXPECT_EQ(mapstore_get_color(m.map, 4, 0, 4), GREEN);
    // Column (4, 15) is solid from 4 as well, so the voxel at 5 faces no air across the edge and
    // gets no entry.
    EXPECT_EQ(store_entry(m.map, 4, 0, 5), nullptr);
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
    // z starts at 5 because the file itself colours 4 in every solid column, which would give an
    // entry with or without the fix-up.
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

TEST(MapStoreVxl, EdgeFixUpOverManyListsAndOddSizes) {
    // Each column solid from its own top t(x, y) down, only the top voxel
    // coloured by the file. Expected: the top entry, plus the default colour
    // on every voxel of an edge column that faces air across a map edge.
    struct Size {
        uint32_t w, h;
    };
    // 48 x 40 covers several lists, and 33 x 17 runs one past a multiple of 16 on both sides. With
    // a side of 1 a column is its own partner across that edge, and at 2 x 2 every column is a
    // corner.
    const Size sizes[] = {{48, 40}, {1, 20}, {17, 1}, {2, 2}, {33, 17}};
    constexpr uint32_t DEPTH = 16;
    for(const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.w << " x " << size.h);
        // Tops fall in 2..13, so every column has air above it and at least two solid voxels below
        // its coloured one.
        auto top = [&](uint32_t x, uint32_t y) { return (x * 5 + y * 3 + x * y) % 12 + 2; };
        std::vector<uint8_t> bytes;
        for(uint32_t y = 0; y < size.h; y++)
            for(uint32_t x = 0; x < size.w; x++) {
                const uint8_t t = static_cast<uint8_t>(top(x, y));
                vxl_span(bytes, 0, t, t, 0, {GREEN});
            }
        StoreMap m;
        ASSERT_EQ(m.load(size.w, size.h, DEPTH, bytes), 1);
        expect_lists_sorted(m.map);
        for(uint32_t y = 0; y < size.h; y++)
            for(uint32_t x = 0; x < size.w; x++) {
                // A partner is air above its top; a voxel faces air when z < that partner's top.
                uint32_t air_to = 0;
                // A corner column has partners on two sides, and the one whose air reaches deepest
                // decides, hence the maximum. In 1 x 20, column (0, 0) has top 2 and its partner
                // (0, 19) has top 57 % 12 + 2 = 11, so z = 3..10 need entries.
                for(const auto& [on, px, py] : {std::tuple{y == 0, x, size.h - 1}, std::tuple{y == size.h - 1, x, 0u},
                                                std::tuple{x == 0, size.w - 1, y}, std::tuple{x == size.w - 1, 0u, y}})
                    if(on)
                        air_to = std::max(air_to, top(px, py));
                for(uint32_t z = 0; z < DEPTH; z++) {
                    const MapColorEntry* e = store_entry(m.map, x, y, z);
                    const bool solid = z >= top(x, y);
                    // The top voxel has its entry from the file whatever the partners are. When no
                    // partner's air reaches below this column's top, air_to adds nothing.
                    const bool want = solid && (z == top(x, y) || z < air_to);
                    ASSERT_EQ(e != nullptr, want) << "(" << x << ", " << y << ", " << z << ")";
                    if(e) {
                        // Where the top voxel faces air across the edge too, the file's colour has
                        // to win over the default.
                        EXPECT_EQ(e->color, z == top(x, y) ? GREEN : MAPSTORE_DEFAULT_COLOR);
                    }
                }
            }
    }
}

TEST(MapStoreVxl, TruncatedDataFailsAndLeavesTheUnreadPartSolid) {
    StoreMap src(16, 16, 8);
    store_build_sample(src.map);
    const std::vector<uint8_t> bytes = mapstore_encode(src.map);
    // The cuts run from an empty file to one that lacks a single byte. A cut at 4 ends right after
    // the first header, and one at 6 two bytes further on.
    for(size_t cut :
        {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{6}, bytes.size() / 2, bytes.size() - 4, bytes.size() - 1}) {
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
    // The result is not looked at here, since the loop above has already checked that this cut
    // fails.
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
    // The number of colours is given apart from n, s and e, so a case can supply fewer bytes than
    // its header calls for.
    auto span = [](uint8_t n, uint8_t s, uint8_t e, uint8_t a, int colors) {
        std::vector<uint8_t> out;
        vxl_span(out, n, s, e, a);
        for(int i = 0; i < colors; i++)
            out.insert(out.end(), {0x10, 0x20, 0x30, 0x7F});
        return out;
    };
    // All cases load as a 1 x 1 map of depth 8, where an empty top run has e = s - 1. Bottom
    // colours start at the next air start minus their count. A single one with air start 5 sits on
    // 4, below the run at 2, and passes; with air start 2 it would sit on 1, above that run, and
    // fails. Three of them with air start 2 would begin at -1.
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
        {"bytes after the last column", column({span(0, 8, 7, 0, 0), {0}}), 1},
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
    // Each case breaks one limit: a zero width, height or depth, a depth one past 64, or a width
    // of 8192.
    for(auto [w, h, d] : {std::tuple{0u, 16u, 8u}, {16u, 0u, 8u}, {16u, 16u, 0u}, {16u, 16u, 65u}, {8192u, 1u, 8u}}) {
        StoreMap m;
        EXPECT_EQ(mapstore_create(m.map, w, h, d, nullptr, 0), 0);
        // A refused map must still answer calls: encoding it gives no bytes and a colour lookup
        // gives 0.
        EXPECT_TRUE(mapstore_encode(m.map).empty());
        EXPECT_EQ(mapstore_get_color(m.map, 0, 0, 0), 0u);
    }
}

TEST(MapStoreVxl, WriteFileWritesTheEncodingOrFailsCleanly) {
    StoreMap m(64, 64, 64);
    store_build_sample(m.map);
    const std::vector<uint8_t> expected = mapstore_encode(m.map);
    // The return value is the number of bytes written, and 0 stands for failure, as with the null
    // path and the missing directory below.
    EXPECT_EQ(mapstore_write_file(m.map, "sample.vxl"), expected.size());
    auto written = file_read_all("sample.vxl");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, expected);
    // After a successful write neither a temporary file nor an open stream may remain.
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
        // The seed is part of the name, so each round works on its own file.
        const std::string path = "generated-" + std::to_string(seed) + ".vxl";
        size_t written = mapstore_write_file(m.map, path.c_str());
        auto bytes = file_read_all(path.c_str());
        ASSERT_TRUE(bytes.has_value());
        ASSERT_EQ(bytes->size(), written);
        StoreMap back;
        ASSERT_EQ(back.load(512, 512, 64, *bytes), 1);
        ASSERT_EQ(back.map.geometry, m.map.geometry);
        // The list totals must match before the loop, which indexes both maps with one i. The
        // entry counts are compared first for the same reason.
        ASSERT_EQ(back.map.color_lists.size(), m.map.color_lists.size());
        for(size_t i = 0; i < m.map.color_lists.size(); i++) {
            const MapColorList& a = m.map.color_lists[i];
            const MapColorList& b = back.map.color_lists[i];
            ASSERT_EQ(a.count, b.count) << "list " << i;
            for(int32_t k = 0; k < a.count; k++) {
                ASSERT_EQ(a.entries[k].key, b.entries[k].key);
                // Entries read from the file have 0x7F in the top byte, which the generated ones
                // need not have, so the low 24 bits are compared and the top byte is checked on
                // its own.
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
