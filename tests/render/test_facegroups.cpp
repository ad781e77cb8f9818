// SPDX-License-Identifier: GPL-3.0-or-later
// The chunk pass's leaving out of face direction groups: the rule (which
// groups an eye may see), the grouped buffer draw in both GL storage modes,
// and whole frames of a map built in code that must not change by a single
// pixel with the groups left out, near and past the map's edges, for the
// plain, ambient-occlusion and greedy meshes.
#include <cstring>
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
#include "world/openair.h"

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

constexpr uint32_t ALL_GROUPS = 0x3F;

// Bits of directions: -x, +x, -y, +y, -z, +z.
constexpr uint32_t NX = 1, PX = 2, NY = 4, PY = 8, NZ = 16, PZ = 32;

TEST(FaceGroupRule, WhichGroupsAnEyeMaySee) {
    // A chunk copy whose - faces lie on planes up to 111 (x), 39 (y), 47 (z)
    // and whose + faces on planes from 97 (x), 1 (y), 33 (z).
    const std::array<int16_t, 6> limit = {111, 97, 39, 1, 47, 33};
    const float m = WORLDRENDER_EDGE_MARGIN;
    struct Case {
        const char* name;
        float eye[3];
        uint32_t groups;
    } cases[] = {
        {"west of it and above: no +x, no bottoms", {50, 60, 40}, NX | PY | NZ | PZ},
        {"east of it and below its tops' lowest plane", {130, 0.5F, 40}, PX | NY | NZ | PZ},
        {"north-east, level", {120, 20, 60}, PX | NY | PY | PZ},
        {"inside the span of every group", {104, 20, 40}, ALL_GROUPS},
        {"exactly on the - planes: edge-on is drawn", {111, 39, 47}, ALL_GROUPS},
        {"exactly on the + planes: edge-on is drawn", {97, 1, 33}, ALL_GROUPS},
        {"within the margin past the - planes", {111 + m / 2, 39 + m / 2, 47 + m / 2}, ALL_GROUPS},
        {"a margin past the - planes", {111 + m, 39 + m, 47 + m}, PX | PY | PZ},
        {"a margin past the + planes", {97 - m, 1 - m, 33 - m}, NX | NY | NZ},
    };
    for(const Case& c : cases)
        EXPECT_EQ(worldrender_visible_groups(limit, c.eye), c.groups) << c.name;

    const std::array<int16_t, 6> empty = MeshGroups{}.limit;
    for(const std::array<float, 3>& eye : {std::array<float, 3>{-600, -10, -600}, {0, 0, 0}, {1100, 70, 1100}})
        EXPECT_EQ(worldrender_visible_groups(empty, eye.data()), 0u) << "empty groups show nothing to any eye";
}

// Six squares of one group each, side by side along x in the 800 x 600 window
// (identity projection: x from -1 to 1), colour = group number + 1 in red.
void fill_six_squares(Tesselator& t) {
    tesselator_create(t, VERTEX_INT, 0);
    for(int g = 0; g < 6; g++) {
        tesselator_set_color(t, tesselator_rgba(40 * (g + 1), 0, 0, 255));
        // Corners in 1/8 units of clip space, scaled by the model matrix below.
        const auto x0 = static_cast<int16_t>(-8 + 2 * g), x1 = static_cast<int16_t>(-8 + 2 * g + 1);
        const int16_t q[12] = {x0, -1, 0, x1, -1, 0, x1, 1, 0, x0, 1, 0};
        tesselator_add_quad_short(t, q);
    }
}

// Red of the centre pixel of square g.
int square_red(int g) {
    const float x = (-8.0F + 2.0F * static_cast<float>(g) + 0.5F) / 8.0F;
    return render_pixel(static_cast<int>((x + 1.0F) * 400.0F), 300)[0];
}

TEST(GroupedMeshBuffer, DrawsTheChosenGroupsFromABufferAndAllFromADisplayList) {
    REQUIRE_GL();
    config_defaults(settings);
    meshbuffer_set_gl_major(2);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glShadeModel(GL_FLAT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(1.0F / 8.0F, 1.0F / 8.0F, 1.0F);
    Tesselator t;
    fill_six_squares(t);
    struct Case {
        const char* name;
        int displaylist;
        std::array<uint32_t, 6> groups; // vertices per group
        uint32_t mask;
        std::array<bool, 6> shown;
        uint32_t vertices;
    } cases[] = {
        {"buffer: groups 1, 2 and 4", 0, {4, 4, 4, 4, 4, 4}, 0b010110, {0, 1, 1, 0, 1, 0}, 12},
        {"buffer: none", 0, {4, 4, 4, 4, 4, 4}, 0, {0, 0, 0, 0, 0, 0}, 0},
        {"buffer: all", 0, {4, 4, 4, 4, 4, 4}, ALL_GROUPS, {1, 1, 1, 1, 1, 1}, 24},
        {"buffer: uneven groups, the first and the last", 0, {8, 0, 4, 4, 0, 8}, 0b100001, {1, 1, 0, 0, 1, 1}, 16},
        {"buffer: counts that do not add up draw everything", 0, {4, 4, 4}, 0b000001, {1, 1, 1, 1, 1, 1}, 24},
        {"display list: drawn whole", 1, {4, 4, 4, 4, 4, 4}, 0b000001, {1, 1, 1, 1, 1, 1}, 24},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.force_displaylist = c.displaylist;
        MeshBuffer mesh;
        meshbuffer_create(mesh, false, true);
        tesselator_upload(t, mesh);
        meshbuffer_set_groups(mesh, c.groups);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(meshbuffer_draw_groups(mesh, VERTEX_INT, c.mask), c.vertices);
        for(int g = 0; g < 6; g++)
            EXPECT_EQ(square_red(g), c.shown[static_cast<size_t>(g)] ? 40 * (g + 1) : 0) << "square " << g;
        // A new upload forgets the groups.
        tesselator_upload(t, mesh);
        EXPECT_EQ(mesh.grouped, 0);
        meshbuffer_destroy(mesh);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    tesselator_free(t);
    config_defaults(settings);
}

// Floor with holes, towers, a roof on pillars (bottom faces to look up at),
// walls against every map edge and a bridge across the x edge.
void build_map() {
    std::unique_lock lock(world.lock);
    mapstore_free(world.map);
    mapstore_create(world.map, 512, 512, 64, nullptr, 0);
    auto column = [](int x, int y, int top, uint32_t color) {
        for(int z = top; z < 63; z++)
            mapstore_set(world.map, x & 511, y & 511, z, color);
    };
    for(int i = 0; i < 60; i++) {
        const int x = (i * 97) % 512, y = (i * 61 + 13) % 512;
        for(int dx = 0; dx < 3 + i % 4; dx++)
            for(int dy = 0; dy < 2 + i % 3; dy++)
                column(x + dx, y + dy, 63 - (4 + (i * 7) % 30), 0x3050C0u + static_cast<uint32_t>(i) * 0x010203u);
    }
    for(int x = 240; x < 272; x++)
        for(int y = 240; y < 272; y++)
            mapstore_set(world.map, x, y, 40, 0xA08060); // roof at render y 23
    for(int p : {240, 271})
        for(int q : {240, 271})
            column(p, q, 41, 0x808080);
    for(int a = 0; a < 512; a += 3) {
        column(0, a, 50, 0x20C020);
        column(511, a + 1, 52, 0xC02020);
        column(a, 0, 48, 0x2020C0);
        column(a + 2, 511, 54, 0xC0C020);
    }
    for(int x = 500; x < 524; x++)
        for(int y = 100; y < 104; y++)
            mapstore_set(world.map, x & 511, y, 45, 0x60A0A0); // across the x edge
    for(int i = 0; i < 200; i++)
        mapstore_remove(world.map, (i * 37) % 512, (i * 53) % 512, 63);
}

void mesh_all(bool greedy, bool ao, const std::vector<uint64_t>* open_air = nullptr) {
    for(Chunk& chunk : chunk_grid) {
        const ChunkJob job{chunk.x, chunk.y, {}, false};
        channel_push(chunks.results, chunk_mesh_job(world.map, &world.lock, job, greedy, ao, open_air));
        if(channel_count(chunks.results) >= 256)
            chunkgrid_apply_results(chunks);
    }
    chunkgrid_apply_results(chunks);
}

// A screen that shows the world and draws nothing of its own.
RenderLayers world_layers() {
    RenderLayers layers;
    layers.world = true;
    return layers;
}

std::vector<uint8_t> frame_pixels() {
    render_frame(scene(), world_layers());
    glFinish();
    return render_read_pixels(0, 0, 800, 600);
}

struct View {
    const char* name;
    float pos[3];
    float rx, ry; // camera angles (rx from straight up, ry heading)
};
const View views[] = {
    {"over the middle looking down", {256, 50, 200}, 2.3F, 0.3F},
    {"under the roof looking up at its bottom", {255.5F, 10, 255.5F}, 0.6F, 1.0F},
    {"on the west edge looking west past it", {1.5F, 20, 300}, 1.7F, -1.5708F},
    {"past the east edge looking back across it", {530, 30, 102}, 1.8F, -1.4F},
    {"past the north-west corner, low", {-20, 4, -20}, 1.6F, 0.785F},
    {"exactly on integer planes", {100, 21, 100}, 1.9F, 2.2F},
    {"beside the bridge at the x edge, its height", {508.25F, 18, 106}, 1.57F, 3.0F},
    {"high above the south edge", {300, 63, 505}, 2.6F, 3.4F},
};

class SkippedGroupsFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_GL();
        config_defaults(settings);
        meshbuffer_init();
        render_init();
        glViewport(0, 0, 800, 600);
        map_loading = false;
        fog_color = FOG_COLOR_DEFAULT;
        if(!fog_texture.texture_id) {
            auto fog = texture_fog_pixels();
            texture_create(fog_texture, 512, 512, fog.data());
            texture_filter_linear(fog_texture.texture_id);
        }
        build_map();
        chunk_setup(chunks);
        chunk_grid_setup();
    }
    void TearDown() override {
        worldrender_set_group_skipping(true);
        worldrender_set_flush_batch(WORLDRENDER_FLUSH_BATCH);
        config_defaults(settings);
    }
};

TEST_F(SkippedGroupsFrame, FramesArePixelIdenticalWithAndWithoutLeavingGroupsOut) {
    struct Mode {
        const char* name;
        bool greedy, ao;
    };
    for(const Mode mode :
        {Mode{"plain", false, false}, Mode{"ambient occlusion", false, true}, Mode{"greedy", true, false}}) {
        settings.ambient_occlusion = mode.ao;
        settings.greedy_meshing = mode.greedy;
        mesh_all(mode.greedy, mode.ao);
        int64_t skipped = 0;
        for(const View& v : views) {
            SCOPED_TRACE(std::string(mode.name) + ": " + v.name);
            camera = Camera{};
            camera.mode = CAMERAMODE_SPECTATOR;
            std::memcpy(camera.pos, v.pos, sizeof v.pos);
            camera.rx = v.rx;
            camera.ry = v.ry;
            worldrender_set_group_skipping(false);
            const std::vector<uint8_t> all = frame_pixels();
            const WorldRenderStats whole = worldrender_stats();
            worldrender_set_group_skipping(true);
            const std::vector<uint8_t> fewer = frame_pixels();
            const WorldRenderStats part = worldrender_stats();
            EXPECT_GT(whole.chunks, 0);
            EXPECT_EQ(whole.quads_skipped, 0);
            EXPECT_EQ(part.chunks, whole.chunks);
            EXPECT_EQ(part.quads + part.quads_skipped, whole.quads);
            skipped += part.quads_skipped;
            size_t differing = 0;
            for(size_t i = 0; i < all.size(); i += 4)
                differing += std::memcmp(&all[i], &fewer[i], 4) != 0;
            EXPECT_EQ(differing, 0u) << "pixels that changed";
        }
        EXPECT_GT(skipped, 0) << mode.name << ": groups were left out somewhere";
    }
}

// Handing the chunk pass to the driver in batches changes when pixels are
// rasterised, never which: a flush after every chunk draws the frame drawn
// with no flush at all.
TEST_F(SkippedGroupsFrame, FramesArePixelIdenticalWithAndWithoutBatchFlushes) {
    mesh_all(false, false);
    for(const View& v : views) {
        SCOPED_TRACE(v.name);
        camera = Camera{};
        camera.mode = CAMERAMODE_SPECTATOR;
        std::memcpy(camera.pos, v.pos, sizeof v.pos);
        camera.rx = v.rx;
        camera.ry = v.ry;
        worldrender_set_flush_batch(0);
        const std::vector<uint8_t> whole = frame_pixels();
        EXPECT_EQ(worldrender_stats().flushes, 0);
        worldrender_set_flush_batch(1);
        const std::vector<uint8_t> batched = frame_pixels();
        const WorldRenderStats stats = worldrender_stats();
        EXPECT_GT(stats.flushes, 1);
        EXPECT_LE(stats.flushes, stats.chunks);
        size_t differing = 0;
        for(size_t i = 0; i < whole.size(); i += 4)
            differing += std::memcmp(&whole[i], &batched[i], 4) != 0;
        EXPECT_EQ(differing, 0u) << "pixels that changed";
    }
}

TEST_F(SkippedGroupsFrame, EveryGroupIsDrawnWithoutBackFaceCulling) {
    mesh_all(false, false);
    camera = Camera{};
    camera.mode = CAMERAMODE_SPECTATOR;
    std::memcpy(camera.pos, views[0].pos, sizeof views[0].pos);
    camera.rx = views[0].rx;
    camera.ry = views[0].ry;
    render_frame(scene(), world_layers());
    ASSERT_GT(worldrender_stats().quads_skipped, 0);
    glDisable(GL_CULL_FACE);
    render_frame(scene(), world_layers());
    EXPECT_EQ(worldrender_stats().quads_skipped, 0) << "back faces would show";
    glEnable(GL_CULL_FACE);
}

// A solid block (store x, y 150..189, z 40..62) whose inside alternates
// solid and air along every axis below z = 46, buried one-cell pockets, and
// a pit that lays part of the alternating cells open to the sky.
void add_enclosed_air() {
    std::unique_lock lock(world.lock);
    for(int x = 150; x < 190; x++)
        for(int y = 150; y < 190; y++)
            for(int z = 40; z < 63; z++) {
                const bool alternating = z >= 46 && x > 150 && x < 189 && y > 150 && y < 189 && (x + y + z) % 2 == 1;
                const bool pocket = z == 43 && x % 5 == 0 && y % 5 == 0;
                const bool pit = x >= 160 && x < 166 && y >= 160 && y < 166 && z < 50;
                if(alternating || pocket || pit)
                    mapstore_remove(world.map, x, y, z);
                else
                    mapstore_set(world.map, x, y, z, 0x708090u + static_cast<uint32_t>((x * 3 + y * 5 + z) & 0x3F));
            }
}

// Leaving out the faces that only enclosed air sees changes no pixel seen
// from the open air, and leaves quads out.
TEST_F(SkippedGroupsFrame, FramesArePixelIdenticalWithoutTheFacesOfEnclosedAir) {
    add_enclosed_air();
    std::vector<uint64_t> open;
    openair_compute(world.map, open);
    std::vector<View> all_views(std::begin(views), std::end(views));
    all_views.push_back({"over the pit looking down into it", {162.5F, 40, 158.5F}, 2.9F, 0.2F});
    all_views.push_back({"beside the block, low", {140, 14, 170}, 1.6F, 1.2F});
    all_views.push_back({"above a corner of the block", {195, 35, 195}, 2.3F, -2.3F});
    struct Mode {
        const char* name;
        bool greedy, ao;
    };
    for(const Mode mode :
        {Mode{"plain", false, false}, Mode{"ambient occlusion", false, true}, Mode{"greedy", true, false}}) {
        settings.ambient_occlusion = mode.ao;
        settings.greedy_meshing = mode.greedy;
        std::vector<std::vector<uint8_t>> frames[2];
        int64_t quads[2] = {0, 0};
        for(int culled = 0; culled < 2; culled++) {
            mesh_all(mode.greedy, mode.ao, culled ? &open : nullptr);
            for(const View& v : all_views) {
                camera = Camera{};
                camera.mode = CAMERAMODE_SPECTATOR;
                std::memcpy(camera.pos, v.pos, sizeof v.pos);
                camera.rx = v.rx;
                camera.ry = v.ry;
                frames[culled].push_back(frame_pixels());
                quads[culled] += worldrender_stats().quads + worldrender_stats().quads_skipped;
            }
        }
        if(mode.ao)
            EXPECT_EQ(quads[1], quads[0]) << mode.name << ": meshes kept whole";
        else
            EXPECT_LT(quads[1], quads[0]) << mode.name << ": faces were left out";
        for(size_t f = 0; f < all_views.size(); f++) {
            SCOPED_TRACE(std::string(mode.name) + ": " + all_views[f].name);
            size_t differing = 0;
            for(size_t i = 0; i < frames[0][f].size(); i += 4)
                differing += std::memcmp(&frames[0][f][i], &frames[1][f][i], 4) != 0;
            EXPECT_EQ(differing, 0u) << "pixels that changed";
        }
    }
}

} // namespace
