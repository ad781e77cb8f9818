// SPDX-License-Identifier: GPL-3.0-or-later
// HUD icons: health, block, grenade, ammunition, medical kit, intel, command
// post, crosshair, damage indicator, player arrow, tracer and the plain white.
// Icons are drawn over the world, so each has a dark rim and a soft shadow.
#include "assetgen.h"

#include <array>
#include <numbers>

namespace {

// Draws each HUD picture from signed distance functions in pixels, negative inside, which become
// coverage masks and are then painted. Most icons take the same path: the parts are joined into
// one silhouette, that silhouette is grown to make a dark rim, and the parts are painted on top,
// with a shadow laid first where there is one. Later fills cover earlier ones, so the paint order
// decides what stays visible. Coordinates are mostly written for a 64 or 32 unit square and scaled
// by the width alone, so the layouts expect a square canvas.
const Rgba rim = rgb_hex(0x0b0d12, 0.85f);

// One icon part: shadow, dark rim of `outline` pixels, then a vertical
// gradient fill from `top` (at y0) to `bottom` (at y1).
template <class F>
void icon_part(Canvas& c, F&& f, Rgba top, Rgba bottom, float y0, float y1, float outline, bool shadow = true) {
    // Subtracting `outline` from the distance moves the edge outwards by that many pixels. The
    // shadow and the rim share this mask, so the shadow follows the rim's edge and not the smaller
    // fill's.
    Mask grown = mask_shape(c.width, c.height, [&](float x, float y) { return f(x, y) - outline; });
    if(shadow)
        draw_shadow(c, grown, 0.45f, 1, 0, 1);
    // The rim is a full silhouette, not a band. The fill below covers its middle and leaves about
    // `outline` pixels showing around the edge.
    canvas_fill(c, grown, paint_solid(rim));
    // Both gradient points have x = 0, so the colour varies with y only and stays at `top` above
    // y0 and at `bottom` below y1.
    canvas_fill(c, mask_shape(c.width, c.height, f), paint_linear(top, 0, y0, bottom, 0, y1));
}

// A soft highlight over the upper part of a shape.
template <class F>
void icon_sheen(Canvas& c, F&& f, float y_split, float opacity) {
    Mask m = mask_shape(c.width, c.height, f);
    // y grows downwards, so y - y_split is negative above the split and this "shape" is the half
    // plane over it. With a split at 30, row 29 (centre 29.5) gets coverage 1 and row 30 (centre
    // 30.5) gets 0.
    Mask top = mask_shape(c.width, c.height, [&](float, float y) { return y - y_split; });
    mask_intersect(m, top);
    canvas_fill(c, m, paint_solid(rgb_hex(0xffffff)), opacity);
}

// Scales drawing coordinates given for a 64-pixel design to the canvas.
struct Design {
    // Pixels per design unit: a 128-pixel canvas with a 64-unit design gives 2, so d(32) is 64.
    float s;
    // `size` is a float, so the division keeps its fraction: 32 / 64 gives 0.5, not 0.
    explicit Design(int w, float size = 64) : s(w / size) {}
    float operator()(float v) const { return v * s; }
};

} // namespace

Canvas paint_health(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    Design d(w);
    auto cross = [&](float x, float y) {
        return sdf_union(sdf_box(x, y, d(32), d(32), d(22), d(8), d(3)),
                         sdf_box(x, y, d(32), d(32), d(8), d(22), d(3)));
    };
    // The gradient runs over the exact height of the upright arm: centre 32 with half height 22
    // reaches from 10 to 54.
    icon_part(c, cross, rgb_hex(0xff6b6b), rgb_hex(0xc81e2a), d(10), d(54), d(2.5f));
    icon_sheen(c, cross, d(30), 0.16f);
    return c;
}

Canvas paint_block(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    Design d(w);
    // The three faces meet at (32, 30) and share their edge corners. Move a shared corner in every
    // face that uses it, and in `hull` if it lies on the silhouette.
    std::array<Vec2, 4> top = {{{d(32), d(6)}, {d(56), d(18)}, {d(32), d(30)}, {d(8), d(18)}}};
    std::array<Vec2, 4> left = {{{d(8), d(18)}, {d(32), d(30)}, {d(32), d(58)}, {d(8), d(46)}}};
    std::array<Vec2, 4> right = {{{d(32), d(30)}, {d(56), d(18)}, {d(56), d(46)}, {d(32), d(58)}}};
    std::array<Vec2, 6> hull = {
        {{d(32), d(6)}, {d(56), d(18)}, {d(56), d(46)}, {d(32), d(58)}, {d(8), d(46)}, {d(8), d(18)}}};
    // The rim is grown from the whole silhouette rather than from each face, so no thick rim lies
    // between the faces.
    Mask outline = mask_shape(w, h, [&](float x, float y) { return sdf_polygon(x, y, hull) - d(2.5f); });
    draw_shadow(c, outline, 0.45f, 1, 0, 1);
    canvas_fill(c, outline, paint_solid(rim));
    // Adding 0.5 pulls each face in by half a pixel. A pixel centred on a shared edge then gets no
    // coverage from either face, and the dark rim below shows as a thin seam, which the light edge
    // lines partly cover.
    canvas_shape(
        c, [&](float x, float y) { return sdf_polygon(x, y, top) + 0.5f; },
        paint_linear(rgb_hex(0xffffff), 0, d(6), rgb_hex(0xe2e5ea), 0, d(30)));
    canvas_shape(
        c, [&](float x, float y) { return sdf_polygon(x, y, left) + 0.5f; },
        paint_linear(rgb_hex(0xc4c9d1), 0, d(18), rgb_hex(0xa9afb9), 0, d(58)));
    canvas_shape(
        c, [&](float x, float y) { return sdf_polygon(x, y, right) + 0.5f; },
        paint_linear(rgb_hex(0x939aa6), 0, d(18), rgb_hex(0x7b828e), 0, d(58)));
    // Light edges where the faces meet.
    Paint edge = paint_solid(rgb_hex(0xffffff));
    // The line runs from 31 to 56, inside the edge's 30 to 58, so its ends stay off the rim.
    canvas_shape(
        c, [&](float x, float y) { return sdf_segment(x, y, d(32), d(31), d(32), d(56), d(0.6f)); }, edge, 0.5f);
    canvas_shape(
        c, [&](float x, float y) { return sdf_segment(x, y, d(10), d(18.5f), d(32), d(29.5f), d(0.6f)); }, edge, 0.6f);
    canvas_shape(
        c, [&](float x, float y) { return sdf_segment(x, y, d(32), d(29.5f), d(54), d(18.5f), d(0.6f)); }, edge, 0.6f);
    return c;
}

Canvas paint_grenade(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    Design d(w);
    auto body = [&](float x, float y) { return sdf_box(x, y, d(30), d(40), d(16), d(18), d(13)); };
    // The cap reaches down to 23 while the body starts at 22, so the two overlap and the
    // silhouette has no gap.
    auto cap = [&](float x, float y) { return sdf_rect(x, y, d(22), d(13), d(38), d(23), d(2)); };
    std::array<Vec2, 5> lever = {{{d(36), d(12)}, {d(47), d(15)}, {d(49), d(40)}, {d(45), d(42)}, {d(42), d(20)}}};
    // Growing the polygon by half a unit thickens the lever a little. The same function feeds both
    // the silhouette and the fill, so the rim keeps an even width.
    auto lever_f = [&](float x, float y) { return sdf_polygon(x, y, lever) - d(0.5f); };
    auto ring = [&](float x, float y) { return sdf_ring(x, y, d(17), d(14), d(6), d(2.5f)); };
    auto all = [&](float x, float y) {
        return sdf_union(sdf_union(body(x, y), cap(x, y)), sdf_union(lever_f(x, y), ring(x, y)));
    };
    Mask outline = mask_shape(w, h, [&](float x, float y) { return all(x, y) - d(2.5f); });
    draw_shadow(c, outline, 0.45f, 1, 0, 1);
    canvas_fill(c, outline, paint_solid(rim));
    // The light centre (24, 32) lies up and left of the body's centre (30, 40), which makes the
    // body look round. Beyond 26 units the colour stays at the dark end.
    canvas_shape(c, body, paint_radial(rgb_hex(0x8fb552), d(24), d(32), rgb_hex(0x3c5721), d(26)));
    // Grooves of the segmented body.
    Mask grooves = mask_shape(w, h, [&](float x, float y) {
        // The minimum of distances is a union: two horizontal grooves at 34 and 46 here, joined
        // below by a vertical one at 30, each 1.8 units wide.
        float a = std::min(std::fabs(y - d(34)), std::fabs(y - d(46))) - d(0.9f);
        float b = std::fabs(x - d(30)) - d(0.9f);
        return std::min(a, b);
    });
    // The groove lines run across the whole canvas, so they are clipped to the body. Adding 1.5
    // units shrinks the body first, which ends the grooves short of its edge.
    mask_intersect(grooves, mask_shape(w, h, [&](float x, float y) { return body(x, y) + d(1.5f); }));
    canvas_fill(c, grooves, paint_solid(rgb_hex(0x22320f)), 0.8f);
    // One gradient in canvas coordinates serves both the cap and the lever, so they match in shade
    // at equal heights. It spans the lever's height, 12 to 42.
    Paint metal = paint_linear(rgb_hex(0xe1e4e8), 0, d(12), rgb_hex(0x8a9099), 0, d(42));
    canvas_shape(c, cap, metal);
    canvas_shape(c, lever_f, metal);
    canvas_shape(c, ring, paint_solid(rgb_hex(0xd3d6db)));
    return c;
}

// An upright cartridge: case from `base` up to `shoulder`, bullet tip above.
static void cartridge(Canvas& c, const Design& d, float cx, float hw, float shoulder, float base, float tip_radius,
                      bool round_nose) {
    // Both tips run one pixel below `shoulder`, into the case, so that no seam opens between them.
    // The round nose is a circle on a short rectangle and ignores `tip_radius`.
    auto tip = [&](float x, float y) {
        if(round_nose)
            return sdf_union(sdf_circle(x, y, cx, shoulder - hw * 0.4f, hw),
                             sdf_rect(x, y, cx - hw, shoulder - hw * 0.4f, cx + hw, shoulder + 1));
        // The pointed tip is the overlap of two circles set `off` to each side, which is exactly
        // `hw` wide on each side at the shoulder. With radius 13 and hw 4.5, off is 8.5 and the
        // point rises sqrt(169 - 72.25), about 9.8 units. `tip_radius` must be at least `hw`, or
        // the tip becomes narrower than the case.
        float off = tip_radius - hw;
        float lens = sdf_intersect(sdf_circle(x, y, cx + off, shoulder, tip_radius),
                                   sdf_circle(x, y, cx - off, shoulder, tip_radius));
        // Cuts away the lower half of the lens, which would otherwise reach down behind the case.
        return sdf_intersect(lens, y - shoulder - 1);
    };
    auto shell = [&](float x, float y) {
        return sdf_union(sdf_rect(x, y, cx - hw, shoulder, cx + hw, base - d(3)),
                         sdf_rect(x, y, cx - hw - d(0.8f), base - d(4), cx + hw + d(0.8f), base, d(0.8f)));
    };
    auto all = [&](float x, float y) { return sdf_union(tip(x, y), shell(x, y)); };
    Mask outline = mask_shape(c.width, c.height, [&](float x, float y) { return all(x, y) - d(2.2f); });
    draw_shadow(c, outline, 0.4f, 1, 0, 1);
    canvas_fill(c, outline, paint_solid(rim));
    // The gradient runs across the cartridge, light on the left and dark on the right, so that it
    // looks like a cylinder. The case is painted next and covers the tip's overlap.
    canvas_shape(c, tip, paint_linear(rgb_hex(0xf0a070), cx - hw, 0, rgb_hex(0x8f4526), cx + hw, 0));
    canvas_shape(c, shell, paint_linear(rgb_hex(0xffe08a), cx - hw, 0, rgb_hex(0xa67a22), cx + hw, 0));
    // Groove above the rim.
    canvas_shape(
        c, [&](float x, float y) { return sdf_rect(x, y, cx - hw, base - d(5), cx + hw, base - d(4)); },
        paint_solid(rgb_hex(0x6b4c12)), 0.8f);
}

Canvas paint_semiammo(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    Design d(w);
    // With its base flange and rim each cartridge takes 2 * (4.5 + 0.8 + 2.2) = 15 units, so a
    // spacing of 16 keeps the rims apart.
    for(float cx : {16.0f, 32.0f, 48.0f})
        cartridge(c, d, d(cx), d(4.5f), d(24), d(58), d(13), false);
    return c;
}

// At a spacing of 12 the outlines, 14.4 units wide, overlap. The cartridges are drawn from left to
// right, so each one's shadow and rim fall on its left neighbour.
Canvas paint_smgammo(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    Design d(w);
    // Short pistol rounds, staggered in two rows like a magazine's top.
    for(float cx : {13.0f, 25.0f, 37.0f, 49.0f})
        cartridge(c, d, d(cx), d(4.2f), d(30), d(58), 0, true);
    return c;
}

Canvas paint_shotgunammo(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    Design d(w);
    // Here `cx` stays in design units and is multiplied by d.s at each use, while `hw` is already
    // in pixels.
    for(float cx : {21.0f, 43.0f}) {
        float hw = d(8);
        auto hull = [&](float x, float y) { return sdf_rect(x, y, cx * d.s - hw, d(8), cx * d.s + hw, d(44), d(2)); };
        auto head = [&](float x, float y) {
            return sdf_rect(x, y, cx * d.s - hw - d(1), d(42), cx * d.s + hw + d(1), d(58), d(1.5f));
        };
        auto all = [&](float x, float y) { return sdf_union(hull(x, y), head(x, y)); };
        Mask outline = mask_shape(w, h, [&](float x, float y) { return all(x, y) - d(2.2f); });
        draw_shadow(c, outline, 0.4f, 1, 0, 1);
        canvas_fill(c, outline, paint_solid(rim));
        canvas_shape(c, hull, paint_linear(rgb_hex(0xf0504a), cx * d.s - hw, 0, rgb_hex(0x8e1616), cx * d.s + hw, 0));
        // Ribs of the plastic hull and the crimp at its top.
        Mask ribs = mask_shape(w, h, [&](float x, float) {
            // Gives the position within a repeating 4-unit stripe, counted from the hull's left
            // edge. std::fmod keeps the sign of its first argument, so 100 whole periods are added
            // to keep pixels left of the hull positive without shifting the pattern.
            float u = std::fmod(x - (cx * d.s - hw) + 100 * d(4), d(4));
            return std::fabs(u - d(2)) - d(0.5f);
        });
        // The ribs are endless vertical lines, so they are limited to the hull between the crimp
        // and the brass head.
        mask_intersect(ribs, mask_shape(w, h, [&](float x, float y) {
                           return sdf_rect(x, y, cx * d.s - hw, d(14), cx * d.s + hw, d(42));
                       }));
        canvas_fill(c, ribs, paint_solid(rgb_hex(0x5e0c0c)), 0.35f);
        canvas_shape(
            c,
            [&](float x, float y) {
                return sdf_rect(x, y, cx * d.s - hw + d(1.5f), d(9), cx * d.s + hw - d(1.5f), d(12), d(1));
            },
            paint_solid(rgb_hex(0x6e1010)), 0.8f);
        // The head starts at 42 and the hull ends at 44, so the head has to be painted after the
        // hull to cover the overlap.
        canvas_shape(c, head, paint_linear(rgb_hex(0xffe08a), cx * d.s - hw, 0, rgb_hex(0xa67a22), cx * d.s + hw, 0));
        canvas_shape(
            c,
            [&](float x, float y) { return sdf_rect(x, y, cx * d.s - hw - d(1), d(53), cx * d.s + hw + d(1), d(54)); },
            paint_solid(rgb_hex(0x6b4c12)), 0.7f);
    }
    return c;
}

Canvas paint_white(const AssetFonts&, int w, int h) {
    return canvas_create(w, h, rgb_hex(0xffffff));
}

Canvas paint_target(const AssetFonts&, int w, int h) {
    // Built on a 2-pixel grid so that it stays whole when drawn at half size
    // with nearest filtering.
    Canvas c = canvas_create(w, h);
    Design d(w, 32);
    std::array<std::array<float, 4>, 5> bars = {{
        {15, 4, 17, 12},
        {15, 20, 17, 28},
        {4, 15, 12, 17},
        {20, 15, 28, 17},
        {15, 15, 17, 17},
    }};
    // `grow` is in pixels and enlarges the rectangles themselves, which keeps the border's corners
    // square.
    auto all = [&](float x, float y, float grow) {
        float v = 1e9f;
        for(auto& b : bars)
            v = std::min(v, sdf_rect(x, y, d(b[0]) - grow, d(b[1]) - grow, d(b[2]) + grow, d(b[3]) + grow));
        return v;
    };
    // The gaps between the arms and the centre square are 3 units wide, so a border of 2 units
    // from both sides closes them into one dark backing.
    canvas_shape(
        c, [&](float x, float y) { return all(x, y, d(2)); }, paint_solid(rgb_hex(0x000000, 0.7f)));
    canvas_shape(
        c, [&](float x, float y) { return all(x, y, 0); }, paint_solid(rgb_hex(0xffffff)));
    return c;
}

Canvas paint_indicator(const AssetFonts&, int w, int h) {
    // A red arc at the top edge; the HUD turns the picture towards the damage.
    Canvas c = canvas_create(w, h);
    float cx = w / 2.0f, cy = h / 2.0f, r = w * 0.40f;
    // Angles in radians. Up is -pi/2 because y grows downwards, and the arc reaches 0.62, about 35
    // degrees, to each side.
    float up = -std::numbers::pi_v<float> / 2, half = 0.62f;
    auto arc = [&](float x, float y) {
        return sdf_intersect(sdf_ring(x, y, cx, cy, r, w * 0.07f), sdf_wedge(x, y, cx, cy, up - half, up + half));
    };
    // The tip lies 0.485 of the width from the centre, so on a square canvas only 0.015 of the
    // width is left above it. A larger `r` would soon cut it off.
    std::array<Vec2, 3> pointer = {
        {{cx, cy - r - w * 0.085f}, {cx - w * 0.05f, cy - r - w * 0.03f}, {cx + w * 0.05f, cy - r - w * 0.03f}}};
    auto all = [&](float x, float y) { return sdf_union(arc(x, y), sdf_polygon(x, y, pointer)); };
    Mask m = mask_shape(w, h, all);
    // Fade towards the arc's ends.
    for(int j = 0; j < h; j++)
        for(int i = 0; i < w; i++) {
            // Angle away from straight up. The jump in std::atan2 lies at the left, well outside
            // the arc, so it needs no wrapping here.
            float a = std::atan2(j + 0.5f - cy, i + 0.5f - cx) - up;
            float t = std::clamp(1 - std::fabs(a) / half, 0.0f, 1.0f);
            // Coverage is 0.15 at the arc's ends and reaches full strength once t passes 0.85 /
            // 1.6, about 0.53, so roughly the middle half is not dimmed. Multiplying leaves pixels
            // outside the shape at zero.
            m.a[size_t(j) * w + i] *= std::min(1.0f, 0.15f + 1.6f * t);
        }
    // The glow is blurred from the faded mask, so it weakens towards the ends too. It goes under
    // the sharp arc, and its radius is in pixels and does not scale with the canvas.
    canvas_fill(c, mask_blur(m, 6), paint_solid(rgb_hex(0xff2020)), 0.8f);
    // The gradient is centred on the arc's own centre and ends at half the width, so at `r` the
    // colour is already 80 percent of the way to the darker red.
    canvas_fill(c, m, paint_radial(rgb_hex(0xff7060), cx, cy, rgb_hex(0xd01010), r + w * 0.1f));
    return c;
}

Canvas paint_player(const AssetFonts&, int w, int h) {
    // White so that the map tints it with the team colour; points up.
    Canvas c = canvas_create(w, h);
    Design d(w, 32);
    // The third point, (16, 21), lies above the two tail corners at 27 and makes the notch in the
    // arrow's tail.
    std::array<Vec2, 4> arrow = {{{d(16), d(3)}, {d(27), d(27)}, {d(16), d(21)}, {d(5), d(27)}}};
    auto f = [&](float x, float y) { return sdf_polygon(x, y, arrow) - d(0.5f); };
    icon_part(c, f, rgb_hex(0xffffff), rgb_hex(0xdcdcdc), d(3), d(27), d(1.6f), false);
    return c;
}

Canvas paint_medical(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    Design d(w);
    // The opening is cut down to the handle's lower edge, which leaves two legs. They end at 22,
    // behind the box that starts at 18, so the box must be painted after the handle.
    auto handle = [&](float x, float y) {
        return sdf_subtract(sdf_rect(x, y, d(22), d(8), d(42), d(22), d(5)),
                            sdf_rect(x, y, d(26), d(12), d(38), d(22), d(2)));
    };
    auto box = [&](float x, float y) { return sdf_rect(x, y, d(7), d(18), d(57), d(56), d(6)); };
    auto all = [&](float x, float y) { return sdf_union(handle(x, y), box(x, y)); };
    Mask outline = mask_shape(w, h, [&](float x, float y) { return all(x, y) - d(2.5f); });
    draw_shadow(c, outline, 0.45f, 1, 0, 1);
    canvas_fill(c, outline, paint_solid(rim));
    canvas_shape(c, handle, paint_solid(rgb_hex(0x9aa1ab)));
    canvas_shape(c, box, paint_linear(rgb_hex(0xffffff), 0, d(18), rgb_hex(0xd5d9df), 0, d(56)));
    // Centred on the box, whose middle is (18 + 56) / 2 = 37. The arms reach 12 units up and down,
    // which gives the gradient's range of 25 to 49.
    auto cross = [&](float x, float y) {
        return sdf_union(sdf_box(x, y, d(32), d(37), d(12), d(4.5f), d(1.5f)),
                         sdf_box(x, y, d(32), d(37), d(4.5f), d(12), d(1.5f)));
    };
    canvas_shape(c, cross, paint_linear(rgb_hex(0xff5a5a), 0, d(25), rgb_hex(0xc81e2a), 0, d(49)));
    return c;
}

Canvas paint_intel(const AssetFonts&, int w, int h) {
    // A briefcase, light so that a team tint shows.
    Canvas c = canvas_create(w, h);
    Design d(w, 32);
    auto handle = [&](float x, float y) {
        return sdf_subtract(sdf_rect(x, y, d(11), d(5), d(21), d(12), d(2.5f)),
                            sdf_rect(x, y, d(13), d(7.5f), d(19), d(12)));
    };
    auto body = [&](float x, float y) { return sdf_rect(x, y, d(4), d(10), d(28), d(27), d(3)); };
    auto all = [&](float x, float y) { return sdf_union(handle(x, y), body(x, y)); };
    Mask outline = mask_shape(w, h, [&](float x, float y) { return all(x, y) - d(1.6f); });
    canvas_fill(c, outline, paint_solid(rim));
    // Handle and body are filled as one shape, so a single gradient runs through both without a
    // seam.
    canvas_shape(c, all, paint_linear(rgb_hex(0xffffff), 0, d(5), rgb_hex(0xd0d0d0), 0, d(27)));
    // The lid's seam crosses the full body. The clasp is painted after it and spans 14.5 to 19, so
    // it sits over the seam.
    canvas_shape(
        c, [&](float x, float y) { return sdf_rect(x, y, d(4), d(16), d(28), d(17.2f)); }, paint_solid(rim), 0.6f);
    canvas_shape(
        c, [&](float x, float y) { return sdf_rect(x, y, d(14), d(14.5f), d(18), d(19), d(1)); }, paint_solid(rim));
    return c;
}

Canvas paint_command(const AssetFonts&, int w, int h) {
    // A command tent with a pennant, light so that a team tint shows.
    Canvas c = canvas_create(w, h);
    Design d(w, 32);
    std::array<Vec2, 3> tent = {{{d(16), d(9)}, {d(29), d(28)}, {d(3), d(28)}}};
    std::array<Vec2, 3> door = {{{d(16), d(16)}, {d(21), d(28)}, {d(11), d(28)}}};
    std::array<Vec2, 3> pennant = {{{d(16.5f), d(2)}, {d(25), d(4.5f)}, {d(16.5f), d(7)}}};
    auto tent_f = [&](float x, float y) { return sdf_polygon(x, y, tent) - d(0.4f); };
    // The pole ends at 10, just below the tent's peak at 9, so the two join.
    auto pole = [&](float x, float y) { return sdf_rect(x, y, d(15.2f), d(2), d(16.8f), d(10)); };
    auto pen_f = [&](float x, float y) { return sdf_polygon(x, y, pennant); };
    auto all = [&](float x, float y) { return sdf_union(sdf_union(tent_f(x, y), pole(x, y)), pen_f(x, y)); };
    Mask outline = mask_shape(w, h, [&](float x, float y) { return all(x, y) - d(1.6f); });
    canvas_fill(c, outline, paint_solid(rim));
    canvas_shape(c, all, paint_linear(rgb_hex(0xffffff), 0, d(2), rgb_hex(0xd0d0d0), 0, d(28)));
    // The rim colour's alpha of 0.85 at opacity 0.75 gives about 0.64, so the light tent still
    // shows through the door.
    canvas_shape(
        c, [&](float x, float y) { return sdf_polygon(x, y, door); }, paint_solid(rim), 0.75f);
    return c;
}

Canvas paint_tracer(const AssetFonts&, int w, int h) {
    // A glowing streak along the picture's vertical axis, brightest at the head (top).
    Canvas c = canvas_create(w, h);
    Design d(w, 32);
    auto streak = [&](float x, float y) { return sdf_segment(x, y, d(16), d(4), d(16), d(28), d(1.6f)); };
    // Alpha falls from 1 at 4 to 0 at 29 and is about half at 16.5. The streak's round end reaches
    // 29.6, past the point where the paint is fully clear, so the tail fades out with no visible
    // edge.
    Paint fade = paint_linear(rgb_hex(0xfff4c0), 0, d(4), rgb_hex(0xff9020, 0.0f), 0, d(29));
    Mask m = mask_shape(w, h, streak);
    // The blurred copy makes the glow and uses the same fading paint, so it vanishes along with
    // the streak. The sharp core goes on top.
    canvas_fill(c, mask_blur(m, 2), fade, 0.9f);
    canvas_fill(c, m, fade);
    return c;
}
