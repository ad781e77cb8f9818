// SPDX-License-Identifier: GPL-3.0-or-later
// Matrix stack limits and view-frustum extraction and box tests.
#include <cmath>

#include <gtest/gtest.h>

#include "render/matrix.h"
#include "render_fixture.h"

namespace {

// Resets m to the identity and stores value in the x translation (column 3, row 0), so one float
// is enough to recognise a matrix after a pop.
void set_translation_marker(mat4 m, float value) {
    glm_mat4_identity(m);
    m[3][0] = value;
}

// A camera at `eye` looking along `dir`, 70 degrees vertical, 4:3, near 0.1, far 192.
void look(const vec3 eye, const vec3 dir) {
    vec3 e = {eye[0], eye[1], eye[2]};
    // glm_lookat takes a target point, not a direction, so dir is added to the eye.
    vec3 c = {eye[0] + dir[0], eye[1] + dir[1], eye[2] + dir[2]};
    vec3 up = {0.0F, 1.0F, 0.0F};
    glm_perspective(glm_rad(70.0F), 4.0F / 3.0F, 0.1F, 192.0F, matrix_projection);
    glm_lookat(e, c, up, matrix_view);
    glm_mat4_identity(matrix_model);
    // The extraction takes no arguments and works from the global matrices, so it must come after
    // all three are set. The identity model matrix keeps the planes in world space.
    frustum_extract();
}

} // namespace

TEST(MatrixStack, NinthPushOverflowsAndStackRestoresInOrder) {
    LogCapture log("matrix_stack");
    // The stack is global. A matrix left behind by earlier code would shift every depth checked
    // below, so the test stops here.
    ASSERT_EQ(matrix_stack_depth(), 0);
    mat4 m;
    for(int i = 1; i <= 9; i++) {
        set_translation_marker(m, static_cast<float>(i));
        matrix_push(m);
    }
    EXPECT_EQ(matrix_stack_depth(), 8);
    EXPECT_EQ(log.count("Matrix stack overflow!"), 1);

    // Pops return 8, 7, ... 1: the ninth push stored nothing.
    for(int i = 8; i >= 1; i--) {
        matrix_pop(m);
        EXPECT_FLOAT_EQ(m[3][0], static_cast<float>(i));
    }
    // m still holds 1 from the last good pop; a fresh marker shows whether the failing pop writes
    // to it.
    set_translation_marker(m, 42.0F);
    matrix_pop(m);
    EXPECT_FLOAT_EQ(m[3][0], 42.0F) << "an underflowing pop leaves the matrix unchanged";
    EXPECT_EQ(log.count("Matrix stack underflow!"), 1);
    EXPECT_EQ(matrix_stack_depth(), 0);
}

TEST(Frustum, PlanesAreNormalised) {
    const vec3 eye = {100.0F, 40.0F, 50.0F}, dir = {0.6F, -0.2F, 0.77459667F};
    look(eye, dir);
    for(const auto& plane : frustum)
        EXPECT_NEAR(std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]), 1.0F, 1e-5F);
}

TEST(Frustum, FarPlaneAndNearPlaneBoundTheView) {
    const vec3 eye = {256.0F, 32.0F, 256.0F}, dir = {1.0F, 0.0F, 0.0F};
    look(eye, dir);
    // Signed distance from plane p to the point (x, 32, 256), which lies on the view axis.
    // Positive means inside.
    auto side = [](int p, float x) {
        const auto& pl = frustum[static_cast<size_t>(p)];
        return pl[0] * x + pl[1] * 32.0F + pl[2] * 256.0F + pl[3];
    };
    // Plane 4 is the far plane at 192 and plane 5 the near plane at 0.1, each probed on both
    // sides.
    EXPECT_GT(side(4, 256.0F + 191.0F), 0.0F);
    EXPECT_LT(side(4, 256.0F + 193.0F), 0.0F);
    EXPECT_GT(side(5, 256.0F + 0.2F), 0.0F);
    EXPECT_LT(side(5, 256.0F + 0.05F), 0.0F);
}

TEST(Frustum, BoxTestClassifiesBoxes) {
    // Camera at (0, 10, 0) looking along +z.
    const vec3 eye = {0.0F, 10.0F, 0.0F}, dir = {0.0F, 0.0F, 1.0F};
    look(eye, dir);
    // expected is 0 for outside, 1 for partly inside and 2 for fully inside. The chunk column
    // starts at y = -100 and its top is at -100 + 105 = 5, inside the view at z = 30.
    struct Case {
        const char* what;
        float x, y, z, half, height;
        int expected;
    } cases[] = {
        {"small box straight ahead", 0, 9, 20, 1, 2, 2},
        {"box behind the camera", 0, 9, -20, 1, 2, 0},
        {"box beyond the far plane", 0, 9, 300, 1, 2, 0},
        {"box far to the side", 200, 9, 20, 1, 2, 0},
        {"box around the camera", 0, 0, 0, 8, 64, 1},
        {"box crossing the far plane", 0, 9, 192, 4, 2, 1},
        {"tall chunk column whose top reaches into view", 0, -100, 30, 8, 105, 1},
    };
    for(const Case& c : cases)
        EXPECT_EQ(frustum_box_test(c.x, c.y, c.z, c.half, c.height), c.expected) << c.what;
}
