// SPDX-License-Identifier: GPL-3.0-or-later
// Lettering: glyph layout with kerning and anti-aliased glyph coverage.
#include "lettering.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Loads a font file and turns text into coverage added to a float mask. One pen walk serves both
// measuring and drawing, so the two agree on advances, kerning and tracking; centring measures
// first, then draws. The parsed stb_truetype info points into the font's own byte buffer, so that
// buffer must stay alive and unmoved: moving a Font keeps the pointer good, while a copy would
// still refer to the source's bytes.
Font font_open(const std::string& path) {
    Font f;
    FILE* file = std::fopen(path.c_str(), "rb");
    if(!file)
        return f;
    std::fseek(file, 0, SEEK_END);
    long len = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    if(len > 0) {
        f.bytes.resize(size_t(len));
        if(std::fread(f.bytes.data(), 1, f.bytes.size(), file) != f.bytes.size())
            f.bytes.clear();
    }
    std::fclose(file);
    if(f.bytes.empty())
        return f;
    int offset = stbtt_GetFontOffsetForIndex(f.bytes.data(), 0);
    f.ok = offset >= 0 && stbtt_InitFont(&f.info, f.bytes.data(), offset) != 0;
    return f;
}

// Walks the glyphs of a text: calls fn(codepoint, pen x) for each.
template <class Fn>
static float text_walk(const Font& f, const std::string& text, float scale, float tracking, Fn&& fn) {
    float pen = 0;
    for(size_t i = 0; i < text.size(); i++) {
        // Each byte is one codepoint, so multi-byte UTF-8 is not decoded; the unsigned cast keeps
        // bytes above 127 from turning negative.
        int cp = (unsigned char)text[i];
        fn(cp, pen);
        int advance = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&f.info, cp, &advance, &lsb);
        // Advances are in font units and need scaling, whereas tracking is already in pixels.
        pen += advance * scale + tracking;
        if(i + 1 < text.size())
            pen += stbtt_GetCodepointKernAdvance(&f.info, cp, (unsigned char)text[i + 1]) * scale;
    }
    return pen;
}

TextBox text_ink_box(const Font& f, const std::string& text, float size, float tracking) {
    // Starts inverted so the first inked glyph sets all four edges; if none has ink, it stays
    // inverted and a zero box is returned.
    TextBox box{1e9f, 1e9f, -1e9f, -1e9f};
    if(!f.ok)
        return {};
    float scale = stbtt_ScaleForPixelHeight(&f.info, size);
    text_walk(f, text, scale, tracking, [&](int cp, float pen) {
        int x0, y0, x1, y1;
        stbtt_GetCodepointBitmapBoxSubpixel(&f.info, cp, scale, scale, pen - std::floor(pen), 0, &x0, &y0, &x1, &y1);
        if(x1 <= x0 || y1 <= y0)
            return;
        box.x0 = std::min(box.x0, std::floor(pen) + x0);
        box.x1 = std::max(box.x1, std::floor(pen) + x1);
        box.y0 = std::min(box.y0, float(y0));
        box.y1 = std::max(box.y1, float(y1));
    });
    if(box.x0 > box.x1)
        return {};
    return box;
}

void text_add(Mask& m, const Font& f, const std::string& text, float size, float x, float baseline, float tracking) {
    if(!f.ok)
        return;
    float scale = stbtt_ScaleForPixelHeight(&f.info, size);
    std::vector<unsigned char> glyph;
    text_walk(f, text, scale, tracking, [&](int cp, float pen) {
        // The whole part picks the pixel and the fraction goes to the rasteriser: x 10.5 with pen
        // 3.75 gives 14.25, so pixel 14 and shift 0.25.
        float gx = x + pen, gy = baseline;
        float ix = std::floor(gx), iy = std::floor(gy);
        float sx = gx - ix, sy = gy - iy;
        int x0, y0, x1, y1;
        stbtt_GetCodepointBitmapBoxSubpixel(&f.info, cp, scale, scale, sx, sy, &x0, &y0, &x1, &y1);
        int w = x1 - x0, h = y1 - y0;
        if(w <= 0 || h <= 0)
            return;
        glyph.assign(size_t(w) * h, 0);
        stbtt_MakeCodepointBitmapSubpixel(&f.info, glyph.data(), w, h, w, scale, scale, sx, sy, cp);
        for(int j = 0; j < h; j++)
            for(int i = 0; i < w; i++) {
                int px = int(ix) + x0 + i, py = int(iy) + y0 + j;
                if(px < 0 || py < 0 || px >= m.width || py >= m.height)
                    continue;
                float& dst = m.a[size_t(py) * m.width + px];
                // Coverage accumulates where glyphs overlap and is capped at full: 0.7 plus 0.6
                // gives 1.
                dst = std::min(1.0f, dst + glyph[size_t(j) * w + i] / 255.0f);
            }
    });
}

void text_add_centred(Mask& m, const Font& f, const std::string& text, float size, float cx, float cy, float tracking) {
    TextBox b = text_ink_box(f, text, size, tracking);
    // The ink box is relative to the pen, so its centre is subtracted: ink from y -20 to 0 centred
    // on 50 puts the baseline at 60.
    text_add(m, f, text, size, cx - (b.x0 + b.x1) / 2, cy - (b.y0 + b.y1) / 2, tracking);
}
