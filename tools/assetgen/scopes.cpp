// SPDX-License-Identifier: GPL-3.0-or-later
// Scopes: the gun sights drawn over the screen centre while aiming (rifle
// scope, SMG holographic sight, shotgun ghost ring). Opaque housing around a
// clear lens, so the world shows through the middle only.
#include "assetgen.h"

namespace {

// Fills everything outside the lens shape with the housing, darkening
// towards the lens edge over `vignette` pixels.
template <class F>
void scope_housing(Canvas& c, F&& lens, float vignette) {
    Mask housing = mask_create(c.width, c.height);
    for(int j = 0; j < c.height; j++)
        for(int i = 0; i < c.width; i++) {
            float d = lens(i + 0.5f, j + 0.5f);
            // d > 0 outside the lens: opaque; inside, a shadow falls off over `vignette`.
            float a = d >= 0 ? 1.0f : std::clamp(1.0f + d / vignette, 0.0f, 1.0f);
            a = a * a * (3 - 2 * a);
            if(d > -0.5f)
                a = std::max(a, sdf_coverage(-d));
            housing.a[size_t(j) * c.width + i] = a;
        }
    canvas_fill(c, housing, paint_solid(rgb_hex(0x050607)));
    // A thin bright rim where the lens meets the housing, as on real glass.
    canvas_shape(
        c, [&](float x, float y) { return std::fabs(lens(x, y) + 2.5f) - 1.0f; }, paint_solid(rgb_hex(0x6a7a8c)),
        0.35f);
}

} // namespace

Canvas paint_scope_semi(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    float cx = w / 2.0f, cy = h / 2.0f, r = w * 0.47f, s = w / 512.0f;
    auto lens = [&](float x, float y) { return sdf_circle(x, y, cx, cy, r); };
    canvas_shape(c, lens, paint_radial(rgb_hex(0x8fb4d8, 0.0f), cx, cy, rgb_hex(0x30465e, 0.25f), r));
    Paint ink = paint_solid(rgb_hex(0x080808));
    // Duplex reticle: fine lines in the middle, heavy posts towards the rim.
    canvas_shape(
        c,
        [&](float x, float y) {
            float fine = std::min(std::fabs(x - cx), std::fabs(y - cy)) - 0.75f * s;
            float post_h = sdf_intersect(std::fabs(y - cy) - 3.5f * s, r * 0.45f - std::fabs(x - cx));
            float post_v = sdf_intersect(std::fabs(x - cx) - 3.5f * s, r * 0.45f - std::fabs(y - cy));
            return sdf_union(fine, sdf_union(post_h, post_v));
        },
        ink);
    // Range dots along both lines.
    for(int k = -4; k <= 4; k++) {
        if(k == 0)
            continue;
        float off = k * 24 * s;
        canvas_shape(
            c,
            [&](float x, float y) {
                return sdf_union(sdf_circle(x, y, cx + off, cy, 2.6f * s), sdf_circle(x, y, cx, cy + off, 2.6f * s));
            },
            ink);
    }
    scope_housing(c, lens, 60 * s);
    return c;
}

Canvas paint_scope_smg(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    float cx = w / 2.0f, cy = h / 2.0f, s = w / 512.0f;
    auto lens = [&](float x, float y) { return sdf_box(x, y, cx, cy, 225 * s, 175 * s, 48 * s); };
    canvas_shape(c, lens, paint_radial(rgb_hex(0x9fd0c0, 0.06f), cx, cy, rgb_hex(0x2c5a50, 0.28f), 280 * s));
    // Holographic reticle: a ring with four ticks and a centre dot, glowing red.
    Mask ret = mask_shape(w, h, [&](float x, float y) {
        float ring = sdf_ring(x, y, cx, cy, 52 * s, 3.2f * s);
        float dot = sdf_circle(x, y, cx, cy, 4 * s);
        float ticks =
            std::min(sdf_intersect(std::fabs(x - cx) - 1.6f * s, std::fabs(std::fabs(y - cy) - 62 * s) - 8 * s),
                     sdf_intersect(std::fabs(y - cy) - 1.6f * s, std::fabs(std::fabs(x - cx) - 62 * s) - 8 * s));
        return std::min(std::min(ring, dot), ticks);
    });
    canvas_fill(c, mask_blur(ret, int(4 * s)), paint_solid(rgb_hex(0xff2a1a)), 0.7f);
    canvas_fill(c, ret, paint_solid(rgb_hex(0xff5040)));
    scope_housing(c, lens, 50 * s);
    return c;
}

Canvas paint_scope_shotgun(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    float cx = w / 2.0f, cy = h / 2.0f, s = w / 512.0f, r = w * 0.47f;
    auto lens = [&](float x, float y) { return sdf_circle(x, y, cx, cy, r); };
    // Ghost ring (rear sight) around a front post with a bright bead.
    Paint steel = paint_linear(rgb_hex(0x2a2e33), 0, cy - 120 * s, rgb_hex(0x0c0d0f), 0, cy + 120 * s);
    auto ring = [&](float x, float y) { return sdf_ring(x, y, cx, cy, 96 * s, 26 * s); };
    auto post = [&](float x, float y) {
        float blade = sdf_rect(x, y, cx - 7 * s, cy + 4 * s, cx + 7 * s, cy + r, 2 * s);
        float base = sdf_rect(x, y, cx - 40 * s, cy + 70 * s, cx + 40 * s, cy + r, 10 * s);
        return sdf_union(blade, base);
    };
    Mask parts = mask_shape(w, h, [&](float x, float y) { return sdf_union(ring(x, y), post(x, y)); });
    draw_shadow(c, parts, 0.5f, int(6 * s), 0, int(4 * s));
    canvas_fill(c, parts, steel);
    canvas_shape(
        c, [&](float x, float y) { return std::fabs(sdf_circle(x, y, cx, cy, 84 * s)) - 1.2f * s; },
        paint_solid(rgb_hex(0x5b6470)), 0.8f);
    Mask bead = mask_shape(w, h, [&](float x, float y) { return sdf_circle(x, y, cx, cy + 4 * s, 6 * s); });
    canvas_fill(c, mask_blur(bead, int(3 * s)), paint_solid(rgb_hex(0x40ff60)), 0.8f);
    canvas_fill(c, bead, paint_solid(rgb_hex(0xb8ffb0)));
    scope_housing(c, lens, 70 * s);
    return c;
}
