// SPDX-License-Identifier: GPL-3.0-or-later
// Splash: the title picture shown while a map loads and above the controls
// help: a dusk sky over blocky voxel hills with the name of the game.
#include "assetgen.h"

#include <numbers>
#include <vector>

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// Height (pixels from the top) of a hill line at column x, stepped to blocks of `block` pixels.
float hill_top(float x, float block, float base, float amp, float phase) {
    float bx = std::floor(x / block) * block + block / 2;
    float t = bx / 1024.0f * 2 * pi;
    float v = std::sin(t * 1.3f + phase) * 0.55f + std::sin(t * 3.1f + phase * 2.1f) * 0.3f +
              std::sin(t * 7.3f + phase * 0.7f) * 0.15f;
    return std::floor((base - amp * v) / block) * block;
}

// One layer of hills: solid below the stepped line, with a lighter grass
// band on each block's top and faint block seams.
void hill_layer(Canvas& c, float block, float base, float amp, float phase, Rgba top, Rgba body, Rgba grass) {
    std::vector<float> tops(size_t(c.width));
    for(int i = 0; i < c.width; i++)
        tops[i] = hill_top(i + 0.5f, block, base, amp, phase);
    for(int j = 0; j < c.height; j++)
        for(int i = 0; i < c.width; i++) {
            float y = j + 0.5f, x = i + 0.5f;
            float ht = tops[i];
            if(y < ht)
                continue;
            float depth = (y - ht) / block;
            Rgba col = rgba_mix(top, body, std::min(1.0f, depth / 4));
            if(y - ht < block * 0.22f)
                col = grass;
            float lx = std::fmod(x, block), ly = std::fmod(y - ht, block);
            if(lx < 1 || ly < 1)
                col = rgba_scale(col, 0.82f);
            float* p = &c.px[(size_t(j) * c.width + i) * 4];
            for(int k = 0; k < 3; k++)
                p[k] = (&col.r)[k];
            p[3] = 1;
        }
}

} // namespace

Canvas paint_splash(const AssetFonts& fonts, int w, int h) {
    Canvas c = canvas_create(w, h, rgb_hex(0x000000));
    float s = w / 1024.0f;
    // Sky: deep blue at the top to a warm horizon.
    Mask all = mask_create(w, h);
    std::fill(all.a.begin(), all.a.end(), 1.0f);
    canvas_fill(c, all, paint_linear(rgb_hex(0x0e1a3c), 0, 0, rgb_hex(0xf2995a), 0, h * 0.78f));
    canvas_fill(c, all, paint_radial(rgb_hex(0xffd08a, 0.75f), w * 0.68f, h * 0.66f, rgb_hex(0xffb070, 0.0f), 420 * s));
    canvas_shape(
        c, [&](float x, float y) { return sdf_circle(x, y, w * 0.68f, h * 0.62f, 70 * s); },
        paint_linear(rgb_hex(0xfff2c8), 0, h * 0.62f - 70 * s, rgb_hex(0xffb35c), 0, h * 0.62f + 70 * s));
    // A few stars in the upper sky, placed by a fixed scatter.
    Mask stars = mask_create(w, h);
    for(int k = 0; k < 40; k++) {
        float sx = std::fmod(k * 211.37f, 1.0f * w), sy = std::fmod(k * 97.13f, h * 0.35f);
        float r = (k % 3 == 0 ? 1.6f : 1.0f) * s;
        mask_add_box(
            stars, [&](float x, float y) { return sdf_circle(x, y, sx, sy, r); }, int(sx - 4 * s), int(sy - 4 * s),
            int(sx + 4 * s) + 1, int(sy + 4 * s) + 1, 0.35f + 0.5f * (1 - sy / (h * 0.35f)));
    }
    canvas_fill(c, stars, paint_solid(rgb_hex(0xffffff)));
    // Hills from far (hazy, small blocks) to near (dark, large blocks).
    hill_layer(c, 12 * s, h * 0.66f, 60 * s, 0.4f, rgb_hex(0xb4788a), rgb_hex(0x9a6a86), rgb_hex(0xc88c8c));
    hill_layer(c, 20 * s, h * 0.76f, 70 * s, 2.1f, rgb_hex(0x5e4a6a), rgb_hex(0x3e3452), rgb_hex(0x6f7a55));
    hill_layer(c, 32 * s, h * 0.90f, 80 * s, 4.2f, rgb_hex(0x2a2436), rgb_hex(0x16131e), rgb_hex(0x3f5a2c));
    // The name, with an outline and a soft shadow.
    const Font& font = assetgen_font(fonts);
    Mask title = mask_create(w, h);
    text_add_centred(title, font, "KORVID", 230 * s, w / 2.0f, h * 0.34f, 10 * s);
    Mask rim = mask_grow(title, int(9 * s));
    draw_shadow(c, rim, 0.6f, int(10 * s), 0, int(10 * s));
    canvas_fill(c, rim, paint_solid(rgb_hex(0x120c1c)));
    canvas_fill(c, title, paint_linear(rgb_hex(0xffffff), 0, h * 0.22f, rgb_hex(0xffc76a), 0, h * 0.46f));
    Mask tag = mask_create(w, h);
    text_add_centred(tag, font, "BUILD   DIG   FIGHT", 34 * s, w / 2.0f, h * 0.52f, 6 * s);
    draw_shadow(c, mask_grow(tag, int(3 * s)), 0.7f, int(3 * s), 0, int(2 * s));
    canvas_fill(c, tag, paint_solid(rgb_hex(0xfff0d8)));
    return c;
}
