// SPDX-License-Identifier: GPL-3.0-or-later
// Matrix state of the fixed-function pipeline: stack, upload and frustum.
#include "render/matrix.h"

#include <cmath>
#include <cstring>

#include <GL/glew.h>

#include "base/log.h"

mat4 matrix_model = GLM_MAT4_IDENTITY_INIT;
mat4 matrix_view = GLM_MAT4_IDENTITY_INIT;
mat4 matrix_projection = GLM_MAT4_IDENTITY_INIT;
FrustumPlanes frustum{};

namespace {

struct MatrixStack {
    mat4 entries[MATRIX_STACK_SIZE];
    // Index of the next free entry: push writes there and then increments, pop decrements and then
    // reads.
    int depth = 0;
};

MatrixStack matrix_stack;

} // namespace

void matrix_push(mat4 m) {
    if(matrix_stack.depth >= MATRIX_STACK_SIZE) {
        log_fatal("Matrix stack overflow!");
        // The push is lost, so its matching pop would restore an older entry; pushes and pops must
        // balance within the limit.
        return;
    }
    glm_mat4_copy(m, matrix_stack.entries[matrix_stack.depth++]);
}

void matrix_pop(mat4 m) {
    if(matrix_stack.depth <= 0) {
        log_fatal("Matrix stack underflow!");
        return;
    }
    glm_mat4_copy(matrix_stack.entries[--matrix_stack.depth], m);
}

int matrix_stack_depth() {
    return matrix_stack.depth;
}

void matrix_upload() {
    mat4 modelview;
    // The model matrix is applied to a vertex first, then the view. GL keeps its own copy, so call
    // this after every change to either matrix that a draw should see.
    glm_mat4_mul(matrix_view, matrix_model, modelview);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&modelview[0][0]);
}

void matrix_upload_p() {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(&matrix_projection[0][0]);
    // Leaves modelview selected, so later matrix calls do not alter the projection by mistake.
    glMatrixMode(GL_MODELVIEW);
}

// Because matrix_model is part of the product, the planes lie in the space of untransformed
// vertices. They describe world space only while matrix_model is the identity.
void frustum_extract() {
    mat4 view_model, clip;
    glm_mat4_mul(matrix_view, matrix_model, view_model);
    glm_mat4_mul(matrix_projection, view_model, clip);
    // cglm is column-major: clip[column][row]; row i is (clip[0][i] .. clip[3][i]).
    auto row = [&](int i) { return std::array<float, 4>{clip[0][i], clip[1][i], clip[2][i], clip[3][i]}; };
    const std::array<float, 4> r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    // Left, right, bottom, top, far, near: r3 -/+ the row of the axis.
    const std::array<float, 4>* axis[6] = {&r0, &r0, &r1, &r1, &r2, &r2};
    const float sign[6] = {-1.0F, 1.0F, 1.0F, -1.0F, -1.0F, 1.0F};
    for(int p = 0; p < 6; p++) {
        std::array<float, 4> plane;
        for(int k = 0; k < 4; k++)
            plane[k] = r3[k] + sign[p] * (*axis[p])[k];
        float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        // Dividing all four values, d included, keeps the plane in place while making its result a
        // true distance. With identity matrices the last plane is (0, 0, 1, 1), meaning z > -1. A
        // zero normal is left undivided.
        if(length > 0.0F)
            for(float& v : plane)
                v /= length;
        frustum[p] = plane;
    }
}

int frustum_box_test(float x, float y, float z, float half_width, float height) {
    const float xs[2] = {x - half_width, x + half_width};
    const float ys[2] = {y, y + height};
    const float zs[2] = {z - half_width, z + half_width};
    int inside_all = 0;
    for(const auto& plane : frustum) {
        int in_front = 0;
        for(float cx : xs)
            for(float cy : ys)
                for(float cz : zs)
                    if(plane[0] * cx + plane[1] * cy + plane[2] * cz + plane[3] > 0.0F)
                        in_front++;
        // All eight corners behind one plane prove the box invisible. A box outside the frustum
        // that no single plane rules out still returns 1, so 1 means "may be visible". A corner
        // exactly on a plane counts as behind it.
        if(in_front == 0)
            return 0;
        if(in_front == 8)
            inside_all++;
    }
    return inside_all == 6 ? 2 : 1;
}
