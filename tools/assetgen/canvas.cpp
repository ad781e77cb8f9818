// SPDX-License-Identifier: GPL-3.0-or-later
// Canvas: compositing, paints, mask filters and PNG output of the asset generator.
#include "canvas.h"

#include "base/file.h"

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// Draws pictures in floating point and turns them into PNG files. Shapes come as masks of
// coverage, which the blur, grow, levels and set operations reshape; canvas_fill then lays a paint
// through a mask, asking paint_at for the colour of each covered pixel. Rgba and Paint hold
// straight colours, while canvas pixels are premultiplied by alpha until canvas_rgba8 divides it
// out again for canvas_write_png. Operations on two masks pair values by index, so both need the
// same size.
Rgba rgb_hex(uint32_t rrggbb, float alpha) {
    return {((rrggbb >> 16) & 255) / 255.0f, ((rrggbb >> 8) & 255) / 255.0f, (rrggbb & 255) / 255.0f, alpha};
}

Rgba rgba_mix(Rgba a, Rgba b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Only the upper end is limited, so f must not be negative; alpha stays as it is.
Rgba rgba_scale(Rgba c, float f) {
    return {std::min(1.0f, c.r * f), std::min(1.0f, c.g * f), std::min(1.0f, c.b * f), c.a};
}

Paint paint_solid(Rgba c) {
    Paint p;
    p.c0 = p.c1 = c;
    return p;
}

Paint paint_linear(Rgba c0, float x0, float y0, Rgba c1, float x1, float y1) {
    Paint p;
    p.kind = PaintKind::Linear;
    p.c0 = c0;
    p.c1 = c1;
    p.x0 = x0;
    p.y0 = y0;
    p.x1 = x1;
    p.y1 = y1;
    return p;
}

Paint paint_radial(Rgba c0, float cx, float cy, Rgba c1, float r) {
    Paint p;
    p.kind = PaintKind::Radial;
    p.c0 = c0;
    p.c1 = c1;
    p.x0 = cx;
    p.y0 = cy;
    p.r = r;
    return p;
}

// t is the position between c0 and c1, held at the ends outside 0..1. On a line from (0, 0) to
// (10, 0), x = 2.5 gives 25 / 100 = 0.25. A line of no length gives c0 everywhere.
Rgba paint_at(const Paint& p, float x, float y) {
    float t = 0;
    if(p.kind == PaintKind::Solid)
        return p.c0;
    if(p.kind == PaintKind::Linear) {
        float dx = p.x1 - p.x0, dy = p.y1 - p.y0;
        float len2 = dx * dx + dy * dy;
        t = len2 > 0 ? ((x - p.x0) * dx + (y - p.y0) * dy) / len2 : 0;
    } else {
        t = std::hypot(x - p.x0, y - p.y0) / (p.r > 0 ? p.r : 1);
    }
    return rgba_mix(p.c0, p.c1, std::clamp(t, 0.0f, 1.0f));
}

// The fill is stored premultiplied: half-opaque red becomes 0.5, 0, 0, 0.5.
Canvas canvas_create(int width, int height, Rgba fill) {
    Canvas c;
    c.width = width;
    c.height = height;
    c.px.resize(size_t(width) * height * 4);
    for(size_t i = 0; i < c.px.size(); i += 4) {
        c.px[i] = fill.r * fill.a;
        c.px[i + 1] = fill.g * fill.a;
        c.px[i + 2] = fill.b * fill.a;
        c.px[i + 3] = fill.a;
    }
    return c;
}

Mask mask_create(int width, int height) {
    Mask m;
    m.width = width;
    m.height = height;
    m.a.assign(size_t(width) * height, 0.0f);
    return m;
}

void canvas_fill(Canvas& c, const Mask& m, const Paint& p, float opacity, int dx, int dy) {
    for(int j = 0; j < c.height; j++) {
        int mj = j - dy;
        if(mj < 0 || mj >= m.height)
            continue;
        for(int i = 0; i < c.width; i++) {
            int mi = i - dx;
            if(mi < 0 || mi >= m.width)
                continue;
            float cov = m.a[size_t(mj) * m.width + mi] * opacity;
            if(cov <= 0)
                continue;
            // Sampled at the pixel centre in canvas coordinates, so dx and dy move the shape but
            // not its gradient.
            Rgba s = paint_at(p, i + 0.5f, j + 0.5f);
            float a = s.a * cov;
            float* d = &c.px[(size_t(j) * c.width + i) * 4];
            d[0] = s.r * a + d[0] * (1 - a);
            d[1] = s.g * a + d[1] * (1 - a);
            d[2] = s.b * a + d[2] * (1 - a);
            d[3] = a + d[3] * (1 - a);
        }
    }
}

void canvas_over(Canvas& dst, const Canvas& src, int dx, int dy) {
    int j0 = std::max(0, dy), j1 = std::min(dst.height, dy + src.height);
    int i0 = std::max(0, dx), i1 = std::min(dst.width, dx + src.width);
    for(int j = j0; j < j1; j++)
        for(int i = i0; i < i1; i++) {
            const float* s = &src.px[(size_t(j - dy) * src.width + (i - dx)) * 4];
            float* d = &dst.px[(size_t(j) * dst.width + i) * 4];
            // The source is premultiplied already, so its colour goes in without another factor of
            // alpha.
            for(int k = 0; k < 4; k++)
                d[k] = s[k] + d[k] * (1 - s[3]);
        }
}

void canvas_clip(Canvas& c, const Mask& m) {
    // Scaling all four channels keeps the pixels premultiplied. They pair with the mask by index,
    // so both need the same width.
    for(size_t i = 0; i < m.a.size() && i * 4 < c.px.size(); i++)
        for(int k = 0; k < 4; k++)
            c.px[i * 4 + k] *= m.a[i];
}

std::vector<uint8_t> canvas_rgba8(const Canvas& c) {
    std::vector<uint8_t> out(c.px.size());
    for(size_t i = 0; i < c.px.size(); i += 4) {
        float a = std::clamp(c.px[i + 3], 0.0f, 1.0f);
        for(int k = 0; k < 3; k++) {
            // A stored 0.25 at alpha 0.5 gives 0.5, written as 128. Fully transparent pixels come
            // out black, which avoids a division by zero.
            float v = a > 0 ? c.px[i + k] / a : 0;
            out[i + k] = uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
        }
        out[i + 3] = uint8_t(std::lround(a * 255));
    }
    return out;
}

// One horizontal and one vertical box pass of the given radius, edges clamped.
static void box_pass(const std::vector<float>& in, std::vector<float>& out, int w, int h, int r, bool vertical) {
    int n = vertical ? h : w, lines = vertical ? w : h;
    // With running sums a window costs two lookups whatever its radius, and doubles keep the
    // differences precise over long lines.
    std::vector<double> prefix(size_t(n) + 1);
    for(int l = 0; l < lines; l++) {
        auto at = [&](int k) -> size_t { return vertical ? size_t(k) * w + l : size_t(l) * w + k; };
        prefix[0] = 0;
        for(int k = 0; k < n; k++)
            prefix[k + 1] = prefix[k] + in[at(k)];
        for(int k = 0; k < n; k++) {
            int lo = std::max(0, k - r), hi = std::min(n - 1, k + r);
            // Pixels past the edge count as empty so shapes fade out at the border.
            out[at(k)] = float((prefix[hi + 1] - prefix[lo]) / (2 * r + 1));
        }
    }
}

Mask mask_blur(const Mask& m, int radius) {
    Mask out = m;
    if(radius <= 0)
        return out;
    std::vector<float> tmp(m.a.size());
    // Three box blurs in a row come close to a Gaussian and spread coverage by up to 3 * radius
    // pixels.
    for(int pass = 0; pass < 3; pass++) {
        box_pass(out.a, tmp, m.width, m.height, radius, false);
        box_pass(tmp, out.a, m.width, m.height, radius, true);
    }
    return out;
}

void mask_levels(Mask& m, float lo, float hi) {
    // lo maps to 0 and hi to 1, so the two must differ.
    for(float& v : m.a)
        v = std::clamp((v - lo) / (hi - lo), 0.0f, 1.0f);
}

Mask mask_grow(const Mask& m, int radius) {
    // A radius of 5 blurs with 2 and so reaches at most 6 pixels out. The levels then harden the
    // soft edge: 0.16 becomes 0.5, and 0.3 or more becomes 1.
    Mask out = mask_blur(m, std::max(1, radius / 2));
    mask_levels(out, 0.02f, 0.3f);
    // A thin shape can blur to less than 0.3, so its own coverage is put back.
    mask_union(out, m);
    return out;
}

void mask_subtract(Mask& a, const Mask& b) {
    // Caps a at what b leaves free: 0.9 under a b of 0.3 becomes 0.7.
    for(size_t i = 0; i < a.a.size(); i++)
        a.a[i] = std::min(a.a[i], 1 - b.a[i]);
}

void mask_intersect(Mask& a, const Mask& b) {
    for(size_t i = 0; i < a.a.size(); i++)
        a.a[i] = std::min(a.a[i], b.a[i]);
}

void mask_union(Mask& a, const Mask& b) {
    for(size_t i = 0; i < a.a.size(); i++)
        a.a[i] = std::max(a.a[i], b.a[i]);
}

bool canvas_write_png(const Canvas& c, const std::string& path) {
    std::vector<uint8_t> rgba = canvas_rgba8(c);
    std::vector<unsigned char> png;
    // Encoding happens in memory, so a failure here leaves any file at the path untouched.
    unsigned err = lodepng::encode(png, rgba, unsigned(c.width), unsigned(c.height));
    if(err) {
        std::fprintf(stderr, "korvid-assetgen: cannot encode %s: %s\n", path.c_str(), lodepng_error_text(err));
        return false;
    }
    if(!file_write_atomic(path.c_str(), png)) {
        std::fprintf(stderr, "korvid-assetgen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}
