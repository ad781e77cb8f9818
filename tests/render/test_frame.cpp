// SPDX-License-Identifier: GPL-3.0-or-later
// The frame: what is cleared and drawn for the browser, a map transfer and a
// camera inside a block; the projection's far plane; the chunk pass's culling,
// map repetition past the edges and order; the UI style sizes and flag cells.
#include <cmath>
#include <mutex>

#include <gtest/gtest.h>

#include "base/channel.h"
#include "base/config.h"
#include "platform/window.h"
#include "render/chunkgrid.h"
#include "render/matrix.h"
#include "render/meshbuffer.h"
#include "render/render.h"
#include "render/tesselator_draw.h"
#include "render/texture.h"
#include "render/worldrender.h"
#include "render_fixture.h"
#include "sim/camera.h"
#include "world/map.h"
#include "world/mapstore.h"

namespace {

// Whether a map download is in progress, as the client passes it to the frame.
bool map_loading = false;

// The map the frames show (rebuilt by the fixtures that need one).
World world;
// The chunk bookkeeping whose results the frames upload.
ChunkSystem chunks;

// Where the frames are seen from.
Camera camera;

RenderScene scene() {
    return RenderScene{&world, &chunks, map_loading, &camera};
}

// The flat map plus a 20-block tower at (100..103, 1..20, 100..103), meshed
// synchronously into every chunk (no worker threads).
void prepare_world() {
    static bool done = false;
    if(done)
        return;
    done = true;
    config_defaults(settings);
    {
        std::unique_lock lock(world.lock);
        mapstore_free(world.map);
        mapstore_create(world.map, 512, 512, 64, nullptr, 0);
        for(int x = 100; x < 104; x++)
            for(int z = 100; z < 104; z++)
                for(int y = 1; y <= 20; y++)
                    mapstore_set(world.map, x, z, 63 - y, 0x3050C0);
    }
    chunk_setup(chunks);
    chunk_grid_setup();
    meshbuffer_init();
    for(Chunk& chunk : chunk_grid) {
        ChunkJob job{chunk.x, chunk.y, {}, false};
        channel_push(chunks.results, chunk_mesh_job(world.map, &world.lock, job, false, false));
    }
    chunkgrid_apply_results(chunks);
    auto fog = texture_fog_pixels();
    texture_create(fog_texture, 512, 512, fog.data());
    texture_filter_linear(fog_texture.texture_id);
}

// Stands in for a screen's 2D layer. Its y runs upwards with 600 at the window's top edge, so the
// quad covers x 0..100 and y 500..600: pixel (50, 550) is white and (150, 550) just misses it.
void white_corner_2d(mu_Context*, float, float) {
    glColor4f(1, 1, 1, 1);
    texture_draw_empty(0, 600, 100, 100); // top-left 100 x 100 of the 800 x 600 window
}

RenderLayers screen_with_world() {
    RenderLayers layers;
    layers.world = true;
    layers.draw_2d = white_corner_2d;
    return layers;
}

// Adding 0.5 rounds to the nearest byte where the cast alone would cut off: a channel of 0.5 gives
// 127.5 + 0.5 = 128.
std::array<uint8_t, 4> fog_bytes() {
    return {static_cast<uint8_t>(fog_color[0] * 255 + 0.5F), static_cast<uint8_t>(fog_color[1] * 255 + 0.5F),
            static_cast<uint8_t>(fog_color[2] * 255 + 0.5F), 255};
}

// Compares red, green and blue but not alpha. The bytes are promoted to int before the
// subtraction, so a negative difference does not wrap, and a difference equal to the tolerance
// still passes.
bool near(std::array<uint8_t, 4> a, std::array<uint8_t, 4> b, int tolerance = 1) {
    for(int i = 0; i < 3; i++)
        if(std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_GL();
        prepare_world();
        config_defaults(settings);
        fog_color = FOG_COLOR_DEFAULT;
        map_loading = false;
        render_init();
        glViewport(0, 0, 800, 600);
        camera = Camera{};
        camera.mode = CAMERAMODE_SPECTATOR;
    }
    void TearDown() override { map_loading = false; }
    RenderLayers game_ = screen_with_world();
    RenderLayers browser_{};
    const RenderLayers* layers_ = &browser_;
};

} // namespace

TEST_F(FrameTest, ScreenWithoutWorldClearsNothing) {
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    layers_ = &browser_;
    render_frame(scene(), *layers_);
    EXPECT_EQ(render_pixel(400, 300), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

TEST_F(FrameTest, MapTransferShowsBlackUnderTheTwoDimensionalLayer) {
    layers_ = &game_;
    map_loading = true;
    camera.pos[1] = 30.0F;
    render_frame(scene(), *layers_);
    EXPECT_EQ(render_pixel(400, 300), (std::array<uint8_t, 4>{0, 0, 0, 255})) << "no world while loading";
    EXPECT_EQ(render_pixel(400, 100), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(render_pixel(50, 550)[0], 255) << "the 2D layer's origin is the bottom-left corner";
    EXPECT_EQ(render_pixel(150, 550)[0], 0);
}

TEST_F(FrameTest, WorldUnderSkyWithTwoDimensionalLayerOnTop) {
    layers_ = &game_;
    camera.pos[0] = 256.0F;
    camera.pos[1] = 8.0F;
    camera.pos[2] = 256.0F;
    camera.rx = 1.75F; // a little below the horizon
    render_frame(scene(), *layers_);
    EXPECT_TRUE(near(render_pixel(400, 590), fog_bytes())) << "sky in the fog colour";
    auto floor = render_pixel(400, 5);
    EXPECT_GT(floor[0], floor[2]) << "the brown floor near the camera";
    EXPECT_FALSE(near(floor, fog_bytes(), 20));
    EXPECT_EQ(render_pixel(50, 550), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

TEST_F(FrameTest, CameraInsideABlockSeesOnlyTheClearColour) {
    layers_ = &game_;
    camera.pos[0] = 101.5F;
    camera.pos[1] = 10.5F;
    camera.pos[2] = 101.5F;
    render_frame(scene(), *layers_);
    for(auto [x, y] : {std::pair{400, 300}, std::pair{200, 100}, std::pair{700, 500}})
        EXPECT_TRUE(near(render_pixel(x, y), fog_bytes())) << x << "," << y;
    EXPECT_EQ(render_pixel(50, 550)[0], 255) << "the 2D layer is still drawn";
}

TEST_F(FrameTest, BothFogPathsDrawTheWorldAndRestoreTheState) {
    layers_ = &game_;
    for(int smooth : {0, 1}) {
        settings.smooth_fog = smooth;
        camera.pos[0] = 256.0F;
        camera.pos[1] = 8.0F;
        camera.pos[2] = 256.0F;
        camera.rx = 1.75F;
        render_frame(scene(), *layers_);
        EXPECT_TRUE(near(render_pixel(400, 590), fog_bytes())) << "sky, smooth fog " << smooth;
        EXPECT_FALSE(near(render_pixel(400, 5), fog_bytes(), 20)) << "terrain, smooth fog " << smooth;
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING)) << smooth;
        EXPECT_FALSE(glIsEnabled(GL_LIGHT1)) << smooth;
        EXPECT_FALSE(glIsEnabled(GL_FOG)) << smooth;
        EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL)) << smooth;
        glActiveTexture(GL_TEXTURE1);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "fog texture unit left on, smooth fog " << smooth;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T));
        GLint mode = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
        EXPECT_EQ(mode, GL_MODULATE);
        glActiveTexture(GL_TEXTURE0);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)) << "the 2D layer draws without depth test";
        EXPECT_EQ(matrix_stack_depth(), 0);
    }
}

TEST_F(FrameTest, FarPlaneLiesAtRenderDistancePlus64) {
    camera.pos[0] = 256.0F;
    camera.pos[1] = 30.0F;
    camera.pos[2] = 256.0F;
    camera.rx = static_cast<float>(M_PI / 2);
    camera.ry = 0.0F; // looking along +z
    settings.render_distance = 128.0F;
    glClearColor(fog_color[0], fog_color[1], fog_color[2], 1);
    // Called for its side effect: it leaves in the global frustum the planes that far_side reads.
    render_world(scene());
    auto far_side = [](float z) {
        // The plane is stored as normal and offset, and the sum is positive on the visible side.
        // With render distance 128 the plane lies 128 + 64 = 192 blocks away, so 191 has to be
        // inside and 193 outside.
        const auto& p = frustum[4];
        return p[0] * 256.0F + p[1] * 30.0F + p[2] * z + p[3];
    };
    EXPECT_GT(far_side(256.0F + 191.0F), 0.0F);
    EXPECT_LT(far_side(256.0F + 193.0F), 0.0F);
}

TEST_F(FrameTest, ChunkWithoutMeshIsSkipped) {
    camera.pos[0] = 101.0F;
    camera.pos[1] = 40.0F;
    camera.pos[2] = 60.0F;
    camera.ry = 0.0F; // towards the tower
    // With every face group drawn the tower's chunk accounts for all its quads;
    // with groups left out, for the part of them facing the eye.
    for(bool skipping : {false, true}) {
        SCOPED_TRACE(skipping);
        worldrender_set_group_skipping(skipping);
        render_world(scene());
        const WorldRenderStats all = worldrender_stats();
        ASSERT_GT(all.chunks, 0);
        // The grid is indexed row first. Block 100 lies in chunk 100 / 16 = 6 on both axes, and
        // the whole tower (100..103) fits in that one chunk.
        Chunk& tower = chunk_grid[(100 / 16) * CHUNK_GRID + 100 / 16];
        // The flag is cleared for a single frame and set again before the checks, so a failed
        // expectation leaves the shared grid usable for later tests.
        tower.created = 0;
        render_world(scene());
        tower.created = 1;
        EXPECT_EQ(worldrender_stats().chunks, all.chunks - 1);
        // The two frames differ only in the tower's chunk, so the difference in quads is what that
        // chunk contributed. Its mesh has four vertices per quad.
        const int64_t tower_quads = all.quads - worldrender_stats().quads;
        if(skipping) {
            EXPECT_GT(tower_quads, 0);
            EXPECT_LT(tower_quads, tower.mesh.vertex_count / 4) << "the tower's far side is left out";
        } else {
            EXPECT_EQ(tower_quads, tower.mesh.vertex_count / 4);
        }
    }
    worldrender_set_group_skipping(true);
}

// Needs no window: worldrender_collect works from the matrices, the frustum and the chunk grid
// alone.
TEST(ChunkPass, WestEdgeShowsTheFarSideOfTheMapAndCullsTheRest) {
    // Positions are filled in here because this test may run without prepare_world. They follow
    // the row-first index, x being the remainder and y the quotient.
    for(int i = 0; i < CHUNK_COUNT; i++) {
        chunk_grid[static_cast<size_t>(i)].x = i % CHUNK_GRID;
        chunk_grid[static_cast<size_t>(i)].y = i / CHUNK_GRID;
    }
    // Set by hand so that the culling does not depend on whether another test has meshed the
    // chunks.
    for(Chunk& chunk : chunk_grid)
        chunk.max_height = 40;
    // Eye at x = 2 looking west (-x), level.
    const float eye_x = 2.0F, eye_z = 256.0F;
    vec3 eye = {eye_x, 40.0F, eye_z}, centre = {eye_x - 1.0F, 40.0F, eye_z}, up = {0.0F, 1.0F, 0.0F};
    // The far distance is again 128 + 64. The frustum has to be extracted after all three matrices
    // are set, since it is derived from them.
    glm_perspective(glm_rad(70.0F), 4.0F / 3.0F, 0.1F, 192.0F, matrix_projection);
    glm_lookat(eye, centre, up, matrix_view);
    glm_mat4_identity(matrix_model);
    frustum_extract();

    std::vector<ChunkDraw> draws;
    worldrender_collect(eye_x, eye_z, 128.0F, draws);
    ASSERT_FALSE(draws.empty());
    bool saw_31 = false, saw_23 = false;
    for(const ChunkDraw& d : draws) {
        // Centre of the chunk in the repeated map copy: column 31 with wx = -1 gives 496 + 8 - 512
        // = -8, just west of the edge.
        const float x = static_cast<float>(d.chunk->x * 16 + 8 + d.wx * 512);
        const float z = static_cast<float>(d.chunk->y * 16 + 8 + d.wz * 512);
        EXPECT_LE(x, eye_x + 8.0F) << "nothing behind the eye";
        // A chunk may exceed the distance by about its own diagonal, 16 * 1.414. Column 23 has its
        // centre at -136, 138 blocks from the eye and within 150.6; column 22 would be 154 away.
        EXPECT_LE((x - eye_x) * (x - eye_x) + (z - eye_z) * (z - eye_z), (128.0F + 22.624F) * (128.0F + 22.624F));
        // The eye is in the middle of the z axis, so a reach of about 151 blocks stays inside
        // 0..512 and needs no repetition there.
        EXPECT_EQ(d.wz, 0);
        EXPECT_NE(d.wx, 1);
        if(d.wx == -1) {
            EXPECT_GE(d.chunk->x, 23) << "grid columns -1..-9 are chunk columns 31..23";
            saw_31 |= d.chunk->x == 31;
            saw_23 |= d.chunk->x == 23;
        }
    }
    EXPECT_TRUE(saw_31);
    EXPECT_TRUE(saw_23);
    EXPECT_EQ(worldrender_cell_margin(128.0F), 9);
    for(size_t i = 1; i < draws.size(); i++)
        EXPECT_LE(draws[i - 1].distance, draws[i].distance) << "nearest first";
    EXPECT_EQ(draws.front().chunk->x, 0) << "the chunk holding the eye comes first";
    EXPECT_EQ(draws.front().wx, 0);
    // The wrapped chunk just west of the edge is drawn before the far side of the map's own copy.
    auto rank = [&](int column, int wx) {
        // Looks only in row 16, which holds the eye's z of 256, and gives -1 when the column was
        // not collected.
        for(size_t i = 0; i < draws.size(); i++)
            if(draws[i].chunk->x == column && draws[i].wx == wx && draws[i].chunk->y == 16)
                return static_cast<int>(i);
        return -1;
    };
    // Checked first because a missing chunk's rank of -1 would satisfy the comparison below.
    EXPECT_GE(rank(31, -1), 0);
    EXPECT_LT(rank(31, -1), rank(23, -1));
}

// The last two values of each row grow with the scale, the first three faster: at scale 1.5 they
// double and at 2 they triple, which is 2 * scale - 1.
TEST(UiStyle, SizesFollowTheWindowHeight) {
    struct Case {
        float height;
        UiStyleSizes expected;
    } cases[] = {{600, {5, 4, 24, 12, 8}}, {1200, {15, 12, 72, 24, 16}}, {900, {10, 8, 48, 18, 12}}};
    for(const Case& c : cases) {
        UiStyleSizes s = render_ui_style_sizes(c.height / 600.0F);
        EXPECT_EQ(s.padding, c.expected.padding) << c.height;
        EXPECT_EQ(s.spacing, c.expected.spacing) << c.height;
        EXPECT_EQ(s.title_height, c.expected.title_height) << c.height;
        EXPECT_EQ(s.scrollbar_size, c.expected.scrollbar_size) << c.height;
        EXPECT_EQ(s.thumb_size, c.expected.thumb_size) << c.height;
    }
}

// From id 64 on, cells run 14 to a row: 64 + 13 is the last of row 0, 64 + 14 starts row 1, and 64
// + 30 is column 2 of row 2. Id 63 maps to row 20, as 20 * 0.046875 = 0.9375.
TEST(UiStyle, FlagCells) {
    struct Case {
        int id;
        float u, v;
    } cases[] = {{63, 0.0F, 0.9375F},
                 {64, 0.0F, 0.0F},
                 {64 + 13, 13 * 0.0703125F, 0.0F},
                 {64 + 14, 0.0F, 0.046875F},
                 {64 + 30, 2 * 0.0703125F, 2 * 0.046875F}};
    for(const Case& c : cases) {
        // Starts from values no case expects, so a coordinate left unwritten fails.
        float u = -1, v = -1;
        render_flag_cell(c.id, u, v);
        EXPECT_FLOAT_EQ(u, c.u) << c.id;
        EXPECT_FLOAT_EQ(v, c.v) << c.id;
    }
}
