// SPDX-License-Identifier: GPL-3.0-or-later
// Mat4: the small column-major 4 x 4 transform the body-part poses and the
// falling debris are built from (same conventions as the render matrix stack:
// each operation is applied after the previous one, M = M * op). The record is
// plain floats; the arithmetic is cglm's, on aligned copies.
#pragma once

#include <array>
#include <cmath>
#include <cstring>

#include <cglm/affine.h>
#include <cglm/mat3.h>
#include <cglm/mat4.h>

#include "sim/vec3.h"

struct Mat4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // column-major
};

namespace mat4_glm {

inline void load(const Mat4& a, mat4 out) {
    std::memcpy(out, a.m.data(), sizeof(float) * 16);
}

// The result as a record. Adding +0 turns a -0 into +0 and leaves every
// other value as it is: sums started from +0, as a plain loop does, never end
// at -0, and the poses keep those exact bits.
inline Mat4 store(mat4 in) {
    Mat4 r;
    std::memcpy(r.m.data(), in, sizeof(float) * 16);
    for(float& v : r.m)
        v += 0.0F;
    return r;
}

// a = a * op.
inline void apply(Mat4& a, mat4 op) {
    mat4 x, r;
    load(a, x);
    glm_mat4_mul(x, op, r);
    a = store(r);
}

} // namespace mat4_glm

inline Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
    mat4 x, y, r;
    mat4_glm::load(a, x);
    mat4_glm::load(b, y);
    glm_mat4_mul(x, y, r);
    return mat4_glm::store(r);
}

inline void mat4_translate(Mat4& a, Vec3 t) {
    mat4 op;
    vec3 v = {t.x, t.y, t.z};
    glm_translate_make(op, v);
    mat4_glm::apply(a, op);
}

inline void mat4_scale(Mat4& a, float s) {
    mat4 x;
    mat4_glm::load(a, x);
    glm_scale_uni(x, s);
    a = mat4_glm::store(x);
}

// Right-handed rotation by `angle` radians about the unit axis 0 (x), 1 (y) or 2 (z).
inline void mat4_rotate(Mat4& a, int axis, float angle) {
    mat4 x, r;
    mat4_glm::load(a, x);
    if(axis == 0)
        glm_rotate_x(x, angle, r);
    else if(axis == 1)
        glm_rotate_y(x, angle, r);
    else
        glm_rotate_z(x, angle, r);
    a = mat4_glm::store(r);
}

inline Vec3 mat4_direction(const Mat4& a, Vec3 d) {
    mat4 x;
    mat3 linear;
    mat4_glm::load(a, x);
    glm_mat4_pick3(x, linear);
    vec3 v = {d.x, d.y, d.z}, r;
    glm_mat3_mulv(linear, v, r);
    return {r[0], r[1], r[2]};
}

inline Vec3 mat4_point(const Mat4& a, Vec3 p) {
    const auto& m = a.m;
    vec3 row3 = {m[3], m[7], m[11]}, v = {p.x, p.y, p.z};
    const float w = glm_vec3_dot(row3, v) + m[15];
    const Vec3 r = mat4_direction(a, p) + Vec3{m[12], m[13], m[14]};
    return (w != 0.0F && w != 1.0F) ? r * (1.0F / w) : r;
}

// Inverse of an affine transform (rotation, uniform scale, translation); the
// identity when the linear part is singular.
inline Mat4 mat4_inverse_affine(const Mat4& a) {
    mat4 x;
    mat3 linear, inverse;
    mat4_glm::load(a, x);
    glm_mat4_pick3(x, linear);
    // The determinant glm_mat3_inv divides by, to refuse a singular part first.
    const float det = linear[0][0] * (linear[1][1] * linear[2][2] - linear[1][2] * linear[2][1]) +
                      linear[0][1] * -(linear[1][0] * linear[2][2] - linear[2][0] * linear[1][2]) +
                      linear[0][2] * (linear[1][0] * linear[2][1] - linear[2][0] * linear[1][1]);
    Mat4 r;
    if(det == 0.0F || !std::isfinite(det))
        return r;
    glm_mat3_inv(linear, inverse);
    vec3 t = {a.m[12], a.m[13], a.m[14]}, it;
    glm_mat3_mulv(inverse, t, it);
    for(int c = 0; c < 3; c++)
        for(int row = 0; row < 3; row++)
            r.m[static_cast<size_t>(c * 4 + row)] = inverse[c][row];
    r.m[12] = -it[0];
    r.m[13] = -it[1];
    r.m[14] = -it[2];
    return r;
}
