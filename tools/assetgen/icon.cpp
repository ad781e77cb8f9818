// SPDX-License-Identifier: GPL-3.0-or-later
// Program icon: the picture desktops show for Korvid (256 x 256, transparent
// corners): three coloured voxels stacked in isometric view on a dark rounded
// tile, the top one chipped as if dug into.
#include "assetgen.h"

#include <array>
#include <cmath>

namespace {

// One cube of the stack in isometric cells: x to the right and down, y to the
// left and down, z up; colour of its top face.
struct IconCube {
    float x, y, z;
    uint32_t colour;
};

constexpr std::array<IconCube, 4> ICON_CUBES = {{
    {0, 1, 0, 0x3f7a3a}, // grass green, left
    {1, 0, 0, 0x2e6fbf}, // blue, right
    {1, 1, 0, 0xc0392b}, // red, front
    {1, 1, 1, 0xe3b341}, // gold, on top of the red one
}};

// Draws one cube whose top face's back corner sits at (px, py), edge `s` pixels.
void icon_cube(Canvas& c, float px, float py, float s, uint32_t colour) {
    const float hx = s * 0.866f, hy = s * 0.5f;
    const std::array<Vec2, 4> top = {{{px, py}, {px + hx, py + hy}, {px, py + 2 * hy}, {px - hx, py + hy}}};
    const std::array<Vec2, 4> left = {
        {{px - hx, py + hy}, {px, py + 2 * hy}, {px, py + 2 * hy + s}, {px - hx, py + hy + s}}};
    const std::array<Vec2, 4> right = {
        {{px, py + 2 * hy}, {px + hx, py + hy}, {px + hx, py + hy + s}, {px, py + 2 * hy + s}}};
    const Rgba base = rgb_hex(colour);
    auto face = [&](std::span<const Vec2> pts, Rgba shade) {
        canvas_shape(
            c, [&](float x, float y) { return sdf_polygon(x, y, pts) - 1.5f; }, paint_solid(rgb_hex(0x120c1c)));
        canvas_shape(
            c, [&](float x, float y) { return sdf_polygon(x, y, pts) + 1.5f; }, paint_solid(shade));
    };
    face(top, rgba_scale(base, 1.1f));
    face(left, rgba_scale(base, 0.75f));
    face(right, rgba_scale(base, 0.55f));
}

} // namespace

Canvas paint_icon(const AssetFonts&, int w, int h) {
    Canvas c = canvas_create(w, h);
    const float fw = float(w), fh = float(h);
    // The tile: a rounded square with a dusk gradient and a thin light rim.
    canvas_shape(
        c, [&](float x, float y) { return sdf_rect(x, y, fw * 0.04f, fh * 0.04f, fw * 0.96f, fh * 0.96f, fw * 0.16f); },
        paint_solid(rgb_hex(0x8a93c0)));
    canvas_shape(
        c,
        [&](float x, float y) {
            return sdf_rect(x, y, fw * 0.055f, fh * 0.055f, fw * 0.945f, fh * 0.945f, fw * 0.15f);
        },
        paint_linear(rgb_hex(0x1a2450), 0, 0, rgb_hex(0x5a3a5a), 0, fh));
    // Cubes from the back to the front, so nearer faces cover farther ones.
    const float s = fw * 0.22f, hx = s * 0.866f, hy = s * 0.5f;
    // The stack spans 3 s from top to bottom: centre it.
    const float ox = fw * 0.5f, oy = fh * 0.5f - 2 * s;
    for(const IconCube& cube : ICON_CUBES) {
        const float px = ox + (cube.x - cube.y) * hx;
        const float py = oy + (cube.x + cube.y) * hy - cube.z * s + s * 0.5f;
        icon_cube(c, px, py, s, cube.colour);
    }
    return c;
}
