// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the greedy mesher: merging of equal colours, splits by colour and at
// the chunk edge, upward-first growth, face colours; and of the worker snapshot,
// whose meshes must equal those from a copy of the whole map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "test_chunk_fixtures.h"

#include "world/mapgen.h"

namespace {

// The box-face quad of a w x h x d box at render (x, y, z).
std::array<int16_t, 12> box_face(int face, int x, int y, int z, int w, int h, int d) {
    std::array<int16_t, 12> v;
    tesselator_box_face_corners(face, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z),
                                static_cast<int16_t>(w), static_cast<int16_t>(h), static_cast<int16_t>(d), v.data());
    return v;
}

// The match is exact over all twelve coordinates in vertex order, so a quad with the same corners
// but another winding or first vertex does not count. Colours are not compared.
bool has_quad(const Mesh& m, const std::array<int16_t, 12>& v) {
    return std::any_of(m.quads.begin(), m.quads.end(), [&](const Quad& q) { return q.v == v; });
}

// Quads of one face index, told apart by their winding (the corner layout).
size_t count_face(const Mesh& m, int face) {
    size_t n = 0;
    for(const Quad& q : m.quads) {
        // Recover the box from the min/max corners and compare its face quad.
        int lo[3] = {q.v[0], q.v[1], q.v[2]}, hi[3] = {q.v[0], q.v[1], q.v[2]};
        for(int c = 0; c < 4; c++)
            for(int a = 0; a < 3; a++) {
                lo[a] = std::min<int>(lo[a], q.v[static_cast<size_t>(3 * c + a)]);
                hi[a] = std::max<int>(hi[a], q.v[static_cast<size_t>(3 * c + a)]);
            }
        // Faces come in pairs per axis: 0 and 1 lie across x, 2 and 3 across y, 4 and 5 across z.
        // A quad is flat along its own axis, so one with any extent there belongs to another pair
        // and is skipped.
        const int axis = face / 2;
        int size[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
        if(size[axis] != 0)
            continue;
        int origin[3] = {lo[0], lo[1], lo[2]};
        // The flat axis gets thickness 1 back, and an odd face lies on the far side of its box, so
        // the origin steps back by one. A top face in the plane y = 34 comes from a box at y = 33.
        size[axis] = 1;
        if(face % 2 == 1)
            origin[axis] -= 1;
        // The opposite face in the same plane has the same corners in another order, so this
        // comparison is what separates the two faces of a pair.
        if(box_face(face, origin[0], origin[1], origin[2], size[0], size[1], size[2]) == q.v)
            n++;
    }
    return n;
}

TEST(GreedyMesher, ThreeEqualVoxelsInARowMergeIntoOneQuadPerSide) {
    TestMap t;
    for(int x = 20; x <= 22; x++)
        t.set(x, 20, 30, grey(160));
    const Mesh m = mesh_chunk(t.map, 1, 1, Mesher::Greedy);
    // Four merged sides and two end caps; without merging the row would show 3 * 4 + 2 = 14 quads.
    ASSERT_EQ(m.quads.size(), 6u);
    const RenderPos p = render_of(20, 20, 30);
    EXPECT_TRUE(has_quad(m, box_face(4, p.x, p.y, p.z, 3, 1, 1)));
    EXPECT_TRUE(has_quad(m, box_face(5, p.x, p.y, p.z, 3, 1, 1)));
    EXPECT_TRUE(has_quad(m, box_face(3, p.x, p.y, p.z, 3, 1, 1)));
    EXPECT_TRUE(has_quad(m, box_face(2, p.x, p.y, p.z, 3, 1, 1)));
    EXPECT_TRUE(has_quad(m, box_face(0, p.x, p.y, p.z, 1, 1, 1)));
    EXPECT_TRUE(has_quad(m, box_face(1, p.x + 2, p.y, p.z, 1, 1, 1)));
    // Store z 30 is render y 33, and the height is the voxel's upper plane, 34.
    EXPECT_EQ(m.max_height, 1 + 63 - 30);
}

TEST(GreedyMesher, FacesCarryTheStoredColourTimesTheFactorWithoutShading) {
    TestMap t;
    t.set(20, 20, 30, grey(160));
    t.set(20, 19, 29, grey(90)); // would shade the voxel in the plain mesher
    const Mesh m = mesh_chunk(t.map, 1, 1, Mesher::Greedy);
    const RenderPos p = render_of(20, 20, 30);
    struct Case {
        int face;
        uint32_t channel;
    };
    // The factors are eighths of 160: 7/8 gives 140, 5/8 gives 100, 6/8 gives 120, 8/8 gives 160
    // and 4/8 gives 80.
    for(const Case c : {Case{4, 140}, Case{5, 100}, Case{0, 120}, Case{1, 120}, Case{3, 160}, Case{2, 80}}) {
        SCOPED_TRACE(c.face);
        const auto v = box_face(c.face, p.x, p.y, p.z, 1, 1, 1);
        const auto q = std::find_if(m.quads.begin(), m.quads.end(), [&](const Quad& quad) { return quad.v == v; });
        ASSERT_NE(q, m.quads.end());
        // All four vertices must agree, which rules out ambient occlusion as well as sunlight
        // shade.
        for(uint32_t colour : q->c)
            EXPECT_EQ(colour, vertex_grey(c.channel));
    }
}

// The greys differ by a single step on purpose. Scaled by 7/8 and truncated, 160 and 161 both
// become 140, so three quads per side require merging to go by the stored colour and not by the
// finished vertex colour.
TEST(GreedyMesher, DifferentMiddleColourSplitsTheRow) {
    TestMap t;
    t.set(20, 20, 30, grey(160));
    t.set(21, 20, 30, grey(161));
    t.set(22, 20, 30, grey(160));
    const Mesh m = mesh_chunk(t.map, 1, 1, Mesher::Greedy);
    EXPECT_EQ(count_face(m, 4), 3u);
    EXPECT_EQ(count_face(m, 5), 3u);
    EXPECT_EQ(count_face(m, 3), 3u);
    EXPECT_EQ(count_face(m, 2), 3u);
    // Touching voxels hide the faces between them even when their colours differ, so just the two
    // ends of the row remain: 4 * 3 + 2 = 14 quads.
    EXPECT_EQ(count_face(m, 0), 1u);
    EXPECT_EQ(count_face(m, 1), 1u);
    EXPECT_EQ(m.quads.size(), 14u);
}

TEST(GreedyMesher, RowAcrossAChunkEdgeIsCutAtTheEdge) {
    TestMap t;
    for(int x = 14; x <= 17; x++)
        t.set(x, 20, 30, grey(160));
    const RenderPos left = render_of(14, 20, 30), right = render_of(16, 20, 30);
    // Chunks are 16 columns wide, so x = 14 and 15 fall in chunk 0, and x = 16 and 17 in chunk 1.
    const Mesh a = mesh_chunk(t.map, 0, 1, Mesher::Greedy);
    const Mesh b = mesh_chunk(t.map, 1, 1, Mesher::Greedy);
    for(int face : {4, 5, 3, 2}) {
        SCOPED_TRACE(face);
        EXPECT_TRUE(has_quad(a, box_face(face, left.x, left.y, left.z, 2, 1, 1)));
        EXPECT_TRUE(has_quad(b, box_face(face, right.x, right.y, right.z, 2, 1, 1)));
    }
    // The voxels at x = 15 and 16 hide each other's faces across the edge.
    EXPECT_EQ(count_face(a, 1), 0u);
    // This needs the snapshot of a chunk to hold the neighbouring columns too; otherwise the cut
    // ends would show as faces.
    EXPECT_EQ(count_face(b, 0), 0u);
}

TEST(GreedyMesher, SideRectanglesGrowUpwardBeforeSideways) {
    // An L in the wall y = 20: (20, z 30), (20, z 29) above it, (21, z 30).
    TestMap t;
    t.set(20, 20, 30, grey(160));
    t.set(20, 20, 29, grey(160));
    t.set(21, 20, 30, grey(160));
    const Mesh m = mesh_chunk(t.map, 1, 1, Mesher::Greedy);
    const RenderPos p = render_of(20, 20, 30);
    for(int face : {4, 5}) {
        SCOPED_TRACE(face);
        // Growing sideways first would also give two quads, a 2 x 1 and a 1 x 1, so the count
        // alone does not prove the order; the exact rectangles below do.
        EXPECT_EQ(count_face(m, face), 2u);
        EXPECT_TRUE(has_quad(m, box_face(face, p.x, p.y, p.z, 1, 2, 1)));
        EXPECT_TRUE(has_quad(m, box_face(face, p.x + 1, p.y, p.z, 1, 1, 1)));
    }
}

TEST(GreedyMesher, TopFacesGrowAlongXThenByWholeRowsAlongZ) {
    // A 3 x 2 slab plus one voxel in front of its first row.
    TestMap t;
    for(int x = 40; x < 43; x++)
        for(int y = 40; y < 42; y++)
            t.set(x, y, 30, grey(160));
    t.set(40, 42, 30, grey(160));
    const Mesh m = mesh_chunk(t.map, 2, 2, Mesher::Greedy);
    const RenderPos p = render_of(40, 40, 30);
    // Growing along z first would also give two quads, 1 x 3 and 2 x 2. The 3 x 2 rectangle shows
    // that x goes first and that a row is added only if it matches over the full width: the row at
    // z + 2 has one voxel of three.
    EXPECT_EQ(count_face(m, 3), 2u);
    EXPECT_TRUE(has_quad(m, box_face(3, p.x, p.y, p.z, 3, 1, 2)));
    EXPECT_TRUE(has_quad(m, box_face(3, p.x, p.y, p.z + 2, 1, 1, 1)));
}

TEST(GreedyMesher, RectanglesMaySpanTheFullHeight) {
    TestMap t;
    for(int z = 0; z < 64; z++)
        t.set(100, 100, z, grey(77));
    const Mesh m = mesh_chunk(t.map, 6, 6, Mesher::Greedy);
    // The column reaches store z 63, the floor layer, whose voxels have no bottom face.
    EXPECT_EQ(m.quads.size(), 5u); // four sides of 1 x 64 and the top
    EXPECT_TRUE(has_quad(m, box_face(4, 100, 0, 100, 1, 64, 1)));
    EXPECT_EQ(m.max_height, 64);
}

// A map with hills, overhangs, holes and many colours, built in code.
void sculpt(TestMap& t, uint32_t seed) {
    // A fixed seed makes the sequence of std::rand repeatable, so a failing chunk can be
    // reproduced with the same C library.
    std::srand(seed);
    for(int i = 0; i < 4000; i++) {
        const int x = std::rand() % 512, y = std::rand() % 512;
        const int top = 20 + std::rand() % 40, height = 1 + std::rand() % 8;
        const uint32_t color = static_cast<uint32_t>(std::rand()) & 0xFFFFFF;
        // The box is clipped at the map's lowest layer: top 59 with height 8 would end at 67 and
        // stops at 64. Four boxes in five lose the low four bits of each channel, so 0x123456
        // becomes 0x103050.
        for(int z = top; z < std::min(64, top + height); z++)
            for(int dx = 0; dx < 3; dx++)
                t.set(x + dx, y, z, (i % 5 == 0) ? color : (color & 0xF0F0F0));
    }
    for(int i = 0; i < 500; i++)
        mapstore_remove(t.map, std::rand() % 512, std::rand() % 512, 63);
}

// No expected meshes are stored; the whole-map snapshot serves as the reference for the worker's
// smaller one, over all 32 x 32 chunks. A difference means that a mesher or the minimap reads
// something the region snapshot lacks or holds differently.
void expect_same_meshes_both_ways(const Map& map) {
    MapSnapshot full, region;
    for(int32_t cy = 0; cy < 32; cy++) {
        for(int32_t cx = 0; cx < 32; cx++) {
            // This call takes the chunk's first column in map coordinates, while mesher_snapshot
            // takes chunk indices: chunk 3 is passed as 48 here and as 3 below.
            mapstore_snapshot(map, full, cx * 16, cy * 16);
            mesher_snapshot(map, region, cx, cy);
            EXPECT_LE(mapstore_snapshot_bytes(region), 64u * 1024u) << cx << "," << cy;
            for(Mesher m : {Mesher::Plain, Mesher::PlainAo, Mesher::Greedy}) {
                const Mesh a = mesh_from(full, cx, cy, m);
                const Mesh b = mesh_from(region, cx, cy, m);
                // ASSERT macros need a function returning void and leave only that function, so a
                // caller still runs the code after the call. Height and quad count are compared
                // first to give a more telling message than the full comparison.
                ASSERT_EQ(a.max_height, b.max_height) << cx << "," << cy;
                ASSERT_EQ(a.quads.size(), b.quads.size()) << cx << "," << cy;
                // Quads are compared in order, with positions and colours, so the same faces
                // emitted in another sequence also fail.
                ASSERT_TRUE(a.quads == b.quads) << "chunk " << cx << "," << cy << " mesher " << static_cast<int>(m);
            }
            // A tile is 16 x 16 pixels of 4 bytes, 1024 in all.
            uint8_t tile_a[1024], tile_b[1024];
            chunk_minimap_tile(full, cx, cy, tile_a);
            chunk_minimap_tile(region, cx, cy, tile_b);
            ASSERT_EQ(std::memcmp(tile_a, tile_b, 1024), 0) << cx << "," << cy;
        }
    }
    mapstore_snapshot_free(full);
    mapstore_snapshot_free(region);
}

TEST(WorkerSnapshot, MeshesEqualThoseFromTheWholeMapOnASculptedMap) {
    // The flat map supplies the floor layer that sculpt later punches holes into.
    TestMap t(true);
    sculpt(t, 7);
    expect_same_meshes_both_ways(t.map);
}

TEST(WorkerSnapshot, MeshesEqualThoseFromTheWholeMapOnGeneratedMaps) {
    for(uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        // A bare Map has no destructor here to release it as TestMap does, hence the explicit
        // mapstore_free at the end of each round.
        Map map;
        ASSERT_EQ(mapgen_generate(map, seed), 1);
        expect_same_meshes_both_ways(map);
        mapstore_free(map);
    }
}

} // namespace
