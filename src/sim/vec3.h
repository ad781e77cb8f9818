// SPDX-License-Identifier: GPL-3.0-or-later
// Vec3: the three-float vector of the simulation records (blocks, or blocks per
// 1/32 s for velocities), with the few operations the steps need.
#pragma once

#include <cmath>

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
constexpr float vec3_dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float vec3_length(Vec3 a) {
    return std::sqrt(vec3_dot(a, a));
}
inline bool vec3_finite(Vec3 a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}
// Unit vector along a; `fallback` when a has no length (or is not finite).
inline Vec3 vec3_normalize_or(Vec3 a, Vec3 fallback) {
    const float len = vec3_length(a);
    if(!(len > 0.0F) || !std::isfinite(len))
        return fallback;
    return a * (1.0F / len);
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
