// SPDX-License-Identifier: GPL-3.0-or-later
// Vec3: the three-float vector of the simulation records (blocks, or blocks per
// 1/32 s for velocities), with the few operations the steps need. Products,
// lengths and normalising are cglm's, on a copy as its array type.
#pragma once

#include <cmath>

#include <cglm/vec3.h>

#include "base/constants.h"

struct Vec3 {
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;
};

constexpr Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr Vec3 operator*(Vec3 a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
constexpr bool operator==(Vec3 a, Vec3 b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline float vec3_dot(Vec3 a, Vec3 b) {
    vec3 u = {a.x, a.y, a.z}, v = {b.x, b.y, b.z};
    return glm_vec3_dot(u, v);
}
inline float vec3_length(Vec3 a) {
    vec3 u = {a.x, a.y, a.z};
    return glm_vec3_norm(u);
}
inline bool vec3_finite(Vec3 a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}
// Unit vector along a; `fallback` when a has no length (or is not finite).
inline Vec3 vec3_normalize_or(Vec3 a, Vec3 fallback) {
    vec3 u = {a.x, a.y, a.z};
    const float len = glm_vec3_norm(u);
    if(!(len > 0.0F) || !std::isfinite(len))
        return fallback;
    glm_vec3_scale(u, 1.0F / len, u);
    return {u[0], u[1], u[2]};
}

// Game frame (x, y up, z) <-> wire/store frame (x, z, 63 - y), for points.
constexpr Vec3 vec3_game_to_wire(Vec3 p) {
    return {p.x, p.z, game_y_to_store_z(p.y)};
}
constexpr Vec3 vec3_wire_to_game(Vec3 p) {
    return {p.x, store_z_to_game_y(p.z), p.y};
}
// The same for directions and velocities: (x, y, z) <-> (x, z, -y).
constexpr Vec3 vec3_game_to_wire_dir(Vec3 d) {
    return {d.x, d.z, -d.y};
}
constexpr Vec3 vec3_wire_to_game_dir(Vec3 d) {
    return {d.x, -d.z, d.y};
}
