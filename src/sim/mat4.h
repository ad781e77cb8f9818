// SPDX-License-Identifier: GPL-3.0-or-later
// Mat4: the small column-major 4 x 4 transform the body-part poses and the
// falling debris are built from (same conventions as the render matrix stack:
// each operation is applied after the previous one, M = M * op).
#pragma once

#include <array>
#include <cmath>

#include "sim/vec3.h"

struct Mat4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // column-major
};

inline Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for(int c = 0; c < 4; ++c) {
        for(int row = 0; row < 4; ++row) {
            float s = 0.0F;
            for(int k = 0; k < 4; ++k)
                s += a.m[static_cast<size_t>(k * 4 + row)] * b.m[static_cast<size_t>(c * 4 + k)];
            r.m[static_cast<size_t>(c * 4 + row)] = s;
        }
    }
    return r;
}

inline void mat4_translate(Mat4& a, Vec3 t) {
    Mat4 op;
    op.m[12] = t.x;
    op.m[13] = t.y;
    op.m[14] = t.z;
    a = mat4_mul(a, op);
}

inline void mat4_scale(Mat4& a, float s) {
    Mat4 op;
    op.m[0] = op.m[5] = op.m[10] = s;
    a = mat4_mul(a, op);
}

// Right-handed rotation by `angle` radians about the unit axis 0 (x), 1 (y) or 2 (z).
inline void mat4_rotate(Mat4& a, int axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    Mat4 op;
    const int i = (axis + 1) % 3, j = (axis + 2) % 3; // the plane turned: (y,z), (z,x), (x,y)
    op.m[static_cast<size_t>(i * 4 + i)] = c;
    op.m[static_cast<size_t>(j * 4 + j)] = c;
    op.m[static_cast<size_t>(i * 4 + j)] = s;
    op.m[static_cast<size_t>(j * 4 + i)] = -s;
    a = mat4_mul(a, op);
}

inline Vec3 mat4_point(const Mat4& a, Vec3 p) {
    const auto& m = a.m;
    const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    const Vec3 r{m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                 m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
    return (w != 0.0F && w != 1.0F) ? r * (1.0F / w) : r;
}

inline Vec3 mat4_direction(const Mat4& a, Vec3 d) {
    const auto& m = a.m;
    return {m[0] * d.x + m[4] * d.y + m[8] * d.z, m[1] * d.x + m[5] * d.y + m[9] * d.z,
            m[2] * d.x + m[6] * d.y + m[10] * d.z};
}

// Inverse of an affine transform (rotation, uniform scale, translation); the
// identity when the linear part is singular.
inline Mat4 mat4_inverse_affine(const Mat4& a) {
    const auto& m = a.m;
    const float c00 = m[5] * m[10] - m[9] * m[6], c01 = m[8] * m[6] - m[4] * m[10], c02 = m[4] * m[9] - m[8] * m[5];
    const float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    Mat4 r;
    if(det == 0.0F || !std::isfinite(det))
        return r;
    const float k = 1.0F / det;
    r.m[0] = c00 * k;
    r.m[4] = c01 * k;
    r.m[8] = c02 * k;
    r.m[1] = (m[9] * m[2] - m[1] * m[10]) * k;
    r.m[5] = (m[0] * m[10] - m[8] * m[2]) * k;
    r.m[9] = (m[8] * m[1] - m[0] * m[9]) * k;
    r.m[2] = (m[1] * m[6] - m[5] * m[2]) * k;
    r.m[6] = (m[4] * m[2] - m[0] * m[6]) * k;
    r.m[10] = (m[0] * m[5] - m[4] * m[1]) * k;
    const Vec3 t{m[12], m[13], m[14]};
    const Vec3 it = mat4_direction(r, t);
    r.m[12] = -it.x;
    r.m[13] = -it.y;
    r.m[14] = -it.z;
    return r;
}
