// SPDX-License-Identifier: GPL-3.0-or-later
// Flags: the server browser's flag atlas. Cells of 36 x 24 pixels, 14 per
// row, in the order of the flag table; the unknown-country cell sits in
// column 0 of row 20 (texture coordinates (0, 0.9375) of the 512 x 512 sheet).
#include "assetgen.h"
#include "flag_table.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

// Drawing steps of the flag table (x, y as fractions of the flag's width and
// height; r, t, len as fractions of its height; c a colour):
//   bg c | h c[*weight]... | v c[*weight]...      field, horizontal or vertical stripes
//   box x0 y0 x1 y1 c | poly c x y x y...         rectangle, polygon
//   disc x y r c | disch x y r c_top c_bottom     disc, disc split across
//   ring x y r t c | dia x y r c                  ring, diamond
//   star x y r c | ostar x y r t c | sun x y r n c  five-point star, its outline, n-point sun
//   cres x y r c [opening angle in degrees]       crescent (opening right by default)
//   tri x c                                       triangle from the hoist, tip at x
//   cross x t c | plus x y len t c | salt t c     Nordic cross, Greek cross, saltire
//   band x0 y0 x1 y1 t c | bar x0 y0 x1 y1 t c     band along a whole line, finite bar
//   uj x0 y0 x1 y1 | ensign c                     Union Flag in a box, ensign with it in the canton
//   leaf x y size c | david x y r c               maple leaf, hexagram
//   chk x0 y0 x1 y1 nx ny c1 c2 | dots x0 y0 x1 y1 nx ny r c  chequers, grid of dots
//   txt c | code [c]                              the code lettered on the flag, or on a plain tile
namespace {

constexpr int cell_w = 36, cell_h = 24, per_row = 14, unknown_row = 20;

// The flag's rectangle inside its cell, in cell pixels.
struct Frame {
    float x0 = 1, y0 = 1, w = cell_w - 2, h = cell_h - 2;
    float X(float u) const { return x0 + u * w; }
    float Y(float v) const { return y0 + v * h; }
    float R(float r) const { return r * h; }
};

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    while(!s.empty()) {
        size_t k = s.find(sep);
        std::string_view part = s.substr(0, k);
        while(!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        while(!part.empty() && part.back() == ' ')
            part.remove_suffix(1);
        if(!part.empty())
            out.push_back(part);
        if(k == std::string_view::npos)
            break;
        s.remove_prefix(k + 1);
    }
    return out;
}

Rgba colour(std::string_view t) {
    if(t == "w")
        return rgb_hex(0xffffff);
    if(t == "k")
        return rgb_hex(0x000000);
    uint32_t v = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), v, 16);
    if(t.size() != 6 || res.ec != std::errc() || res.ptr != t.data() + t.size())
        std::fprintf(stderr, "korvid-assetgen: bad flag colour '%.*s'\n", int(t.size()), t.data());
    return rgb_hex(v);
}

float number(std::string_view t) {
    std::string s(t);
    return std::strtof(s.c_str(), nullptr);
}

// Equal or weighted stripes ("c" or "c*weight") across or down the flag.
void stripes(Canvas& c, const Frame& f, std::span<const std::string_view> args, bool horizontal) {
    std::vector<std::pair<Rgba, float>> parts;
    float total = 0;
    for(std::string_view a : args) {
        size_t star = a.find('*');
        float weight = star == std::string_view::npos ? 1 : number(a.substr(star + 1));
        parts.push_back({colour(a.substr(0, star)), weight});
        total += weight;
    }
    float at = 0;
    for(auto& [col, weight] : parts) {
        float a0 = at / total, a1 = (at + weight) / total;
        at += weight;
        canvas_shape(
            c,
            [&](float x, float y) {
                return horizontal ? sdf_rect(x, y, f.X(-0.1f), f.Y(a0), f.X(1.1f), f.Y(a1))
                                  : sdf_rect(x, y, f.X(a0), f.Y(-0.1f), f.X(a1), f.Y(1.1f));
            },
            paint_solid(col));
    }
}

// Distance to the infinite line through two points.
float line_distance(float x, float y, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay, len = std::hypot(dx, dy);
    return len > 0 ? std::fabs((x - ax) * dy - (y - ay) * dx) / len : 1e9f;
}

// The Union Flag inside the given rectangle (flag fractions).
void union_jack(Canvas& c, const Frame& f, float u0, float v0, float u1, float v1) {
    Frame g{f.X(u0), f.Y(v0), (u1 - u0) * f.w, (v1 - v0) * f.h};
    auto inside = [&](float x, float y) { return sdf_rect(x, y, g.x0, g.y0, g.x0 + g.w, g.y0 + g.h); };
    auto diag = [&](float x, float y, float t) {
        float d1 = line_distance(x, y, g.X(0), g.Y(0), g.X(1), g.Y(1));
        float d2 = line_distance(x, y, g.X(0), g.Y(1), g.X(1), g.Y(0));
        return sdf_intersect(std::min(d1, d2) - t, inside(x, y));
    };
    auto plus = [&](float x, float y, float t) {
        return sdf_intersect(std::min(std::fabs(x - g.X(0.5f)), std::fabs(y - g.Y(0.5f))) - t, inside(x, y));
    };
    canvas_shape(c, inside, paint_solid(rgb_hex(0x012169)));
    canvas_shape(
        c, [&](float x, float y) { return diag(x, y, g.h * 0.1f); }, paint_solid(rgb_hex(0xffffff)));
    canvas_shape(
        c, [&](float x, float y) { return diag(x, y, g.h * 0.04f); }, paint_solid(rgb_hex(0xc8102e)));
    canvas_shape(
        c, [&](float x, float y) { return plus(x, y, g.h * 0.17f); }, paint_solid(rgb_hex(0xffffff)));
    canvas_shape(
        c, [&](float x, float y) { return plus(x, y, g.h * 0.1f); }, paint_solid(rgb_hex(0xc8102e)));
}

// A stylised maple leaf of height s (flag heights) centred on (u, v).
float maple_leaf(float x, float y, const Frame& f, float u, float v, float s) {
    static const std::array<Vec2, 25> leaf = {{
        {0.5f, 0.05f},  {0.58f, 0.2f},  {0.66f, 0.16f}, {0.63f, 0.38f}, {0.78f, 0.24f}, {0.8f, 0.32f},  {0.93f, 0.3f},
        {0.88f, 0.44f}, {0.95f, 0.48f}, {0.74f, 0.64f}, {0.78f, 0.72f}, {0.53f, 0.69f}, {0.54f, 0.95f}, {0.46f, 0.95f},
        {0.47f, 0.69f}, {0.22f, 0.72f}, {0.26f, 0.64f}, {0.05f, 0.48f}, {0.12f, 0.44f}, {0.07f, 0.3f},  {0.2f, 0.32f},
        {0.22f, 0.24f}, {0.37f, 0.38f}, {0.34f, 0.16f}, {0.42f, 0.2f},
    }};
    std::array<Vec2, 25> pts;
    for(size_t k = 0; k < leaf.size(); k++)
        pts[k] = {f.X(u) + (leaf[k].x - 0.5f) * f.R(s), f.Y(v) + (leaf[k].y - 0.5f) * f.R(s)};
    return sdf_polygon(x, y, pts);
}

// n-pointed star or sun of outer radius r, inner radius `inner` x r.
float sun_shape(float x, float y, float cx, float cy, float r, int n, float inner) {
    std::vector<Vec2> pts(size_t(2 * n));
    for(int k = 0; k < 2 * n; k++) {
        float a = -std::numbers::pi_v<float> / 2 + k * std::numbers::pi_v<float> / n;
        float rr = k % 2 ? r * inner : r;
        pts[k] = {cx + rr * std::cos(a), cy + rr * std::sin(a)};
    }
    return sdf_polygon(x, y, pts);
}

void lettering(Canvas& c, const Font& font, const std::string& code, Rgba col, bool shadow) {
    Mask m = mask_create(c.width, c.height);
    float size = code.size() > 2 ? 12.5f : 15.0f;
    text_add_centred(m, font, code, size, cell_w / 2.0f, cell_h / 2.0f, 0.3f);
    if(shadow)
        canvas_fill(c, mask_blur(m, 1), paint_solid(rgb_hex(0x000000)), 0.6f, 0, 1);
    canvas_fill(c, m, paint_solid(col));
}

// The tokens of one drawing step with typed access to its arguments.
struct Step {
    std::vector<std::string_view> t;
    float n(size_t i) const { return i < t.size() ? number(t[i]) : 0.0f; }
    Paint col(size_t i) const { return paint_solid(i < t.size() ? colour(t[i]) : rgb_hex(0xff00ff)); }
};

// Fields, stripes, crosses and other full-width geometry. False if the step is not one of them.
bool flag_field_step(Canvas& c, const Frame& f, const Step& s) {
    std::string_view op = s.t[0];
    auto n = [&](size_t i) { return s.n(i); };
    auto col = [&](size_t i) { return s.col(i); };
    const auto& t = s.t;
    std::span<const std::string_view> args(t.data() + 1, t.size() - 1);
    if(op == "bg")
        canvas_shape(
            c, [&](float, float) { return -10.0f; }, col(1));
    else if(op == "h" || op == "v")
        stripes(c, f, args, op == "h");
    else if(op == "box")
        canvas_shape(
            c, [&](float x, float y) { return sdf_rect(x, y, f.X(n(1)), f.Y(n(2)), f.X(n(3)), f.Y(n(4))); }, col(5));
    else if(op == "poly") {
        std::vector<Vec2> pts;
        for(size_t i = 2; i + 1 < t.size(); i += 2)
            pts.push_back({f.X(n(i)), f.Y(n(i + 1))});
        canvas_shape(
            c, [&](float x, float y) { return sdf_polygon(x, y, pts); }, col(1));
    } else if(op == "uj")
        union_jack(c, f, n(1), n(2), n(3), n(4));
    else if(op == "ensign") {
        canvas_shape(
            c, [&](float, float) { return -10.0f; }, col(1));
        union_jack(c, f, 0, 0, 0.5f, 0.5f);
    } else if(op == "tri") {
        std::array<Vec2, 3> pts = {{{f.X(0) - 1, f.Y(0) - 1}, {f.X(n(1)), f.Y(0.5f)}, {f.X(0) - 1, f.Y(1) + 1}}};
        canvas_shape(
            c, [&](float x, float y) { return sdf_polygon(x, y, pts); }, col(2));
    } else if(op == "cross")
        canvas_shape(
            c,
            [&](float x, float y) {
                return std::min(std::fabs(x - f.X(n(1))), std::fabs(y - f.Y(0.5f))) - f.R(n(2)) / 2;
            },
            col(3));
    else if(op == "salt")
        canvas_shape(
            c,
            [&](float x, float y) {
                return std::min(line_distance(x, y, f.X(0), f.Y(0), f.X(1), f.Y(1)),
                                line_distance(x, y, f.X(0), f.Y(1), f.X(1), f.Y(0))) -
                       f.R(n(1)) / 2;
            },
            col(2));
    else if(op == "band")
        canvas_shape(
            c,
            [&](float x, float y) {
                return line_distance(x, y, f.X(n(1)), f.Y(n(2)), f.X(n(3)), f.Y(n(4))) - f.R(n(5)) / 2;
            },
            col(6));
    else if(op == "chk") {
        float u0 = n(1), v0 = n(2), u1 = n(3), v1 = n(4);
        int nx = int(n(5)), ny = int(n(6));
        for(int j = 0; j < ny; j++)
            for(int i = 0; i < nx; i++) {
                float a0 = u0 + (u1 - u0) * i / nx, a1 = u0 + (u1 - u0) * (i + 1) / nx;
                float b0 = v0 + (v1 - v0) * j / ny, b1 = v0 + (v1 - v0) * (j + 1) / ny;
                canvas_shape(
                    c, [&](float x, float y) { return sdf_rect(x, y, f.X(a0), f.Y(b0), f.X(a1), f.Y(b1)); },
                    col((i + j) % 2 ? 8 : 7));
            }
    } else
        return false;
    return true;
}

// Discs, stars, crescents, small emblems and lettering. False if the step is not one of them.
bool flag_emblem_step(Canvas& c, const Frame& f, const Step& s, const std::string& code, const Font& font) {
    std::string_view op = s.t[0];
    auto n = [&](size_t i) { return s.n(i); };
    auto col = [&](size_t i) { return s.col(i); };
    const auto& t = s.t;
    if(op == "disc")
        canvas_shape(
            c, [&](float x, float y) { return sdf_circle(x, y, f.X(n(1)), f.Y(n(2)), f.R(n(3))); }, col(4));
    else if(op == "disch") {
        canvas_shape(
            c, [&](float x, float y) { return sdf_circle(x, y, f.X(n(1)), f.Y(n(2)), f.R(n(3))); }, col(5));
        canvas_shape(
            c,
            [&](float x, float y) {
                return sdf_intersect(sdf_circle(x, y, f.X(n(1)), f.Y(n(2)), f.R(n(3))), y - f.Y(n(2)));
            },
            col(4));
    } else if(op == "ring")
        canvas_shape(
            c, [&](float x, float y) { return sdf_ring(x, y, f.X(n(1)), f.Y(n(2)), f.R(n(3)), f.R(n(4))); }, col(5));
    else if(op == "star")
        canvas_shape(
            c, [&](float x, float y) { return sdf_star(x, y, f.X(n(1)), f.Y(n(2)), f.R(n(3))); }, col(4));
    else if(op == "ostar")
        canvas_shape(
            c,
            [&](float x, float y) {
                float s = sdf_star(x, y, f.X(n(1)), f.Y(n(2)), f.R(n(3)));
                return sdf_subtract(s, s + f.R(n(4)));
            },
            col(5));
    else if(op == "sun")
        canvas_shape(
            c, [&](float x, float y) { return sun_shape(x, y, f.X(n(1)), f.Y(n(2)), f.R(n(3)), int(n(4)), 0.6f); },
            col(5));
    else if(op == "cres") {
        float a = n(5) * std::numbers::pi_v<float> / 180, r = f.R(n(3));
        float ox = std::cos(a) * r * 0.32f, oy = std::sin(a) * r * 0.32f;
        canvas_shape(
            c,
            [&](float x, float y) {
                return sdf_subtract(sdf_circle(x, y, f.X(n(1)), f.Y(n(2)), r),
                                    sdf_circle(x, y, f.X(n(1)) + ox, f.Y(n(2)) + oy, r * 0.8f));
            },
            col(4));
    } else if(op == "plus")
        canvas_shape(
            c,
            [&](float x, float y) {
                float cx = f.X(n(1)), cy = f.Y(n(2)), len = f.R(n(3)) / 2, th = f.R(n(4)) / 2;
                return sdf_union(sdf_box(x, y, cx, cy, len, th), sdf_box(x, y, cx, cy, th, len));
            },
            col(5));
    else if(op == "bar")
        canvas_shape(
            c,
            [&](float x, float y) {
                return sdf_segment(x, y, f.X(n(1)), f.Y(n(2)), f.X(n(3)), f.Y(n(4)), f.R(n(5)) / 2);
            },
            col(6));
    else if(op == "leaf")
        canvas_shape(
            c, [&](float x, float y) { return maple_leaf(x, y, f, n(1), n(2), n(3)); }, col(4));
    else if(op == "dots") {
        int nx = int(n(5)), ny = int(n(6));
        for(int j = 0; j < ny; j++)
            for(int i = 0; i < nx; i++) {
                float u = n(1) + (n(3) - n(1)) * (i + 0.5f) / nx, v = n(2) + (n(4) - n(2)) * (j + 0.5f) / ny;
                canvas_shape(
                    c, [&](float x, float y) { return sdf_circle(x, y, f.X(u), f.Y(v), f.R(n(7))); }, col(8));
            }
    } else if(op == "dia")
        canvas_shape(
            c,
            [&](float x, float y) {
                float r = f.R(n(3));
                return (std::fabs(x - f.X(n(1))) + std::fabs(y - f.Y(n(2))) - r) * 0.7071f;
            },
            col(4));
    else if(op == "david")
        canvas_shape(
            c,
            [&](float x, float y) {
                float cx = f.X(n(1)), cy = f.Y(n(2)), r = f.R(n(3));
                std::array<Vec2, 3> up = {{{cx, cy - r}, {cx + r * 0.866f, cy + r / 2}, {cx - r * 0.866f, cy + r / 2}}};
                std::array<Vec2, 3> down = {
                    {{cx, cy + r}, {cx - r * 0.866f, cy - r / 2}, {cx + r * 0.866f, cy - r / 2}}};
                return std::min(std::fabs(sdf_polygon(x, y, up)), std::fabs(sdf_polygon(x, y, down))) - r * 0.09f;
            },
            col(4));
    else if(op == "txt")
        lettering(c, font, code, colour(t.size() > 1 ? t[1] : "w"), false);
    else if(op == "code") {
        Rgba base = t.size() > 1 ? colour(t[1]) : rgb_hex(0x3b4250);
        canvas_shape(
            c, [&](float, float) { return -10.0f; },
            paint_linear(rgba_scale(base, 1.25f), 0, f.Y(0), rgba_scale(base, 0.8f), 0, f.Y(1)));
        lettering(c, font, code, rgb_hex(0xffffff), true);
    } else
        return false;
    return true;
}

// Runs one drawing step. Unknown steps are reported, so a typo in the table shows.
void flag_step(Canvas& c, const Frame& f, std::string_view step, const std::string& code, const Font& font) {
    Step s{split(step, ' ')};
    if(!flag_field_step(c, f, s) && !flag_emblem_step(c, f, s, code, font))
        std::fprintf(stderr, "korvid-assetgen: unknown flag step '%.*s' for %s\n", int(s.t[0].size()), s.t[0].data(),
                     code.c_str());
}

// One finished cell: the design clipped to a slightly rounded flag, a
// light sheen over its top and a dark rim so neighbouring cells never bleed
// into each other under linear filtering.
Canvas flag_cell(const std::string& code, const char* steps, const Font& font) {
    Frame f;
    Canvas design = canvas_create(cell_w, cell_h);
    for(std::string_view step : split(steps, ';'))
        flag_step(design, f, step, code, font);
    auto shape = [&](float x, float y) { return sdf_rect(x, y, f.x0, f.y0, f.x0 + f.w, f.y0 + f.h, 1.5f); };
    canvas_clip(design, mask_shape(cell_w, cell_h, shape));
    Canvas cell = canvas_create(cell_w, cell_h);
    canvas_shape(
        cell, [&](float x, float y) { return shape(x, y) - 1.0f; }, paint_solid(rgb_hex(0x101318, 0.7f)));
    canvas_over(cell, design);
    Mask top = mask_shape(cell_w, cell_h, shape);
    canvas_fill(cell, top, paint_linear(rgb_hex(0xffffff, 0.16f), 0, f.Y(0), rgb_hex(0xffffff, 0.0f), 0, f.Y(0.5f)));
    canvas_fill(cell, top, paint_linear(rgb_hex(0x000000, 0.0f), 0, f.Y(0.6f), rgb_hex(0x000000, 0.14f), 0, f.Y(1)));
    return cell;
}

} // namespace

Canvas paint_flags(const AssetFonts& fonts, int w, int h) {
    Canvas atlas = canvas_create(w, h);
    const Font& font = assetgen_font(fonts);
    std::span<const FlagDesign> table = flag_table();
    for(size_t i = 0; i < table.size(); i++) {
        Canvas cell = flag_cell(table[i].code, table[i].steps, font);
        canvas_over(atlas, cell, int(i % per_row) * cell_w, int(i / per_row) * cell_h);
    }
    Canvas unknown = flag_cell("?", "code 5d6470", font);
    canvas_over(atlas, unknown, 0, unknown_row * cell_h);
    return atlas;
}
