// SPDX-License-Identifier: GPL-3.0-or-later
// Model drawing in a real window: a small model drawn at a known place shows
// its lit colours in cube and point mode, team voxels take the team colour
// (black without a team), the sun's shade darkens it, a bad model draws
// nothing, and release rebuilds the geometry in the new mode.
#include <algorithm>
#include <mutex>

#include <gtest/gtest.h>

#include "base/config.h"
#include "model/kv6.h"
#include "model/kv6build.h"
#include "render/kv6draw.h"
#include "render/matrix.h"
#include "render/meshbuffer.h"
#include "render/render.h"
#include "render/texture.h"
#include "render_fixture.h"
#include "world/mapstore.h"

namespace {

constexpr uint32_t RED = 0xC83020;     // 0xRRGGBB of the own-coloured voxels
constexpr uint32_t TEAM0 = 0x00E01010; // 0x00BBGGRR: blue
constexpr uint32_t TEAM1 = 0x0010E010; // green

// A 4 x 4 x 4 block of voxels (scale 0.25, centred on the origin): the left
// half (x < 2) in `left`, the right half in `right`; the normals face the viewer.
Kv6Model two_halves(uint32_t left, uint32_t right) {
    Kv6Model m;
    m.size_x = m.size_y = m.size_z = 4;
    m.pivot_x = m.pivot_y = m.pivot_z = 2;
    m.scale = 0.25F;
    const uint8_t facing = kv6_nearest_normal(0, 1, 0); // file +y: render +z, toward the camera
    for(uint16_t x = 0; x < 4; x++)
        for(uint16_t y = 0; y < 4; y++)
            for(int z = 3; z >= 0; z--) {
                uint8_t faces = (x == 0 ? KV6_FACE_NEG_X : 0) | (x == 3 ? KV6_FACE_POS_X : 0) |
                                (y == 0 ? KV6_FACE_NEG_Y : 0) | (y == 3 ? KV6_FACE_POS_Y : 0) |
                                (z == 3 ? KV6_FACE_TOP : 0) | (z == 0 ? KV6_FACE_BOTTOM : 0);
                uint32_t rgb = x < 2 ? left : right;
                m.voxels.push_back({x, y, static_cast<uint16_t>(z), faces, rgb | static_cast<uint32_t>(facing) << 24});
            }
    m.voxel_count = static_cast<uint32_t>(m.voxels.size());
    return m;
}

class Kv6DrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_GL();
        config_defaults(settings);
        meshbuffer_init();
        render_init();
        if(!blank_texture.texture_id) {
            const uint8_t blank[4] = {0, 0, 0, 0};
            texture_create(blank_texture, 1, 1, blank);
        }
        glViewport(0, 0, 800, 600);
        glm_ortho(-1, 1, -1, 1, -10, 10, matrix_projection);
        glm_mat4_identity(matrix_view);
        glm_mat4_identity(matrix_model);
        matrix_upload_p();
        matrix_upload();
        frame_.team_colors = {TEAM0, TEAM1};
        frame_.viewport_height = 600;
        Map empty;
        kv6_set_lighting(empty, nullptr, -1, -1, -1); // level 0.5, as in open air
    }
    void TearDown() override { kv6_renderer_destroy(renderer_); }

    void clear() {
        glClearColor(0.5F, 0.5F, 0.5F, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // The left and right halves of the model on screen.
    std::array<uint8_t, 4> left() { return render_pixel(400 - 40, 300); }
    std::array<uint8_t, 4> right() { return render_pixel(400 + 40, 300); }
    std::array<uint8_t, 4> outside() { return render_pixel(400, 300 + 200); }

    Kv6Renderer renderer_;
    Kv6DrawFrame frame_;
};

const std::array<uint8_t, 4> BACKGROUND = {128, 128, 128, 255};

bool near(std::array<uint8_t, 4> a, std::array<uint8_t, 4> b, int tolerance = 2) {
    for(int i = 0; i < 3; i++)
        if(std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

// Red clearly above the other channels, as the lit voxel colour 0xC83020 shows.
bool reddish(std::array<uint8_t, 4> p) {
    return p[0] > 120 && p[0] > 2 * p[1] && p[0] > 2 * p[2];
}

} // namespace

TEST_F(Kv6DrawTest, OwnColoursAndTeamColoursInBothModes) {
    struct Case {
        const char* name;
        bool points;
        int team;
        int team_channel; // the channel the team half shows, -1 for black
    };
    const Case cases[] = {
        {"cubes, team 0", false, 0, 2},     {"cubes, team 1", false, 1, 1}, {"cubes, no team", false, 255, -1},
        {"cubes, team -1", false, -1, -1},  {"points, team 0", true, 0, 2}, {"points, team 1", true, 1, 1},
        {"points, no team", true, 255, -1},
    };
    for(int lists : {0, 1})
        for(const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(lists ? "display lists" : "buffer objects");
            settings.force_displaylist = lists;
            Kv6Model m = two_halves(RED, 0);
            frame_.points = c.points;
            clear();
            kv6_render(renderer_, m, c.team, frame_);
            EXPECT_TRUE(reddish(left())) << int(left()[0]) << "," << int(left()[1]) << "," << int(left()[2]);
            auto t = right();
            if(c.team_channel < 0) {
                EXPECT_LT(std::max({t[0], t[1], t[2]}), 12) << "team voxels without a team are black";
            } else {
                for(int ch = 0; ch < 3; ch++) {
                    if(ch != c.team_channel) {
                        EXPECT_GT(t[c.team_channel], 2 * t[ch] + 40) << "channel " << ch;
                    }
                }
            }
            EXPECT_TRUE(near(outside(), BACKGROUND)) << "nothing drawn beside the model";
            EXPECT_NE(kv6_gpu(renderer_, m), nullptr);
            if(c.points && meshbuffer_gl_above_1()) {
                EXPECT_NE(renderer_.program, 0u) << "points are drawn by the point shader";
            }
            kv6_release(renderer_, m);
            EXPECT_EQ(kv6_gpu(renderer_, m), nullptr);
        }
}

TEST_F(Kv6DrawTest, BadOrRejectedModelDrawsNothing) {
    Kv6Model bad;
    const uint8_t junk[] = {'K', 'v', 'x', 'l', 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0};
    kv6_decode(bad, junk, 0.25F, "junk");
    Kv6Model too_large = two_halves(RED, RED);
    kv6_check_size(too_large, 0.5F); // 4 voxels x 0.25 = 1 block is above 0.5
    for(Kv6Model* m : {&bad, &too_large}) {
        for(bool points : {false, true}) {
            frame_.points = points;
            clear();
            kv6_render(renderer_, *m, 0, frame_);
            EXPECT_TRUE(near(left(), BACKGROUND));
            EXPECT_TRUE(near(right(), BACKGROUND));
            EXPECT_EQ(kv6_gpu(renderer_, *m), nullptr) << "no geometry is built";
        }
    }
}

TEST_F(Kv6DrawTest, SunShadeAboveTheModelDarkensTheCubes) {
    Map map;
    mapstore_create(map, 512, 512, 64, nullptr, 0);
    std::shared_mutex lock;
    Kv6Model m = two_halves(RED, RED);
    clear();
    kv6_set_lighting(map, &lock, 10, 20, 10);
    kv6_render(renderer_, m, 0, frame_);
    const int open_air = left()[0];
    for(int k = 1; k <= 9; k++) // the whole diagonal above is solid
        mapstore_set(map, 10, 10 - k, 63 - 20 - k, 0x808080);
    clear();
    kv6_set_lighting(map, &lock, 10, 20, 10);
    kv6_render(renderer_, m, 0, frame_);
    EXPECT_LT(left()[0] + 30, open_air) << "shaded " << int(left()[0]) << " vs " << open_air;
    mapstore_free(map);
    kv6_release(renderer_, m);
}

TEST_F(Kv6DrawTest, ColorizedModelTakesItsTint) {
    for(bool points : {false, true}) {
        SCOPED_TRACE(points ? "points" : "cubes");
        Kv6Model m = two_halves(RED, RED);
        m.colorize = 1;
        m.tint = {0.1F, 0.2F, 0.9F}; // a blue block
        frame_.points = points;
        clear();
        kv6_render(renderer_, m, 255, frame_);
        auto p = left();
        EXPECT_GT(p[2], 2 * p[0] + 40) << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
        kv6_release(renderer_, m);
    }
}

TEST_F(Kv6DrawTest, ModeChangeRebuildsTheGeometryInTheNewMode) {
    Kv6Model m = two_halves(RED, 0);
    frame_.points = false;
    kv6_render(renderer_, m, 0, frame_);
    ASSERT_NE(kv6_gpu(renderer_, m), nullptr);
    EXPECT_FALSE(kv6_gpu(renderer_, m)->points);
    // Switching without a release must not draw cube geometry as points.
    frame_.points = true;
    clear();
    kv6_render(renderer_, m, 0, frame_);
    EXPECT_TRUE(kv6_gpu(renderer_, m)->points);
    EXPECT_TRUE(reddish(left()));
    kv6_release_all(renderer_);
    EXPECT_EQ(kv6_gpu(renderer_, m), nullptr);
    frame_.points = false;
    clear();
    kv6_render(renderer_, m, 0, frame_);
    EXPECT_FALSE(kv6_gpu(renderer_, m)->points);
    EXPECT_TRUE(reddish(left()));
    kv6_release(renderer_, m);
}

TEST_F(Kv6DrawTest, PointsThroughFixedFunctionOnAnOpenGl1Context) {
    meshbuffer_set_gl_major(1); // display lists, no point shader
    // Fixed-function points shrink with the eye distance: put the model 1.4 away.
    vec3 back = {0, 0, -1.4F};
    glm_translate(matrix_view, back);
    Kv6Model m = two_halves(RED, 0);
    frame_.points = true;
    clear();
    kv6_render(renderer_, m, 1, frame_);
    EXPECT_EQ(renderer_.program, 0u);
    auto own = render_pixel(400 - 100, 300), t = render_pixel(400 + 100, 300);
    EXPECT_TRUE(reddish(own)) << int(own[0]) << "," << int(own[1]) << "," << int(own[2]);
    EXPECT_GT(t[1], 2 * t[0] + 40) << "team 1's green";
    EXPECT_TRUE(near(outside(), BACKGROUND));
    kv6_release(renderer_, m);
    meshbuffer_init();
}
