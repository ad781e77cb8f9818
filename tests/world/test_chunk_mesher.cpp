// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the plain mesher: face order and brightness, closed floor, wrap-around,
// sunlight shades, ambient occlusion; and of the minimap tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "test_chunk_fixtures.h"

namespace {

std::optional<Quad> find_face(const Mesh& m, int face, RenderPos p) {
    const auto v = unit_face(face, p.x, p.y, p.z);
    for(const Quad& q : m.quads)
        if(q.v == v)
            return q;
    return std::nullopt;
}

TEST(PlainMesher, LoneVoxelGivesSixFacesByDirectionWithTheirFactors) {
    TestMap t;
    t.set(100, 100, 30, grey(128));
    const Mesh m = mesh_chunk(t.map, 100 / 16, 100 / 16, Mesher::Plain);
    ASSERT_EQ(m.quads.size(), 6u);
    const RenderPos p = render_of(100, 100, 30);
    struct Expected {
        int face;
        uint32_t channel;
    };
    const Expected expected[6] = {{0, 96}, {1, 96}, {2, 64}, {3, 128}, {4, 112}, {5, 80}};
    for(int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.quads[static_cast<size_t>(i)].v, unit_face(expected[i].face, p.x, p.y, p.z));
        for(uint32_t c : m.quads[static_cast<size_t>(i)].c)
            EXPECT_EQ(c, vertex_grey(expected[i].channel));
    }
    EXPECT_EQ(m.max_height, 1 + 63 - 30);
}

TEST(PlainMesher, ChannelsKeepTheirOwnFactorsAndByteOrder) {
    TestMap t;
    t.set(40, 40, 20, 0x10C0FF); // store order: red 0x10, green 0xC0, blue 0xFF
    const Mesh m = mesh_chunk(t.map, 2, 2, Mesher::Plain);
    const auto top = find_face(m, 3, render_of(40, 40, 20));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->c[0], 0x10u | 0xC0u << 8 | 0xFFu << 16 | 0xFFu << 24);
    const auto bottom = find_face(m, 2, render_of(40, 40, 20));
    ASSERT_TRUE(bottom);
    EXPECT_EQ(bottom->c[0], 0x08u | 0x60u << 8 | 0x7Fu << 16 | 0xFFu << 24); // 0.5, truncated
}

TEST(PlainMesher, FloorVoxelHasNoBottomFaceAndItsLowerCornersSeeTheFloorAsSolid) {
    TestMap t;
    t.set(200, 200, 63, grey(128));
    const Mesh plain = mesh_chunk(t.map, 200 / 16, 200 / 16, Mesher::Plain);
    EXPECT_EQ(plain.quads.size(), 5u);
    const RenderPos p = render_of(200, 200, 63);
    EXPECT_FALSE(find_face(plain, 2, p));

    const Mesh ao = mesh_chunk(t.map, 200 / 16, 200 / 16, Mesher::PlainAo);
    for(int face : {0, 1, 4, 5}) {
        SCOPED_TRACE(face);
        const auto q = find_face(ao, face, p);
        ASSERT_TRUE(q);
        const uint32_t factor8 = face == 4 ? 7 : face == 5 ? 5 : 6;
        for(int v = 0; v < 4; v++) {
            const bool lower = q->v[static_cast<size_t>(3 * v + 1)] == p.y;
            const uint32_t quarters = lower ? 2 : 4; // 0.5 below the floor line, 1 above
            EXPECT_EQ(q->c[static_cast<size_t>(v)], vertex_grey(128 * factor8 * quarters / 32)) << "vertex " << v;
        }
    }
}

struct WrapCase {
    const char* name;
    int x, y;        // the meshed voxel (store)
    int nx, ny;      // its neighbour across the map edge
    int hidden_face; // the face the neighbour hides
};
const WrapCase wrap_cases[] = {
    {"x = 0 against x = 511", 0, 40, 511, 40, 0},
    {"x = 511 against x = 0", 511, 40, 0, 40, 1},
    {"y = 0 against y = 511", 40, 0, 40, 511, 4},
    {"y = 511 against y = 0", 40, 511, 40, 0, 5},
};

TEST(PlainMesher, FacesAcrossTheMapEdgeAreHiddenByTheWrappedNeighbour) {
    for(const WrapCase& c : wrap_cases) {
        SCOPED_TRACE(c.name);
        TestMap t;
        t.set(c.x, c.y, 40, grey(100));
        t.set(c.nx, c.ny, 40, grey(100));
        const Mesh m = mesh_chunk(t.map, c.x / 16, c.y / 16, Mesher::Plain);
        EXPECT_EQ(m.quads.size(), 5u);
        EXPECT_FALSE(find_face(m, c.hidden_face, render_of(c.x, c.y, 40)));
    }
}

struct SunCase {
    const char* name;
    int z;                  // the lit voxel's store z
    std::vector<int> steps; // solid voxels k steps up and towards store -y
    uint32_t channel;       // the top face's channel for a colour of 128
};

TEST(PlainMesher, SunlightShadeValues) {
    const SunCase cases[] = {
        {"open sky", 30, {}, 128},
        {"steps 1 and 3: shade 95", 30, {1, 3}, 95},
        {"step 1: shade 109", 30, {1}, 128 * 109 / 127},
        {"step 9: shade 125", 30, {9}, 128 * 125 / 127},
        {"step 10 is out of reach", 30, {10}, 128},
        {"all nine steps: 37/127", 30, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 128 * 37 / 127},
        {"steps above the map top are not tested", 3, {1, 2, 3}, 128 * 79 / 127},
        {"top layer is always lit", 0, {}, 128},
    };
    for(const SunCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestMap t;
        const int x = 300, y = 300;
        t.set(x, y, c.z, grey(128));
        for(int k : c.steps)
            t.set(x, y - k, c.z - k, grey(50));
        const Mesh m = mesh_chunk(t.map, x / 16, y / 16, Mesher::Plain);
        const auto top = find_face(m, 3, render_of(x, y, c.z));
        ASSERT_TRUE(top);
        EXPECT_EQ(red_of(top->c[0]), c.channel);
        // The other faces carry the sunlit channel times their factor.
        const auto bottom = find_face(m, 2, render_of(x, y, c.z));
        ASSERT_TRUE(bottom);
        EXPECT_EQ(red_of(bottom->c[0]), c.channel * 4 / 8);
    }
}

TEST(PlainMesher, SunlightStepsWrapAroundTheMapEdge) {
    TestMap t;
    t.set(40, 2, 30, grey(128));
    t.set(40, 509, 25, grey(50)); // step 5 lies at y = 2 - 5 = -3, i.e. 509
    const Mesh m = mesh_chunk(t.map, 2, 0, Mesher::Plain);
    const auto top = find_face(m, 3, render_of(40, 2, 30));
    ASSERT_TRUE(top);
    EXPECT_EQ(red_of(top->c[0]), 128u * 117 / 127);
}

struct AoCase {
    const char* name;
    std::vector<std::array<int, 3>> solids; // store offsets from the voxel
    std::array<uint32_t, 4> quarters;       // ao x 4 at the bottom face's vertices
};

TEST(PlainMesher, AmbientOcclusionValues) {
    // Bottom face vertices: (x, y, z), (x+1, y, z), (x+1, y, z+1), (x, y, z+1) in
    // render coordinates; the layer in front of it is store z + 1. Vertex 0 reads
    // the side voxels store (x-1, y) and (x, y-1) and the corner (x-1, y-1).
    const AoCase cases[] = {
        {"open", {}, {4, 4, 4, 4}},
        {"one side", {{-1, 0, 1}}, {3, 4, 4, 3}},
        {"a side and its corner", {{-1, 0, 1}, {-1, -1, 1}}, {2, 4, 4, 3}},
        {"corner only", {{-1, -1, 1}}, {3, 4, 4, 4}},
        {"both sides", {{-1, 0, 1}, {0, -1, 1}}, {1, 3, 4, 3}},
        {"both sides and the corner", {{-1, 0, 1}, {0, -1, 1}, {-1, -1, 1}}, {1, 3, 4, 3}},
        {"far corner", {{1, 1, 1}}, {4, 4, 3, 4}},
    };
    for(const AoCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestMap t;
        const int x = 70, y = 70, z = 30;
        t.set(x, y, z, grey(200));
        for(const auto& d : c.solids)
            t.set(x + d[0], y + d[1], z + d[2], grey(10));
        const Mesh m = mesh_chunk(t.map, x / 16, y / 16, Mesher::PlainAo);
        const auto bottom = find_face(m, 2, render_of(x, y, z));
        ASSERT_TRUE(bottom);
        for(int v = 0; v < 4; v++)
            EXPECT_EQ(red_of(bottom->c[static_cast<size_t>(v)]), 200 * 4 * c.quarters[static_cast<size_t>(v)] / 32)
                << "vertex " << v;
    }
}

TEST(PlainMesher, AmbientOcclusionReadsAcrossChunkAndMapEdges) {
    // The voxel sits in the corner column (0, 0) of chunk (0, 0); its occluders
    // lie in chunks (31, 0), (0, 31) and (31, 31).
    TestMap t;
    t.set(0, 0, 30, grey(200));
    t.set(511, 0, 31, grey(10));
    t.set(0, 511, 31, grey(10));
    const Mesh m = mesh_chunk(t.map, 0, 0, Mesher::PlainAo);
    const auto bottom = find_face(m, 2, render_of(0, 0, 30));
    ASSERT_TRUE(bottom);
    EXPECT_EQ(red_of(bottom->c[0]), 200u * 4 * 1 / 32);
    EXPECT_EQ(red_of(bottom->c[1]), 200u * 4 * 3 / 32);
    EXPECT_EQ(red_of(bottom->c[3]), 200u * 4 * 3 / 32);
}

TEST(PlainMesher, EmptyChunkHasNoQuadsAndHeightOne) {
    TestMap t;
    const Mesh m = mesh_chunk(t.map, 5, 5, Mesher::Plain);
    EXPECT_TRUE(m.quads.empty());
    EXPECT_EQ(m.max_height, 1);
    const Mesh g = mesh_chunk(t.map, 5, 5, Mesher::Greedy);
    EXPECT_TRUE(g.quads.empty());
    EXPECT_EQ(g.max_height, 1);
}

TEST(PlainMesher, FlatMapShowsOnlyTopFaces) {
    TestMap t(true);
    const Mesh m = mesh_chunk(t.map, 3, 7, Mesher::Plain);
    ASSERT_EQ(m.quads.size(), 256u);
    for(const Quad& q : m.quads) {
        EXPECT_EQ(q.v[1], 1); // top faces of the floor layer at render y 0..1
        EXPECT_EQ(q.c[0], 0x67u | 0x40u << 8 | 0x28u << 16 | 0xFFu << 24);
    }
    EXPECT_EQ(m.max_height, 1);
}

uint32_t tile_pixel(const uint8_t* tile, int lx, int ly) {
    uint32_t p;
    std::memcpy(&p, tile + (ly * 16 + lx) * 4, 4);
    return p;
}

TEST(MinimapTile, TopmostExposedColourGridLinesAndEmptyColumns) {
    TestMap t;
    // Chunk (4, 1): store x 64..79 (x = 64 is a grid line), y 16..31.
    t.set(70, 20, 40, 0x112233); // lower voxel of the column
    t.set(70, 20, 10, 0xAABBCC); // topmost: the pixel shows it
    t.set(64, 20, 30, 0x445566); // on the grid line: white
    MapSnapshot s;
    mesher_snapshot(t.map, s, 4, 1);
    uint8_t tile[1024];
    std::memset(tile, 0x5A, sizeof tile);
    chunk_minimap_tile(s, 4, 1, tile);
    mapstore_snapshot_free(s);
    struct Case {
        int lx, ly;
        uint32_t pixel; // little-endian bytes r, g, b, a
    };
    const Case cases[] = {
        {6, 4, 0xAAu | 0xBBu << 8 | 0xCCu << 16 | 0xFFu << 24},
        {0, 4, 0xFFFFFFFFu},
        {1, 1, 0u}, // nothing in the column: transparent black
        {0, 0, 0u}, // grid-line column with nothing in it stays transparent
    };
    for(const Case& c : cases)
        EXPECT_EQ(tile_pixel(tile, c.lx, c.ly), c.pixel) << c.lx << "," << c.ly;
}

} // namespace
