// SPDX-License-Identifier: GPL-3.0-or-later
// Menu pictures: wait spinner, join and reload buttons, the drifting
// background tile, text input, check boxes, tree arrows and the alert sign.
// Glyph-like icons are white so that the toolkit's colour tints them.
#include "assetgen.h"

#include <array>
#include <cstdint>
#include <numbers>

namespace {

constexpr float pi = std::numbers::pi_v<float>;

struct Design {
    float s;
    explicit Design(int w, float size = 32) : s(w / size) {}
    float operator()(float v) const { return v * s; }
};

const Paint white = paint_solid(rgb_hex(0xffffff));

// A white glyph with a faint dark edge so it reads on light and dark frames.
template <class F>
void ui_glyph(Canvas& c, F&& f, float edge) {
    canvas_shape(
        c, [&](float x, float y) { return f(x, y) - edge; }, paint_solid(rgb_hex(0x000000, 0.35f)));
    canvas_shape(c, f, white);
}

// Deterministic hash of integer cell coordinates to 0..1.
float cell_hash(int x, int y, int salt) {
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ uint32_t(salt) * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xffffff) / float(0xffffff);
}

} // namespace

Canvas paint_wait(const AssetFonts&, int w, int h) {
    // Twelve dashes round a circle, fading like a spinner's tail.
    Canvas c = canvas_create(w, h);
    float cx = w / 2.0f, cy = h / 2.0f;
    for(int k = 0; k < 12; k++) {
        float a = -pi / 2 + k * pi / 6;
        float ux = std::cos(a), uy = std::sin(a);
        float opacity = 0.18f + 0.82f * (k / 11.0f);
        canvas_shape(
            c,
            [&](float x, float y) {
                return sdf_segment(x, y, cx + ux * w * 0.24f, cy + uy * h * 0.24f, cx + ux * w * 0.40f,
                                   cy + uy * h * 0.40f, w * 0.045f);
            },
            white, opacity);
    }
    return c;
}

Canvas paint_join(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    Design d(w);
    std::array<Vec2, 3> tri = {{{d(10), d(7)}, {d(26), d(16)}, {d(10), d(25)}}};
    ui_glyph(
        c, [&](float x, float y) { return sdf_polygon(x, y, tri) - d(1.5f); }, d(1));
    return c;
}

Canvas paint_reload(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    Design d(w);
    float cx = d(16), cy = d(16.5f), r = d(9.5f);
    // An open ring with an arrowhead at its upper end, turning clockwise.
    float gap0 = -pi / 2 - 0.15f, gap1 = -pi / 2 + 0.95f;
    std::array<Vec2, 3> head = {{{cx + d(1), cy - r - d(5.5f)}, {cx + d(8), cy - r}, {cx + d(1), cy - r + d(5.5f)}}};
    auto f = [&](float x, float y) {
        float ring = sdf_subtract(sdf_ring(x, y, cx, cy, r, d(3.6f)), sdf_wedge(x, y, cx, cy, gap0, gap1));
        return sdf_union(ring, sdf_polygon(x, y, head));
    };
    ui_glyph(c, f, d(1));
    return c;
}

Canvas paint_bg(const AssetFonts&, int w, int h) {
    // Seamless tile: a top-down field of bevelled voxel blocks in slate tones,
    // with broad light and dark drifts whose frequencies divide the tile.
    // The browser draws it at half brightness, hence the light base.
    Canvas c = canvas_create(w, h);
    const int cell = 32;
    int cols = w / cell, rows = h / cell;
    for(int j = 0; j < h; j++)
        for(int i = 0; i < w; i++) {
            int bx = i / cell, by = j / cell, lx = i % cell, ly = j % cell;
            float u = (bx + 0.5f) / cols * 2 * pi, v = (by + 0.5f) / rows * 2 * pi;
            float drift =
                0.5f + 0.25f * std::sin(u + 2 * std::cos(v)) + 0.15f * std::sin(2 * v - u) + 0.1f * std::cos(3 * u + v);
            float n = cell_hash(bx % cols, by % rows, 1);
            float tone = 0.62f + 0.22f * drift + 0.08f * (n - 0.5f);
            Rgba base =
                rgba_mix(rgb_hex(0x8e9cb0), rgb_hex(0x7f9a8e), cell_hash(bx % cols, by % rows, 2) < 0.2f ? 0.6f : 0.0f);
            base = rgba_scale(base, tone / 0.72f);
            // Bevel: light top and left edges, dark bottom and right edges, a seam between blocks.
            float f = 1.0f;
            if(lx == 0 || ly == 0)
                f = 0.78f;
            else if(lx <= 2 || ly <= 2)
                f = 1.10f;
            else if(lx >= cell - 3 || ly >= cell - 3)
                f = 0.90f;
            Rgba col = rgba_scale(base, f);
            float* p = &c.px[(size_t(j) * w + i) * 4];
            p[0] = col.r;
            p[1] = col.g;
            p[2] = col.b;
            p[3] = 1;
        }
    return c;
}

Canvas paint_input(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    float r = h * 0.22f;
    auto frame = [&](float x, float y) { return sdf_rect(x, y, 0.5f, 0.5f, w - 0.5f, h - 0.5f, r); };
    canvas_shape(c, frame, paint_solid(rgb_hex(0x6a7890)));
    canvas_shape(
        c, [&](float x, float y) { return frame(x, y) + 1.5f; },
        paint_linear(rgb_hex(0x10141b), 0, 0, rgb_hex(0x1c222c), 0, float(h)));
    return c;
}

Canvas paint_box_empty(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    Design d(w);
    auto outer = [&](float x, float y) { return sdf_rect(x, y, d(4), d(4), d(28), d(28), d(5)); };
    auto frame = [&](float x, float y) { return sdf_subtract(outer(x, y) + d(1), outer(x, y) + d(3.5f)); };
    canvas_shape(
        c, [&](float x, float y) { return frame(x, y) - d(1); }, paint_solid(rgb_hex(0x000000, 0.35f)));
    canvas_shape(c, frame, white);
    return c;
}

Canvas paint_box_check(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    Design d(w);
    auto tick = [&](float x, float y) {
        return sdf_union(sdf_segment(x, y, d(8), d(16.5f), d(13.5f), d(22), d(2.2f)),
                         sdf_segment(x, y, d(13.5f), d(22), d(24), d(10), d(2.2f)));
    };
    ui_glyph(c, tick, d(1));
    return c;
}

Canvas paint_collapsed(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    Design d(w);
    std::array<Vec2, 3> tri = {{{d(12), d(8)}, {d(22), d(16)}, {d(12), d(24)}}};
    ui_glyph(
        c, [&](float x, float y) { return sdf_polygon(x, y, tri) - d(1.2f); }, d(1));
    return c;
}

Canvas paint_expanded(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    Design d(w);
    std::array<Vec2, 3> tri = {{{d(8), d(12)}, {d(24), d(12)}, {d(16), d(22)}}};
    ui_glyph(
        c, [&](float x, float y) { return sdf_polygon(x, y, tri) - d(1.2f); }, d(1));
    return c;
}

Canvas paint_alert(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    Design d(w, 64);
    std::array<Vec2, 3> tri = {{{d(32), d(8)}, {d(58), d(54)}, {d(6), d(54)}}};
    auto sign = [&](float x, float y) { return sdf_polygon(x, y, tri) - d(3); };
    Mask outline = mask_shape(w, h, [&](float x, float y) { return sign(x, y) - d(2.5f); });
    draw_shadow(c, outline, 0.4f, 1, 0, 1);
    canvas_fill(c, outline, paint_solid(rgb_hex(0x1a1206, 0.9f)));
    canvas_shape(c, sign, paint_linear(rgb_hex(0xffd455), 0, d(8), rgb_hex(0xf29a1a), 0, d(56)));
    Paint ink = paint_solid(rgb_hex(0x24180a));
    canvas_shape(
        c,
        [&](float x, float y) {
            return sdf_union(sdf_segment(x, y, d(32), d(24), d(32), d(38), d(3.4f)),
                             sdf_circle(x, y, d(32), d(47), d(3.6f)));
        },
        ink);
    return c;
}
