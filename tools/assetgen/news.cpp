// SPDX-License-Identifier: GPL-3.0-or-later
// News tile picture: the square the list service sends with its one news
// tile, a stack of coloured voxels on a dusk sky with the word "PLAY".
#include "assetgen.h"

#include <array>

namespace {

// One block of the stack: column, row from the bottom, colour.
struct NewsBlock {
    int col;
    int row;
    uint32_t colour;
};

constexpr std::array<NewsBlock, 9> NEWS_BLOCKS = {{
    {0, 0, 0x3f7a3a},
    {1, 0, 0x3f7a3a},
    {2, 0, 0x6a4a30},
    {3, 0, 0x3f7a3a},
    {1, 1, 0xc0392b},
    {2, 1, 0x2e6fbf},
    {3, 1, 0xe3b341},
    {2, 2, 0x8e44ad},
    {3, 2, 0xd35400},
}};

} // namespace

Canvas paint_news(const AssetFonts& fonts, int w, int h) {
    Canvas c = canvas_create(w, h, rgb_hex(0x000000));
    Mask all = mask_create(w, h);
    std::fill(all.a.begin(), all.a.end(), 1.0f);
    canvas_fill(c, all, paint_linear(rgb_hex(0x1a2450), 0, 0, rgb_hex(0xe8915a), 0, float(h)));
    float cell = w / 6.0f;
    float left = w / 6.0f, ground = h * 0.92f;
    for(const NewsBlock& b : NEWS_BLOCKS) {
        float x0 = left + b.col * cell, y1 = ground - b.row * cell;
        canvas_shape(
            c, [&](float x, float y) { return sdf_rect(x, y, x0, y1 - cell, x0 + cell, y1); },
            paint_solid(rgb_hex(0x120c1c)));
        canvas_shape(
            c,
            [&](float x, float y) { return sdf_rect(x, y, x0 + 1.5f, y1 - cell + 1.5f, x0 + cell - 1.5f, y1 - 1.5f); },
            paint_linear(rgb_hex(b.colour), 0, y1 - cell, rgba_scale(rgb_hex(b.colour), 0.7f), 0, y1));
    }
    Mask word = mask_create(w, h);
    text_add_centred(word, assetgen_font(fonts), "PLAY", h * 0.3f, w / 2.0f, h * 0.2f, 2);
    draw_shadow(c, mask_grow(word, 2), 0.7f, 2, 0, 2);
    canvas_fill(c, word, paint_solid(rgb_hex(0xfff0d8)));
    return c;
}
