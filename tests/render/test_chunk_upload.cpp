// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of chunkgrid_apply_results under a real GL context (Xvfb here): results of
// real meshing jobs reach the chunk's MeshBuffer and the minimap texture.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <vector>

#include "../render/render_fixture.h"
#include "../world/test_chunk_fixtures.h"
#include "base/config.h"
#include "render/chunkgrid.h"
#include "render/texture.h"

namespace {

// The chunk bookkeeping whose results the tests upload.
ChunkSystem chunks;

class ChunkUpload : public ::testing::Test {
  protected:
    void SetUp() override {
        GLFWwindow* window = render_test_window(); // the render tests' hidden window
        if(!window)
            GTEST_SKIP() << "no display for a GL context";
        glfwMakeContextCurrent(window);
        meshbuffer_init();
        settings.force_displaylist = 0;
        chunk_setup(chunks);
        chunk_grid_setup();
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        std::vector<uint8_t> grey(512 * 512 * 4, 0x33);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        saved_texture = minimap_texture.texture_id;
        minimap_texture.texture_id = name;
    }
    void TearDown() override {
        if(!render_test_window())
            return;
        GLuint name = minimap_texture.texture_id;
        glDeleteTextures(1, &name);
        minimap_texture.texture_id = saved_texture;
    }
    static std::vector<uint8_t> texture_pixels() {
        std::vector<uint8_t> pixels(512 * 512 * 4);
        glBindTexture(GL_TEXTURE_2D, minimap_texture.texture_id);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return pixels;
    }
    uint32_t saved_texture = 0;
};

TEST_F(ChunkUpload, NewestResultReachesMeshAndMinimapTile) {
    TestMap t;
    t.set(5 * 16 + 3, 2 * 16 + 7, 20, 0x102030); // chunk (5, 2), local (3, 7)
    Chunk& chunk = chunk_grid[2 * CHUNK_GRID + 5];
    const ChunkJob job{5, 2, {}, false};
    TestMap older;
    older.set(5 * 16 + 1, 2 * 16 + 1, 60, 0x405060);
    older.set(5 * 16 + 2, 2 * 16 + 1, 60, 0x405060);
    // Two results for the chunk in one frame: the older one must not win.
    channel_push(chunks.results, chunk_mesh_job(older.map, nullptr, job, false, false));
    channel_push(chunks.results, chunk_mesh_job(t.map, nullptr, job, false, false));
    chunkgrid_apply_results(chunks);
    EXPECT_EQ(channel_count(chunks.results), 0u);
    ASSERT_EQ(chunk.created, 1);
    EXPECT_EQ(chunk.max_height, 1 + 63 - 20);
    EXPECT_EQ(chunk.mesh.vertex_count, 6u * 4u);
    EXPECT_NE(chunk.mesh.vbo, 0u);
    // One face per direction: six groups of one quad, and the lone voxel's planes
    // (render x 83, y 43, z 39) as the groups' limits.
    EXPECT_EQ(chunk.mesh.grouped, 1);
    EXPECT_EQ(chunk.mesh.group_vertices, (std::array<uint32_t, 6>{4, 4, 4, 4, 4, 4}));
    EXPECT_EQ(chunk.group_limit, (std::array<int16_t, 6>{83, 84, 43, 44, 39, 40}));

    const std::vector<uint8_t> pixels = texture_pixels();
    auto texel = [&](int x, int y) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * 512 + static_cast<size_t>(x)) * 4];
        return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(texel(5 * 16 + 3, 2 * 16 + 7), (std::array<uint8_t, 4>{0x10, 0x20, 0x30, 0xFF}));
    EXPECT_EQ(texel(5 * 16 + 1, 2 * 16 + 1), (std::array<uint8_t, 4>{0, 0, 0, 0})); // the tile's empty column
    EXPECT_EQ(texel(5 * 16 - 1, 2 * 16 + 7), (std::array<uint8_t, 4>{0x33, 0x33, 0x33, 0x33})); // outside the tile
    EXPECT_EQ(texel(2 * 16 + 7, 5 * 16 + 3), (std::array<uint8_t, 4>{0x33, 0x33, 0x33, 0x33}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A later, smaller result replaces the mesh in the same chunk.
    TestMap empty;
    channel_push(chunks.results, chunk_mesh_job(empty.map, nullptr, job, false, false));
    chunkgrid_apply_results(chunks);
    EXPECT_EQ(chunk.mesh.vertex_count, 0u);
    EXPECT_EQ(chunk.max_height, 1);
    EXPECT_EQ(chunk.group_limit, MeshGroups{}.limit) << "an empty mesh shows nothing to any eye";
    meshbuffer_destroy(chunk.mesh);
    chunk.created = 0;
}

TEST(ChunkGrid, SetupGivesEveryChunkItsPosition) {
    chunk_grid_setup();
    for(int cy = 0; cy < CHUNK_GRID; cy++)
        for(int cx = 0; cx < CHUNK_GRID; cx++) {
            const Chunk& c = chunk_grid[static_cast<size_t>(cy * CHUNK_GRID + cx)];
            ASSERT_EQ(c.x, cx);
            ASSERT_EQ(c.y, cy);
            ASSERT_EQ(c.max_height, 1);
            ASSERT_EQ(c.created, 0);
        }
}

} // namespace

// Results that would take the chunk meshes past the budget are drawn empty,
// with one WARN; once there is room again they upload as usual.
TEST_F(ChunkUpload, MeshesPastTheBudgetAreDrawnEmptyWithOneWarning) {
    chunk_grid_setup();
    TestMap t;
    for(int x = 0; x < 16; x++)
        t.set(x, 0, 20, 0x102030); // a row of sixteen voxels in chunk 0
    for(int x = 16; x < 48; x++)
        t.set(x, 0, 20, 0x102030);          // the same in chunks 1 and 2
    const size_t one = size_t{66} * 4 * 10; // the largest of the three meshes: 66 quads of 10-byte vertices
    chunkgrid_set_mesh_budget(2 * one);
    LogCapture log("chunk_budget");
    for(int cx = 0; cx < 3; cx++)
        channel_push(chunks.results, chunk_mesh_job(t.map, nullptr, ChunkJob{cx, 0, {}, false}, false, false));
    chunkgrid_apply_results(chunks);
    // Two fit; the one uploaded last is drawn empty.
    int empty = -1, drawn = 0;
    for(int cx = 0; cx < 3; cx++) {
        const Chunk& c = chunk_grid[static_cast<size_t>(cx)];
        if(c.over_budget) {
            EXPECT_EQ(c.mesh.vertex_count, 0u);
            empty = cx;
        } else {
            drawn += c.mesh.vertex_count > 0;
        }
    }
    ASSERT_GE(empty, 0);
    EXPECT_EQ(drawn, 2);
    EXPECT_LE(chunkgrid_mesh_bytes(), 2 * one);
    // A second result past it: still one warning.
    channel_push(chunks.results, chunk_mesh_job(t.map, nullptr, ChunkJob{empty, 0, {}, false}, false, false));
    chunkgrid_apply_results(chunks);
    EXPECT_EQ(log.count("exceed the budget of"), 1);
    // With room it uploads.
    chunkgrid_set_mesh_budget(CHUNKGRID_MESH_BUDGET);
    channel_push(chunks.results, chunk_mesh_job(t.map, nullptr, ChunkJob{empty, 0, {}, false}, false, false));
    chunkgrid_apply_results(chunks);
    EXPECT_GT(chunk_grid[static_cast<size_t>(empty)].mesh.vertex_count, 0u);
    EXPECT_EQ(chunk_grid[static_cast<size_t>(empty)].over_budget, 0);
    for(int cx = 0; cx < 3; cx++) {
        meshbuffer_destroy(chunk_grid[static_cast<size_t>(cx)].mesh);
        chunk_grid[static_cast<size_t>(cx)].created = 0;
    }
    chunk_grid_setup();
}
