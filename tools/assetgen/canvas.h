// SPDX-License-Identifier: GPL-3.0-or-later
// Canvas: the asset generator's 2D raster (premultiplied float RGBA), coverage
// masks, paints (solid and gradient), compositing and PNG output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A straight (not premultiplied) colour, channels 0..1.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

// Colour from 0xRRGGBB and an alpha 0..1.
Rgba rgb_hex(uint32_t rrggbb, float alpha = 1.0f);
Rgba rgba_mix(Rgba a, Rgba b, float t);
Rgba rgba_scale(Rgba c, float factor); // scales r, g, b; keeps alpha

// Pixels row-major from the top row; (x, y) of a pixel's centre is (i + 0.5, j + 0.5).
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<float> px; // premultiplied r, g, b, a per pixel
};

// Coverage 0..1 per pixel, same layout as a canvas.
struct Mask {
    int width = 0;
    int height = 0;
    std::vector<float> a;
};

enum class PaintKind { Solid, Linear, Radial };

// Linear: c0 at (x0, y0) to c1 at (x1, y1), clamped beyond. Radial: c0 at the
// centre (x0, y0) to c1 at radius r.
struct Paint {
    PaintKind kind = PaintKind::Solid;
    Rgba c0, c1;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, r = 1;
};

Paint paint_solid(Rgba c);
Paint paint_linear(Rgba c0, float x0, float y0, Rgba c1, float x1, float y1);
Paint paint_radial(Rgba c0, float cx, float cy, Rgba c1, float r);
Rgba paint_at(const Paint& p, float x, float y);

Canvas canvas_create(int width, int height, Rgba fill = {});
Mask mask_create(int width, int height);

// Composites `paint` through `mask` (shifted by dx, dy pixels) over the canvas.
void canvas_fill(Canvas& c, const Mask& m, const Paint& p, float opacity = 1.0f, int dx = 0, int dy = 0);
// Composites another canvas (same size) over this one.
void canvas_over(Canvas& dst, const Canvas& src, int dx = 0, int dy = 0);
// Multiplies every pixel by the mask's coverage (same size).
void canvas_clip(Canvas& c, const Mask& m);
// Straight RGBA bytes, row-major from the top row.
std::vector<uint8_t> canvas_rgba8(const Canvas& c);

// Box blur repeated three times (close to a Gaussian of about this radius).
Mask mask_blur(const Mask& m, int radius);
// Remaps coverage: lo and below -> 0, hi and above -> 1, linear between.
void mask_levels(Mask& m, float lo, float hi);
// Dilates a mask by roughly `radius` pixels with a soft edge (blur + levels).
Mask mask_grow(const Mask& m, int radius);
// Coverage of a minus b, a times b, max of a and b.
void mask_subtract(Mask& a, const Mask& b);
void mask_intersect(Mask& a, const Mask& b);
void mask_union(Mask& a, const Mask& b);

// Coverage of a signed distance (pixels, negative inside) at a pixel centre.
inline float sdf_coverage(float d) {
    float c = 0.5f - d;
    return c < 0 ? 0 : (c > 1 ? 1 : c);
}

// Adds the shape given by a signed distance function f(x, y) (pixels,
// negative inside) to the mask as a union.
template <class F>
void mask_add(Mask& m, F&& f) {
    for(int j = 0; j < m.height; j++)
        for(int i = 0; i < m.width; i++) {
            float c = sdf_coverage(f(i + 0.5f, j + 0.5f));
            float& dst = m.a[size_t(j) * m.width + i];
            if(c > dst)
                dst = c;
        }
}

// Adds a shape that lies inside the pixel box [x0, x1) x [y0, y1) only,
// with its coverage scaled by `opacity` (a cheap way to draw many small shapes).
template <class F>
void mask_add_box(Mask& m, F&& f, int x0, int y0, int x1, int y1, float opacity = 1.0f) {
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > m.width ? m.width : x1;
    y1 = y1 > m.height ? m.height : y1;
    for(int j = y0; j < y1; j++)
        for(int i = x0; i < x1; i++) {
            float c = sdf_coverage(f(i + 0.5f, j + 0.5f)) * opacity;
            float& dst = m.a[size_t(j) * m.width + i];
            if(c > dst)
                dst = c;
        }
}

// Removes the shape given by f from the mask.
template <class F>
void mask_cut(Mask& m, F&& f) {
    for(int j = 0; j < m.height; j++)
        for(int i = 0; i < m.width; i++) {
            float c = sdf_coverage(f(i + 0.5f, j + 0.5f));
            float& dst = m.a[size_t(j) * m.width + i];
            dst = dst < 1 - c ? dst : 1 - c;
        }
}

// A mask holding one shape.
template <class F>
Mask mask_shape(int width, int height, F&& f) {
    Mask m = mask_create(width, height);
    mask_add(m, f);
    return m;
}

// Paints a shape straight onto the canvas.
template <class F>
void canvas_shape(Canvas& c, F&& f, const Paint& p, float opacity = 1.0f) {
    canvas_fill(c, mask_shape(c.width, c.height, f), p, opacity);
}

// Encodes the canvas as PNG and writes it through a temporary file renamed
// over `path`. False (with a message on stderr) on failure.
bool canvas_write_png(const Canvas& c, const std::string& path);
