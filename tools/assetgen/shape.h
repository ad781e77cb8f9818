// SPDX-License-Identifier: GPL-3.0-or-later
// Shape: signed distance functions (pixels, negative inside) of the primitive
// shapes the asset generator draws, and ways to combine them.
#pragma once

#include <algorithm>
#include <cmath>
#include <span>

struct Vec2 {
    float x = 0, y = 0;
};

inline float sdf_circle(float x, float y, float cx, float cy, float r) {
    return std::hypot(x - cx, y - cy) - r;
}

// Box centred on (cx, cy) with half sizes hw, hh and corner radius rad.
inline float sdf_box(float x, float y, float cx, float cy, float hw, float hh, float rad = 0) {
    float qx = std::fabs(x - cx) - hw + rad, qy = std::fabs(y - cy) - hh + rad;
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - rad;
}

// Box from corner (x0, y0) to (x1, y1).
inline float sdf_rect(float x, float y, float x0, float y0, float x1, float y1, float rad = 0) {
    return sdf_box(x, y, (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2, rad);
}

// Capsule around the segment a-b with radius r (a line of width 2r, round caps).
inline float sdf_segment(float x, float y, float ax, float ay, float bx, float by, float r) {
    float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0;
    return std::hypot(px - dx * t, py - dy * t) - r;
}

// Ring of the given width centred on the circle of radius r.
inline float sdf_ring(float x, float y, float cx, float cy, float r, float width) {
    return std::fabs(std::hypot(x - cx, y - cy) - r) - width / 2;
}

// Closed polygon (any winding, may be concave).
float sdf_polygon(float x, float y, std::span<const Vec2> pts);

// Five-pointed star, point up, outer radius r (inner radius 0.382 r).
float sdf_star(float x, float y, float cx, float cy, float r, float angle = 0);

// Inside the angular wedge between angles a0 and a1 (radians, y down, 0 = +x,
// increasing clockwise on screen), measured around (cx, cy): negative inside.
float sdf_wedge(float x, float y, float cx, float cy, float a0, float a1);

inline float sdf_union(float a, float b) {
    return std::min(a, b);
}
inline float sdf_subtract(float a, float b) {
    return std::max(a, -b);
}
inline float sdf_intersect(float a, float b) {
    return std::max(a, b);
}
