// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the tesselator (corner layouts, growth, colours and normals) and of
// MeshBuffer uploads and draws in both storage modes under a real GL context.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/config.h"
#include "render/meshbuffer.h"
#include "render/tesselator_draw.h"
#include "render_fixture.h"

namespace {

using Corners = std::array<int, 12>;

// One face number with its four corners as x, y, z triples in emission order. The comparison goes
// index by index, so a rotated or reversed corner order fails even when the same four points are
// present.
struct FaceCase {
    int face;
    Corners expected; // box (1, 2, 3) of size (4, 5, 6): X = 5, Y = 7, Z = 9
};

// Shared by the box and the cube test. Faces 0 to 5 are -x, +x, -y, +y, -z and +z. The three
// different sizes 4, 5 and 6 make a mix-up of axes visible.
const FaceCase face_cases[] = {
    {0, {1, 2, 3, 1, 2, 9, 1, 7, 9, 1, 7, 3}},
    {1, {5, 2, 3, 5, 7, 3, 5, 7, 9, 5, 2, 9}},
    {2, {1, 2, 3, 5, 2, 3, 5, 2, 9, 1, 2, 9}},
    {3, {1, 7, 3, 1, 7, 9, 5, 7, 9, 5, 7, 3}},
    {4, {1, 2, 3, 1, 7, 3, 5, 7, 3, 5, 2, 3}},
    {5, {1, 2, 9, 5, 2, 9, 5, 7, 9, 1, 7, 9}},
    // Indices outside 0..5 give the -x face.
    {6, {1, 2, 3, 1, 2, 9, 1, 7, 9, 1, 7, 3}},
    {-1, {1, 2, 3, 1, 2, 9, 1, 7, 9, 1, 7, 3}},
    {255, {1, 2, 3, 1, 2, 9, 1, 7, 9, 1, 7, 3}},
};

TEST(TesselatorFaces, BoxFaceCornerLayout) {
    for(const FaceCase& c : face_cases) {
        SCOPED_TRACE(c.face);
        Tesselator t;
        tesselator_create(t, VERTEX_INT, 0);
        // The arguments after the face are the minimum corner and then the sizes, so the far
        // corner is (1 + 4, 2 + 5, 3 + 6) = (5, 7, 9).
        tesselator_add_box_face(t, c.face, 1, 2, 3, 4, 5, 6);
        ASSERT_EQ(t.quad_count, 1u);
        const int16_t* v = tesselator_vertices_short(t);
        for(int i = 0; i < 12; i++)
            EXPECT_EQ(v[i], c.expected[static_cast<size_t>(i)]) << "coordinate " << i;
        tesselator_free(t);
    }
}

TEST(TesselatorFaces, CubeFaceCornerLayout) {
    // The cube at (1, 2, 3) of size 4: X = 5, Y = 6, Z = 7.
    for(const FaceCase& c : face_cases) {
        SCOPED_TRACE(c.face);
        Tesselator t;
        tesselator_create(t, VERTEX_FLOAT, 0);
        // A cube has a single size for all axes, and the float batch takes the float path with the
        // same corner order as the integer one.
        tesselator_add_cube_face(t, c.face, 1.0f, 2.0f, 3.0f, 4.0f);
        ASSERT_EQ(t.quad_count, 1u);
        const float* v = tesselator_vertices_float(t);
        for(int i = 0; i < 12; i++) {
            // Map the box case's far sides (5, 7, 9) onto the cube's (5, 6, 7).
            int e = c.expected[static_cast<size_t>(i)];
            // i % 3 is the axis: 0 for x, 1 for y, 2 for z. Checking the axis as well as the value
            // limits each replacement to its own coordinate; x needs none because both shapes end
            // at 5.
            if(i % 3 == 1 && e == 7)
                e = 6;
            if(i % 3 == 2 && e == 9)
                e = 7;
            EXPECT_FLOAT_EQ(v[i], static_cast<float>(e)) << "coordinate " << i;
        }
        tesselator_free(t);
    }
}

// Every face winds counter-clockwise seen from outside: the cross product of
// its first two edges points along the outward normal.
TEST(TesselatorFaces, FacesWindCounterClockwiseFromOutside) {
    // Indexed by face number, in the same order as face_cases.
    const int outward[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for(int face = 0; face < 6; face++) {
        int16_t v[12];
        // Computes the corners without a tesselator. With a unit box at the origin every edge has
        // length 1, so the cross product is exactly a unit axis vector and can be compared as
        // integers.
        tesselator_box_face_corners(face, 0, 0, 0, 1, 1, 1, v);
        // e1 runs from corner 0 to corner 1 and e2 from corner 1 to corner 2. Face 5 gives e1 =
        // (1, 0, 0) and e2 = (0, 1, 0), so n = (0, 0, 1).
        const int e1[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]};
        const int e2[3] = {v[6] - v[3], v[7] - v[4], v[8] - v[5]};
        const int n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        for(int a = 0; a < 3; a++)
            EXPECT_EQ(n[a], outward[face][a]) << "face " << face << " axis " << a;
    }
}

// Test pattern for the growth test. The same index differs by 7 between neighbouring quads, so a
// shifted or lost quad shows up. The largest value used is 128 * 7 + 11 = 907, well inside
// int16_t.
int16_t coordinate_of(uint32_t quad, int i) {
    return static_cast<int16_t>(quad * 7 + static_cast<uint32_t>(i));
}

TEST(TesselatorGrowth, The129thQuadDoublesSpaceAndKeepsEarlierQuads) {
    struct Case {
        int32_t has_normal;
    };
    // Growth has to carry over the normals too when there are any, so the run is done without and
    // with them.
    for(const Case c : {Case{0}, Case{1}}) {
        SCOPED_TRACE(c.has_normal);
        Tesselator t;
        tesselator_create(t, VERTEX_INT, c.has_normal);
        EXPECT_EQ(t.quad_space, 128u);
        for(uint32_t q = 0; q < 129; q++) {
            int16_t coords[12];
            for(int i = 0; i < 12; i++)
                coords[i] = coordinate_of(q, i);
            // Colour and normal are current state that applies to quads added afterwards, so both
            // must be set before the add. The quad number in the low bits makes each quad's colour
            // unique.
            tesselator_set_color(t, 0xFF000000u | q);
            // The remainders keep the values within int8_t. q is unsigned, so q % 50 is converted
            // to int before it is negated; the negative components check that signs survive.
            tesselator_set_normal(t, static_cast<int8_t>(q % 100), -1, static_cast<int8_t>(-(int)(q % 50)));
            tesselator_add_quad_short(t, coords);
            // Quads 0 to 127 fill the initial 128 places exactly. Only q = 128, the 129th, needs
            // more room and doubles it to 256.
            EXPECT_EQ(t.quad_space, q < 128 ? 128u : 256u) << "after quad " << q;
        }
        EXPECT_EQ(t.quad_count, 129u);
        // Fetched after the last add, because growing can move the vertex storage.
        const int16_t* v = tesselator_vertices_short(t);
        for(uint32_t q = 0; q < 129; q++) {
            for(int i = 0; i < 12; i++)
                ASSERT_EQ(v[q * 12 + static_cast<uint32_t>(i)], coordinate_of(q, i)) << "quad " << q;
            for(int vertex = 0; vertex < 4; vertex++) {
                uint32_t color;
                // Colours take 4 bytes per vertex and 16 per quad. The array is addressed in
                // bytes, so memcpy assembles the 32-bit value without alignment or aliasing
                // trouble.
                std::memcpy(&color, t.colors + q * 16 + static_cast<uint32_t>(vertex) * 4, 4);
                ASSERT_EQ(color, 0xFF000000u | q);
                if(c.has_normal) {
                    // Normals are packed as 3 bytes per vertex, 12 per quad, with the quad's one
                    // normal repeated for all four vertices.
                    const int8_t* n = t.normals + q * 12 + static_cast<uint32_t>(vertex) * 3;
                    ASSERT_EQ(n[0], static_cast<int8_t>(q % 100));
                    ASSERT_EQ(n[1], -1);
                    ASSERT_EQ(n[2], static_cast<int8_t>(-(int)(q % 50)));
                }
            }
        }
        // tesselator_set_normal was called in this run too; without has_normal it must not bring a
        // normal array into being.
        if(!c.has_normal) {
            EXPECT_EQ(t.normals, nullptr);
        }
        tesselator_free(t);
    }
}

TEST(TesselatorGrowth, FloatBatchGrowsAndClearKeepsStorage) {
    Tesselator t;
    tesselator_create(t, VERTEX_FLOAT, 0);
    // 300 quads force two doublings, 128 to 256 to 512, while q % 6 goes through all the faces.
    for(int q = 0; q < 300; q++)
        tesselator_add_cube_face(t, q % 6, static_cast<float>(q), 0.5f, -0.25f, 1.0f);
    EXPECT_EQ(t.quad_count, 300u);
    EXPECT_EQ(t.quad_space, 512u);
    // Quad 299 is face 5 of the cube at x = 299: its first corner is (299, 0.5, 0.75).
    const float* v = tesselator_vertices_float(t) + 299 * 12;
    EXPECT_FLOAT_EQ(v[0], 299.0f);
    EXPECT_FLOAT_EQ(v[1], 0.5f);
    EXPECT_FLOAT_EQ(v[2], 0.75f);
    // Comparing the address after the clear shows that the same block is kept for the next batch,
    // not just one of equal size.
    void* storage = t.vertices;
    tesselator_clear(t);
    EXPECT_EQ(t.quad_count, 0u);
    EXPECT_EQ(t.quad_space, 512u);
    EXPECT_EQ(t.vertices, storage);
    tesselator_free(t);
    EXPECT_EQ(t.vertices, nullptr);
}

TEST(TesselatorColors, ColoredQuadKeepsOneColourPerVertex) {
    Tesselator t;
    tesselator_create(t, VERTEX_INT, 0);
    const int16_t coords[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // The components count from 1 to 16 across the four vertices, so byte i of the colour array
    // must be i + 1. Any swapped channel or vertex breaks the sequence.
    const uint32_t colors[4] = {tesselator_rgba(1, 2, 3, 4), tesselator_rgba(5, 6, 7, 8),
                                tesselator_rgba(9, 10, 11, 12), tesselator_rgba(13, 14, 15, 16)};
    tesselator_add_quad_colored(t, coords, colors);
    ASSERT_EQ(t.quad_count, 1u);
    for(int i = 0; i < 16; i++)
        EXPECT_EQ(t.colors[i], i + 1) << "byte " << i; // bytes red, green, blue, alpha per vertex
    tesselator_free(t);
}

// The render tests' hidden window with a GL context (Xvfb here), drawn into a
// 64 x 64 viewport; tests skip without a display.
class MeshBufferGl : public ::testing::Test {
  protected:
    void SetUp() override {
        GLFWwindow* window = render_test_window();
        // A skip in SetUp also keeps the test body from running, so the tests can rely on a
        // current context.
        if(!window)
            GTEST_SKIP() << "no display for a GL context";
        glfwMakeContextCurrent(window);
        // Needs the context made current just above. It runs before each test because the tests
        // over mode_cases end with the GL major version set to 1, while later tests expect buffer
        // objects again.
        meshbuffer_init();
        settings.force_displaylist = 0;
        // With identity matrices, clip coordinates -1 to 1 span the 64 pixels, so x = 0 falls on
        // the boundary at pixel 32.
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Depth testing and culling are off so that neither old depth values nor a quad's winding
        // can hide what the tests look for.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // settings is global and would otherwise carry a forced display list into tests outside this
    // fixture.
    void TearDown() override { settings.force_displaylist = 0; }

    static std::array<uint8_t, 4> pixel(int x, int y) {
        std::array<uint8_t, 4> p{};
        // Waits for the drawing to complete before the read. Coordinates count from the lower left
        // corner, as usual in OpenGL.
        glFinish();
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
    static GLint buffer_size(uint32_t vbo) {
        GLint size = -1;
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        // The binding is cleared again because a bound array buffer turns client-memory pointers
        // into buffer offsets, which would break tesselator_draw.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return size;
    }
};

// A float quad covering the left half of the viewport in clip space, red.
Tesselator left_half_quad(uint32_t color) {
    Tesselator t;
    tesselator_create(t, VERTEX_FLOAT, 0);
    tesselator_set_color(t, color);
    // x runs from -1 to 0 and y from -1 to 1, which is pixel columns 0 to 31 over the full height.
    const float coords[12] = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0};
    tesselator_add_quad_float(t, coords);
    // The caller takes over the storage and has to pass the result to tesselator_free.
    return t;
}

TEST_F(MeshBufferGl, ContextVersionAboveOneUsesBufferObjects) {
    ASSERT_TRUE(meshbuffer_gl_above_1()) << glGetString(GL_VERSION);
    EXPECT_TRUE(meshbuffer_uses_vbo());
    // The setting is looked at on each query, so a change takes effect without another
    // meshbuffer_init.
    settings.force_displaylist = 1;
    EXPECT_FALSE(meshbuffer_uses_vbo());
}

// One way of choosing the storage mode. Buffer objects need both a major version above 1 and no
// forced display list; failing either condition selects a list.
struct ModeCase {
    const char* name;
    int gl_major;
    int32_t force_displaylist;
    bool expect_vbo;
};
const ModeCase mode_cases[] = {
    {"buffer objects", 3, 0, true},
    {"forced display list", 3, 1, false},
    {"OpenGL 1.x", 1, 0, false},
};

TEST_F(MeshBufferGl, UploadAndDrawInEveryMode) {
    for(const ModeCase& c : mode_cases) {
        SCOPED_TRACE(c.name);
        // Version and setting must be in place before meshbuffer_create, which picks the kind of
        // GL object from them.
        meshbuffer_set_gl_major(c.gl_major);
        settings.force_displaylist = c.force_displaylist;
        // Cleared for each mode, or the red quad of the previous mode would make a failed draw
        // look correct.
        glClear(GL_COLOR_BUFFER_BIT);
        MeshBuffer mesh;
        meshbuffer_create(mesh, false, true);
        // Exactly one of the two handles is set after creation, depending on the mode.
        EXPECT_EQ(mesh.vbo != 0, c.expect_vbo);
        EXPECT_EQ(mesh.list != 0, !c.expect_vbo);
        Tesselator t = left_half_quad(tesselator_rgba(255, 0, 0, 255));
        tesselator_upload(t, mesh);
        tesselator_free(t); // the GL copy is the only one kept
        EXPECT_EQ(mesh.vertex_count, 4u);
        meshbuffer_draw(mesh, VERTEX_FLOAT);
        // Pixel 16 is in the middle of the left half and pixel 48 in the middle of the right half,
        // which must keep the clear colour.
        EXPECT_EQ(pixel(16, 32), (std::array<uint8_t, 4>{255, 0, 0, 255}));
        EXPECT_EQ(pixel(48, 32), (std::array<uint8_t, 4>{0, 0, 0, 255}));
        meshbuffer_destroy(mesh);
        EXPECT_EQ(mesh.vbo, 0u);
        EXPECT_EQ(mesh.list, 0u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(MeshBufferGl, IntegerMeshWithNormalsDrawsFromBufferOffsets) {
    // Integer corners through a scaled modelview: colours and normals follow the
    // vertices in the same store, so wrong offsets show as wrong colours.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The scale applies to a vertex first and the translation second: x becomes x / 32 - 1, so 0,
    // 32 and 64 land on -1, 0 and 1. One model unit is thus one pixel.
    glTranslatef(-1, -1, 0);
    glScalef(1.0f / 32, 1.0f / 32, 1);
    Tesselator t;
    tesselator_create(t, VERTEX_INT, 1);
    tesselator_set_color(t, tesselator_rgba(0, 255, 0, 255));
    tesselator_set_normal(t, 0, 0, 127);
    tesselator_add_box_face(t, 5, 0, 0, -1, 32, 64, 1); // +z face: x 0..32, y 0..64
    // Changing the colour between the two adds gives each half its own colour within a single
    // batch. Both faces lie at z = -1 + 1 = 0, inside the clip volume.
    tesselator_set_color(t, tesselator_rgba(0, 0, 255, 255));
    tesselator_add_box_face(t, 5, 32, 0, -1, 32, 64, 1);
    MeshBuffer mesh;
    meshbuffer_create(mesh, true, true);
    tesselator_upload(t, mesh);
    tesselator_free(t);
    meshbuffer_draw(mesh, VERTEX_INT);
    EXPECT_EQ(pixel(16, 32), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(48, 32), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    meshbuffer_destroy(mesh);
    glLoadIdentity();
}

TEST_F(MeshBufferGl, SmallerUploadReusesTheBufferStore) {
    MeshBuffer mesh;
    meshbuffer_create(mesh, false, true);
    ASSERT_NE(mesh.vbo, 0u);
    Tesselator big;
    tesselator_create(big, VERTEX_INT, 0);
    // 200 quads of 4 vertices make the 800 vertices that the capacity is checked against.
    for(int i = 0; i < 200; i++)
        tesselator_add_box_face(big, 3, static_cast<int16_t>(i), 0, 0, 1, 1, 1);
    tesselator_upload(big, mesh);
    tesselator_free(big);
    EXPECT_EQ(mesh.vbo_capacity, 800u);
    // An integer vertex takes 3 * 2 = 6 bytes of position and 4 bytes of colour, so the store has
    // 8000 bytes.
    EXPECT_EQ(buffer_size(mesh.vbo), 800 * (6 + 4));

    Tesselator small = left_half_quad(tesselator_rgba(255, 255, 0, 255));
    // Four float vertices need 4 * (12 + 4) = 64 bytes and fit in the existing store, even though
    // the vertex format differs from the first upload.
    tesselator_upload(small, mesh);
    tesselator_free(small);
    EXPECT_EQ(mesh.vertex_count, 4u);
    EXPECT_EQ(mesh.vbo_capacity, 800u);
    EXPECT_EQ(buffer_size(mesh.vbo), 800 * (6 + 4)); // never shrunk, not reallocated
    // The draw uses vertex_count, now 4, and not the capacity. The type passed must match the last
    // upload, here float.
    meshbuffer_draw(mesh, VERTEX_FLOAT);
    EXPECT_EQ(pixel(16, 32), (std::array<uint8_t, 4>{255, 255, 0, 255}));
    meshbuffer_destroy(mesh);
}

TEST_F(MeshBufferGl, EmptyUploadDrawsNothingInEveryMode) {
    for(const ModeCase& c : mode_cases) {
        SCOPED_TRACE(c.name);
        meshbuffer_set_gl_major(c.gl_major);
        settings.force_displaylist = c.force_displaylist;
        glClear(GL_COLOR_BUFFER_BIT);
        MeshBuffer mesh;
        meshbuffer_create(mesh, false, true);
        Tesselator t;
        tesselator_create(t, VERTEX_INT, 0);
        tesselator_upload(t, mesh);
        tesselator_free(t);
        EXPECT_EQ(mesh.vertex_count, 0u);
        // Drawing zero vertices must be harmless in each mode: the pixel keeps the clear colour
        // and GL reports no error.
        meshbuffer_draw(mesh, VERTEX_INT);
        EXPECT_EQ(pixel(16, 32), (std::array<uint8_t, 4>{0, 0, 0, 255}));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        meshbuffer_destroy(mesh);
    }
}

TEST_F(MeshBufferGl, SwitchingToDisplayListsAfterCreationStillDraws) {
    MeshBuffer mesh;
    meshbuffer_create(mesh, false, true);
    ASSERT_NE(mesh.vbo, 0u);
    settings.force_displaylist = 1; // applied from the settings screen
    Tesselator t = left_half_quad(tesselator_rgba(0, 255, 255, 255));
    // The mesh owns a buffer object, but the upload now runs with lists forced. The picture must
    // still appear, and the destroy below has to leave both handles at zero.
    tesselator_upload(t, mesh);
    tesselator_free(t);
    meshbuffer_draw(mesh, VERTEX_FLOAT);
    EXPECT_EQ(pixel(16, 32), (std::array<uint8_t, 4>{0, 255, 255, 255}));
    meshbuffer_destroy(mesh);
    EXPECT_EQ(mesh.vbo, 0u);
    EXPECT_EQ(mesh.list, 0u);
}

TEST_F(MeshBufferGl, TesselatorDrawsFromClientMemory) {
    Tesselator t = left_half_quad(tesselator_rgba(255, 0, 255, 255));
    // Draws straight from the tesselator's own arrays with no MeshBuffer, so t must stay alive
    // until the call is done.
    tesselator_draw(t);
    EXPECT_EQ(pixel(16, 32), (std::array<uint8_t, 4>{255, 0, 255, 255}));
    EXPECT_EQ(pixel(48, 32), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    tesselator_free(t);
}

} // namespace
