// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the meshers' face direction groups: every quad sits in the group of
// the way it faces, the groups follow the quads already in the batch, their
// limits are the extreme planes, for the plain, ambient-occlusion and greedy
// meshers on small maps built in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "test_chunk_fixtures.h"

namespace {

// The direction (0..5: -x, +x, -y, +y, -z, +z) a quad faces, from its winding,
// and the coordinate of its plane along that axis.
int quad_direction(const int16_t* v, int& plane) {
    const int ax = v[3] - v[0], ay = v[4] - v[1], az = v[5] - v[2];
    const int bx = v[6] - v[0], by = v[7] - v[1], bz = v[8] - v[2];
    const int n[3] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
    for(int axis = 0; axis < 3; axis++)
        if(n[axis] != 0) {
            plane = v[axis];
            return 2 * axis + (n[axis] > 0 ? 1 : 0);
        }
    plane = 0;
    return -1;
}

// Hills, an overhang (bottom faces), holes in the floor and a wall across the
// map's x edge, so that every direction shows in the chunks below.
void build_scene(TestMap& t) {
    std::srand(11);
    for(int i = 0; i < 300; i++) {
        const int x = std::rand() % 64, y = std::rand() % 64;
        const int top = 30 + std::rand() % 30;
        const uint32_t color = (i % 3 == 0) ? 0x806040 : 0x406080;
        for(int z = top; z < 64; z++)
            t.set(x, y, z, color);
    }
    for(int x = 4; x < 12; x++)
        for(int y = 4; y < 12; y++)
            t.set(x, y, 20, 0x20A020); // a roof with air below it
    for(int y = 20; y < 28; y++)
        for(int z = 40; z < 64; z++) {
            t.set(511, y, z, 0xC0C0C0);
            t.set(0, y, z, 0xC0C0C0);
        }
    for(int i = 0; i < 40; i++)
        mapstore_remove(t.map, std::rand() % 64, std::rand() % 64, 63);
}

constexpr Mesher meshers[] = {Mesher::Plain, Mesher::PlainAo, Mesher::Greedy};

int32_t mesh_grouped(const MapSnapshot& s, int32_t cx, int32_t cy, Mesher m, Tesselator& t, MeshGroups& g) {
    return m == Mesher::Greedy ? chunk_mesh_greedy(s, cx, cy, t, g)
                               : chunk_mesh_plain(s, cx, cy, m == Mesher::PlainAo, t, g);
}

TEST(MeshGroups, QuadsSitInTheGroupOfTheirDirectionAfterTheBatchsEarlierQuads) {
    TestMap t(true);
    build_scene(t);
    const int16_t marker[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for(Mesher m : meshers) {
        std::array<uint32_t, 6> seen{}; // quads per direction over all chunks
        for(int32_t cy = 0; cy < 4; cy++) {
            for(int32_t cx : {0, 1, 2, 3, 31}) {
                SCOPED_TRACE(testing::Message() << "mesher " << static_cast<int>(m) << " chunk " << cx << "," << cy);
                MapSnapshot s;
                mesher_snapshot(t.map, s, cx, cy);
                Tesselator tes;
                tesselator_create(tes, VERTEX_INT, 0);
                for(int i = 0; i < 3; i++)
                    tesselator_add_quad_short(tes, marker); // earlier quads of the batch
                MeshGroups g;
                mesh_grouped(s, cx, cy, m, tes, g);
                uint32_t total = 0;
                for(int d = 0; d < 6; d++) {
                    total += g.quads[static_cast<size_t>(d)];
                    seen[static_cast<size_t>(d)] += g.quads[static_cast<size_t>(d)];
                }
                ASSERT_EQ(tes.quad_count, 3 + total);
                for(int i = 0; i < 3; i++)
                    EXPECT_EQ(std::memcmp(tesselator_vertices_short(tes) + i * 12, marker, 24), 0);
                uint32_t q = 3;
                for(int d = 0; d < 6; d++) {
                    int extreme = d % 2 == 0 ? INT_MIN : INT_MAX;
                    for(uint32_t i = 0; i < g.quads[static_cast<size_t>(d)]; i++, q++) {
                        int plane = 0;
                        ASSERT_EQ(quad_direction(tesselator_vertices_short(tes) + q * 12, plane), d) << "quad " << q;
                        extreme = d % 2 == 0 ? std::max(extreme, plane) : std::min(extreme, plane);
                    }
                    const int expected =
                        g.quads[static_cast<size_t>(d)] == 0 ? (d % 2 == 0 ? INT16_MIN : INT16_MAX) : extreme;
                    EXPECT_EQ(g.limit[static_cast<size_t>(d)], expected) << "direction " << d;
                }
                tesselator_free(tes);
                mapstore_snapshot_free(s);
            }
        }
        for(int d = 0; d < 6; d++)
            EXPECT_GT(seen[static_cast<size_t>(d)], 0u) << "the scene shows direction " << d;
    }
}

TEST(MeshGroups, LimitsOfALoneVoxelAreItsSixPlanesAndAnEmptyChunkHasNone) {
    TestMap t;
    t.set(100, 37, 30, grey(90)); // render (100, 33, 37)
    for(Mesher m : meshers) {
        SCOPED_TRACE(static_cast<int>(m));
        MapSnapshot s;
        mesher_snapshot(t.map, s, 100 / 16, 37 / 16);
        Tesselator tes;
        tesselator_create(tes, VERTEX_INT, 0);
        MeshGroups g;
        mesh_grouped(s, 100 / 16, 37 / 16, m, tes, g);
        EXPECT_EQ(g.quads, (std::array<uint32_t, 6>{1, 1, 1, 1, 1, 1}));
        EXPECT_EQ(g.limit, (std::array<int16_t, 6>{100, 101, 33, 34, 37, 38}));

        tesselator_clear(tes);
        mesher_snapshot(t.map, s, 0, 0);
        mesh_grouped(s, 0, 0, m, tes, g);
        EXPECT_EQ(g.quads, (std::array<uint32_t, 6>{}));
        EXPECT_EQ(g.limit, MeshGroups{}.limit);
        tesselator_free(tes);
        mapstore_snapshot_free(s);
    }
}

} // namespace
