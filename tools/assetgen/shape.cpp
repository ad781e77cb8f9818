// SPDX-License-Identifier: GPL-3.0-or-later
// Shape: the signed distance functions that need more than one line.
#include "shape.h"

#include <array>
#include <numbers>

// Computes signed distances, negative inside, for a polygon, a star and an angular wedge. The
// polygon takes the nearest edge for the size and counts ray crossings for the sign; the star only
// builds its ten corners and hands them to the polygon. The wedge works by itself, from its two
// bounding rays and the angle of the point.
float sdf_polygon(float x, float y, std::span<const Vec2> v) {
    size_t n = v.size();
    if(n < 3)
        return 1e9f;
    // Distances stay squared until the return, so one square root serves all edges.
    float d = (x - v[0].x) * (x - v[0].x) + (y - v[0].y) * (y - v[0].y);
    float s = 1;
    for(size_t i = 0, j = n - 1; i < n; j = i, i++) {
        float ex = v[j].x - v[i].x, ey = v[j].y - v[i].y;
        float wx = x - v[i].x, wy = y - v[i].y;
        float t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
        float bx = wx - ex * t, by = wy - ey * t;
        d = std::min(d, bx * bx + by * by);
        // Winding by crossings of the horizontal ray.
        bool c1 = y >= v[i].y, c2 = y<v[j].y, c3 = ex * wy> ey * wx;
        // All true is a crossing of an edge one way, all false the other way. Pairing >= with <
        // counts a corner shared by two edges once.
        if((c1 && c2 && c3) || (!c1 && !c2 && !c3))
            s = -s;
    }
    return s * std::sqrt(d);
}

float sdf_star(float x, float y, float cx, float cy, float r, float angle) {
    std::array<Vec2, 10> pts;
    for(int k = 0; k < 10; k++) {
        float rr = k % 2 ? r * 0.382f : r;
        float a = angle - std::numbers::pi_v<float> / 2 + k * std::numbers::pi_v<float> / 5;
        pts[k] = {cx + rr * std::cos(a), cy + rr * std::sin(a)};
    }
    return sdf_polygon(x, y, pts);
}

float sdf_wedge(float x, float y, float cx, float cy, float a0, float a1) {
    // Distance to the two bounding rays, signed by whether the angle lies inside.
    float dx = x - cx, dy = y - cy;
    float a = std::atan2(dy, dx);
    float two_pi = 2 * std::numbers::pi_v<float>;
    // fmod keeps the sign of its input, hence the two added turns. From 5 to 1 radians gives 2.28,
    // so a wedge may cross angle 0.
    float span = std::fmod(a1 - a0 + 2 * two_pi, two_pi);
    float rel = std::fmod(a - a0 + 2 * two_pi, two_pi);
    auto ray = [&](float ang) {
        float ux = std::cos(ang), uy = std::sin(ang);
        // Stopping at 0 measures points behind the centre to the centre itself.
        float t = std::max(0.0f, dx * ux + dy * uy);
        return std::hypot(dx - ux * t, dy - uy * t);
    };
    float d = std::min(ray(a0), ray(a1));
    return rel <= span ? -d : d;
}
