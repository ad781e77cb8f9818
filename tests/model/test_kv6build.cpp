// SPDX-License-Identifier: GPL-3.0-or-later
// Model building: cube faces with their factors and corners, the greedy merge,
// team-coloured voxels, the point data, team colours and the sunlight level.
#include <algorithm>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "model/kv6build.h"
#include "model_fixture.h"
#include "world/mapstore.h"

namespace {

// Owns the two tesselators a build writes to, own for voxels with their own colour and team for
// team-coloured ones, and frees both even when an ASSERT leaves the test early.
struct Built {
    Tesselator own{}, team{};
    Built() {
        // VERTEX_INT goes with the 16-bit reads in quad_corners(); another vertex type would make
        // those reads wrong.
        tesselator_create(own, VERTEX_INT, 1);
        tesselator_create(team, VERTEX_INT, 1);
    }
    ~Built() {
        tesselator_free(own);
        tesselator_free(team);
    }
    // A copy would hold the same buffers, and the two destructors would free them twice.
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;
};

std::array<uint8_t, 4> quad_color(const Tesselator& t, uint32_t q) {
    // A quad has 16 colour bytes, 4 corners of 4 bytes. Only the first corner is returned, so the
    // checks built on this compare one corner per quad.
    const uint8_t* c = t.colors + q * 16;
    return {c[0], c[1], c[2], c[3]};
}

// The corners of quad q as a set, to compare with a box face.
std::set<std::tuple<int, int, int>> quad_corners(const Tesselator& t, uint32_t q) {
    // 12 shorts per quad: 4 corners of x, y, z. Collecting them in a set drops their order, so the
    // comparison ignores the winding and the starting corner.
    const int16_t* v = tesselator_vertices_short(t) + q * 12;
    std::set<std::tuple<int, int, int>> out;
    for(int i = 0; i < 4; i++)
        out.insert({v[i * 3], v[i * 3 + 1], v[i * 3 + 2]});
    return out;
}
std::set<std::tuple<int, int, int>> box_corners(int face, int x, int y, int z, int sx, int sy, int sz) {
    int16_t c[12];
    // Takes the expected corners from the tesselator's own helper, so a test states a face number
    // and a box in render axes instead of listing four points.
    tesselator_box_face_corners(face, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z),
                                static_cast<int16_t>(sx), static_cast<int16_t>(sy), static_cast<int16_t>(sz), c);
    std::set<std::tuple<int, int, int>> out;
    for(int i = 0; i < 4; i++)
        out.insert({c[i * 3], c[i * 3 + 1], c[i * 3 + 2]});
    return out;
}

// A flat slab of w x d voxels at height z showing only the given face.
Kv6Model slab(uint16_t w, uint16_t d, uint8_t faces, uint32_t color) {
    // fixture_model counts its empty list here, so voxel_count has to be set again after the
    // voxels are added. The loops add them by x and then y, the order the decoder delivers.
    Kv6Model m = fixture_model(w, d, 4, {});
    for(uint16_t x = 0; x < w; x++)
        for(uint16_t y = 0; y < d; y++)
            m.voxels.push_back({x, y, 2, faces, color});
    m.voxel_count = static_cast<uint32_t>(m.voxels.size());
    return m;
}

} // namespace

TEST(Kv6Build, OneVoxelGivesAQuadPerVisibleFaceWithItsFactorAndPlace) {
    const uint32_t color = kv6_color(200, 100, 50, 255);
    Kv6Model m = fixture_model(4, 5, 6, {{1, 2, 3, 0x3F, color}});
    Built b;
    kv6_build_cubes(m, false, b.own, b.team);
    ASSERT_EQ(b.own.quad_count, 6u);
    EXPECT_EQ(b.team.quad_count, 0u);
    // Build order top, bottom, -y, +y, -x, +x; render box at (x, z, y).
    for(uint32_t q = 0; q < 6; q++) {
        // The quad number can index the rule table only because all six faces are visible; a
        // hidden face would shift the quads after it.
        const Kv6FaceRule& rule = KV6_FACE_RULES[q];
        SCOPED_TRACE(q);
        auto c = quad_color(b.own, q);
        // The cast truncates: blue 50 x 0.85 = 42.5 is stored as 42.
        EXPECT_EQ(c[0], static_cast<uint8_t>(200 * rule.factor));
        EXPECT_EQ(c[1], static_cast<uint8_t>(100 * rule.factor));
        EXPECT_EQ(c[2], static_cast<uint8_t>(50 * rule.factor));
        // The voxel's top byte, here 255, selects the normal and must not leak into the fourth
        // colour byte.
        EXPECT_EQ(c[3], 0);
        EXPECT_EQ(quad_corners(b.own, q), box_corners(rule.box_face, 1, 3, 2, 1, 1, 1));
        // Normals take 12 bytes per quad, 3 for each corner, so + 1 is the y of the first corner.
        EXPECT_EQ(b.own.normals[q * 12 + 1], -128); // normal 255: render (0, -128, 0)
    }
    EXPECT_EQ(quad_color(b.own, 1)[0], 120); // bottom: 200 x 0.6
    EXPECT_EQ(quad_color(b.own, 4)[0], 170); // -x: 200 x 0.85
}

TEST(Kv6Build, FacesNoneTeamColourAndColorize) {
    // One voxel for each path: no visible faces, colour 0,0,0 which marks a team voxel whatever
    // its top byte says, and an ordinary colour.
    Kv6Model m = fixture_model(3, 3, 3,
                               {{0, 0, 0, 0, kv6_color(9, 9, 9, 0)},
                                {1, 1, 1, KV6_FACE_TOP | KV6_FACE_NEG_X, kv6_color(0, 0, 0, 12)},
                                {2, 2, 2, KV6_FACE_BOTTOM, kv6_color(40, 80, 120, 0)}});
    {
        Built b;
        kv6_build_cubes(m, false, b.own, b.team);
        EXPECT_EQ(b.own.quad_count, 1u); // the voxel with no faces gives none
        ASSERT_EQ(b.team.quad_count, 2u);
        // Team quads are stored as white times the face factor. The -x face gives 255 x 0.85 =
        // 216.75, cut to 216.
        EXPECT_EQ(quad_color(b.team, 0), (std::array<uint8_t, 4>{255, 255, 255, 0}));
        EXPECT_EQ(quad_color(b.team, 1), (std::array<uint8_t, 4>{216, 216, 216, 0})); // 255 x 0.85
        // The 12 in the top byte of the black voxel is still its normal index, so black marks the
        // voxel without costing it its normal.
        auto n = kv6_normal_render(12);
        EXPECT_EQ(b.team.normals[0], n[0]);
        EXPECT_EQ(b.team.normals[1], n[1]);
        EXPECT_EQ(b.team.normals[2], n[2]);
    }
    // With colorize set, the ordinary voxel also gets white as its base: 255 x 0.6 = 153 in all
    // three channels, and its 40, 80, 120 plays no part.
    m.colorize = 1;
    Built b;
    kv6_build_cubes(m, false, b.own, b.team);
    ASSERT_EQ(b.own.quad_count, 1u);
    EXPECT_EQ(quad_color(b.own, 0), (std::array<uint8_t, 4>{153, 153, 153, 0})); // white x 0.6
}

TEST(Kv6Build, GreedyMergeCoversEqualFacesWithOneRectangle) {
    struct Case {
        const char* name;
        uint8_t face;
        int box_face;
        int sx, sy, sz; // render size of the merged rectangle for a 4 x 3 slab
    };
    const Case cases[] = {
        {"top", KV6_FACE_TOP, 3, 4, 1, 3},
        {"bottom", KV6_FACE_BOTTOM, 2, 4, 1, 3},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kv6Model m = slab(4, 3, c.face, kv6_color(10, 20, 30, 0));
        Built b;
        kv6_build_cubes(m, true, b.own, b.team);
        ASSERT_EQ(b.own.quad_count, 1u);
        // The slab lies at z 2, which is render y 2, and starts at x 0 and y 0. Its 4 x 3 top
        // faces become one box face at (0, 2, 0) of size 4 x 1 x 3.
        EXPECT_EQ(quad_corners(b.own, 0), box_corners(c.box_face, 0, 2, 0, c.sx, c.sy, c.sz));
        Built plain;
        kv6_build_cubes(m, false, plain.own, plain.team);
        // Unmerged, each of the 4 x 3 voxels gives its own quad.
        EXPECT_EQ(plain.own.quad_count, 12u);
    }
}

TEST(Kv6Build, GreedyMergeOfSideFacesRunsDownInZ) {
    struct Case {
        const char* name;
        uint8_t face;
        int box_face;
        int wide_x, wide_y;         // the wall spans x 0..wide_x-1 and y 0..wide_y-1
        int ox, oy, oz, sx, sy, sz; // the one rectangle in render axes
    };
    // The voxels fill z 1 to 3, hence render y 1 and height 3 in each row. The y walls merge 3 x 3
    // = 9 faces into 3 x 3 x 1, the x walls 2 x 3 = 6 faces into 1 x 3 x 2.
    const Case cases[] = {
        {"-y wall", KV6_FACE_NEG_Y, 4, 3, 1, 0, 1, 0, 3, 3, 1},
        {"+y wall", KV6_FACE_POS_Y, 5, 3, 1, 0, 1, 0, 3, 3, 1},
        {"-x wall", KV6_FACE_NEG_X, 0, 1, 2, 0, 1, 0, 1, 3, 2},
        {"+x wall", KV6_FACE_POS_X, 1, 1, 2, 0, 1, 0, 1, 3, 2},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kv6Model m = fixture_model(3, 2, 4, {});
        for(uint16_t x = 0; x < c.wide_x; x++)
            for(uint16_t y = 0; y < c.wide_y; y++)
                for(int z = 3; z >= 1; z--) // file order: upward z descending
                    m.voxels.push_back({x, y, static_cast<uint16_t>(z), c.face, kv6_color(5, 5, 5, 0)});
        m.voxel_count = static_cast<uint32_t>(m.voxels.size());
        Built b;
        kv6_build_cubes(m, true, b.own, b.team);
        ASSERT_EQ(b.own.quad_count, 1u);
        EXPECT_EQ(quad_corners(b.own, 0), box_corners(c.box_face, c.ox, c.oy, c.oz, c.sx, c.sy, c.sz));
    }
}

TEST(Kv6Build, GreedyMergeStopsAtAShortRowAndAtAnotherColour) {
    // An L of top faces: row x = 0 has y 0..2, row x = 1 only y 0..1.
    Kv6Model m = fixture_model(3, 3, 3, {});
    auto top = [&](uint16_t x, uint16_t y, uint32_t color) { m.voxels.push_back({x, y, 1, KV6_FACE_TOP, color}); };
    // The colours differ by one step of blue, so the merge must compare them exactly.
    const uint32_t a = kv6_color(1, 2, 3, 0), other = kv6_color(1, 2, 4, 0);
    top(0, 0, a);
    top(0, 1, a);
    top(0, 2, a);
    top(1, 0, a);
    top(1, 1, a);
    top(2, 0, other);
    m.voxel_count = static_cast<uint32_t>(m.voxels.size());
    Built b;
    kv6_build_cubes(m, true, b.own, b.team);
    // Six faces end up as three quads. A rectangle over rows x = 0 and x = 1 would cover cell
    // (1,2), where there is no voxel, so a row joins the one before it only when both have the
    // same length.
    ASSERT_EQ(b.own.quad_count, 3u);
    EXPECT_EQ(quad_corners(b.own, 0), box_corners(3, 0, 1, 0, 1, 1, 3)); // row x = 0 alone
    EXPECT_EQ(quad_corners(b.own, 1), box_corners(3, 1, 1, 0, 1, 1, 2)); // the short row on its own
    EXPECT_EQ(quad_corners(b.own, 2), box_corners(3, 2, 1, 0, 1, 1, 1)); // another colour
}

TEST(Kv6Build, RejectedModelBuildsNothing) {
    Kv6Model m = slab(3, 3, 0x3F, kv6_color(1, 1, 1, 0));
    // The nine voxels stay in the list, so the builders must go by voxel_count and not by the size
    // of the list.
    m.voxel_count = 0; // what kv6_check_size leaves
    Built b;
    kv6_build_cubes(m, true, b.own, b.team);
    EXPECT_EQ(b.own.quad_count + b.team.quad_count, 0u);
    EXPECT_EQ(kv6_build_points(m).own.count(), 0u);
}

TEST(Kv6Build, PointsBakePivotAndScaleAndSplitTeamVoxels) {
    // Neither voxel has a visible face, yet each gives a point: the point data does not depend on
    // the face bits.
    Kv6Model m =
        fixture_model(4, 4, 4, {{1, 2, 3, 0, kv6_color(7, 8, 9, 255)}, {0, 0, 0, 0, kv6_color(0, 0, 0, 0)}}, 0.5F);
    // The pivot equals the first voxel's position, which leaves just the half voxel to its centre:
    // 0.5 x 0.5 = 0.25 on each axis.
    m.pivot_x = 1;
    m.pivot_y = 2;
    m.pivot_z = 3;
    Kv6PointMeshes p = kv6_build_points(m);
    ASSERT_EQ(p.own.count(), 1u);
    ASSERT_EQ(p.team.count(), 1u);
    EXPECT_FLOAT_EQ(p.own.positions[0], 0.5F * (1 - 1 + 0.5F));
    EXPECT_FLOAT_EQ(p.own.positions[1], 0.5F * (3 - 3 + 0.5F)); // upward z goes to render y
    EXPECT_FLOAT_EQ(p.own.positions[2], 0.5F * (2 - 2 + 0.5F));
    EXPECT_EQ(p.own.colors, (std::vector<uint8_t>{7, 8, 9, 255}));
    EXPECT_EQ(p.own.normals, (std::vector<int8_t>{0, -128, 0}));
    // Team points carry no colours at all, and with colorize set the same holds for the own points
    // below.
    EXPECT_TRUE(p.team.colors.empty());
    m.colorize = 1;
    EXPECT_TRUE(kv6_build_points(m).own.colors.empty());
}

TEST(Kv6Build, TeamColourIsThreeQuartersOfTheTeamsOrBlack) {
    // Red is the low byte. The first team is 1, 128, 255 and three quarters of that, cut to whole
    // numbers, is 0, 96, 191; the second is 48, 32, 16 and gives 36, 24, 12. An index outside the
    // two teams, negative ones included, gives black.
    const std::array<uint32_t, 2> teams = {0x00FF8001, 0x00102030}; // 0x00BBGGRR
    struct Case {
        int index;
        std::array<uint8_t, 3> rgb;
    };
    const Case cases[] = {
        {0, {0, 96, 191}}, {1, {36, 24, 12}}, {2, {0, 0, 0}}, {255, {0, 0, 0}}, {-1, {0, 0, 0}},
    };
    for(const Case& c : cases)
        EXPECT_EQ(kv6_team_rgb(c.index, teams), c.rgb) << c.index;
}

TEST(Kv6Build, SunlightLevelLosesShadeForSolidVoxelsOnTheDiagonalAbove) {
    Map map;
    mapstore_create(map, 512, 512, 64, nullptr, 0);
    // The lock is optional: calls below pass either its address or nullptr and expect the same
    // kind of result.
    std::shared_mutex lock;
    // Game (10, 20, 10): the diagonal above is store (10, 10 - k, 63 - 20 - k).
    EXPECT_FLOAT_EQ(kv6_light_level(map, &lock, 10, 20, 10), 0.5F);
    // Step k = 1 is store (10, 9, 42) and costs 18; each further step costs 2 less, so k = 2 costs
    // 16 and k = 9 costs 2. With the first two solid the level is (127 - 34) / 127 x 0.5, about
    // 0.366.
    mapstore_set(map, 10, 9, 42, 0x808080);
    mapstore_set(map, 10, 8, 41, 0x808080);
    EXPECT_FLOAT_EQ(kv6_light_level(map, &lock, 10, 20, 10), (127.0F - 18 - 16) / 127.0F * 0.5F);
    mapstore_set(map, 10, 1, 34, 0x808080); // k = 9, the last step (penalty 2)
    EXPECT_FLOAT_EQ(kv6_light_level(map, nullptr, 10, 20, 10), (127.0F - 18 - 16 - 2) / 127.0F * 0.5F);
    mapstore_set(map, 10, 0, 33, 0x808080); // k = 10: past the last step
    EXPECT_FLOAT_EQ(kv6_light_level(map, nullptr, 10, 20, 10), (127.0F - 18 - 16 - 2) / 127.0F * 0.5F);
    // A negative coordinate on any axis gives the unshaded 0.5.
    for(auto [x, y, z] : {std::tuple{-1, 20, 10}, std::tuple{10, -1, 10}, std::tuple{10, 20, -3}})
        EXPECT_FLOAT_EQ(kv6_light_level(map, &lock, x, y, z), 0.5F);
    // Nothing frees the map by itself. The checks above are EXPECTs, so a failing one still
    // reaches this line.
    mapstore_free(map);
}
