// SPDX-License-Identifier: GPL-3.0-or-later
// Text rendering: the two TrueType fonts, glyph atlases baked per (font, size)
// and cached until the next window resize, text drawing and measuring.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

enum FontType : int32_t {
    FONT_FIXEDSYS = 0, // "fonts/Fixedsys.ttf"
    FONT_TERMINAL = 1, // "fonts/Terminal.ttf", every size times 1.5
};

// Font of the following text calls; set by the caller.
extern int font_type;

constexpr int FONT_FIRST_CHAR = 31;
constexpr int FONT_GLYPH_COUNT = 224; // characters 31 to 254
// Glyphs one text buffer pass takes: 8192 bytes of 16-bit pairs, 6 vertices each.
constexpr int FONT_GLYPHS_PER_BATCH = 8192 / (6 * 2 * 2);

struct BakedGlyph {
    uint16_t x0, y0, x1, y1; // box in the atlas, pixels
    float xoff, yoff;        // pen to the box's top-left corner, y downward
    float xadvance;          // pen advance
};

struct FontAtlas {
    std::array<BakedGlyph, FONT_GLYPH_COUNT> glyphs;
    uint32_t texture_id; // GL_ALPHA texture
    int32_t width, height;
};

// One glyph on screen: box (y downward) and atlas coordinates.
struct GlyphQuad {
    float x0, y0, x1, y1;
    float s0, t0, s1, t1;
};

// Reads both font files (a missing file ends the program) and creates the cache.
void font_init();
// Reads the font files from `dir` ("fonts" relative to the working directory
// normally); false, with an ERROR line, if a file is missing or not a font.
bool font_init_from(const char* dir);
// The atlas for (font_type, size), baked on first use; null for an unknown type.
FontAtlas* font_find(float size);
// Width in pixels of the widest line plus size / 8.
float font_text_width(std::string_view text, float size);
// Draws text with its first line's top at y (screen y grows up), in the
// current colour. Longer texts are drawn in batches of FONT_GLYPHS_PER_BATCH.
void font_draw_text(std::string_view text, float x, float y, float size);
// One text of a font_draw_texts run: the text and its position as font_draw_text takes them.
struct FontText {
    std::string_view text;
    float x, y;
};
// Draws the texts in order as font_draw_text would draw each, all of the same
// size and colour, their glyphs in shared batches (fewer draw calls, the same
// triangles in the same order, so the same picture).
void font_draw_texts(std::span<const FontText> texts, float size);

// A rim drawn under every glyph so that text reads on any background: each
// batch's glyphs are first drawn `width` pixels off left, right, up and down
// in the rim colour (alpha times the text's), then in the text's colour on top.
struct FontOutline {
    float width = 0.0F; // pixels; 0 draws no rim
};
// font_draw_texts with a rim of `outline.width` pixels in the rim colour of
// the current colour (font_rim_color).
void font_draw_texts_outlined(std::span<const FontText> texts, float size, FontOutline outline);

// Relative luminance (0..1) of an sRGB colour with channels in 0..1.
float font_luminance(float r, float g, float b);
// The rim of a colour: black or white, whichever contrasts more with it
// (black from a luminance of 0.179 up, at least 4.6:1 either way). Writes r, g, b.
void font_rim_color(float r, float g, float b, float rim[3]);
// Rim width for a window height: one pixel at 600 rows, scaled with the window.
float font_rim_width(int window_height);
// Screen box and atlas coordinates of glyph `index`; advances pen_x.
GlyphQuad font_glyph_quad(std::span<const BakedGlyph> glyphs, int atlas_width, int atlas_height, int index,
                          float& pen_x, float baseline_y);
// Deletes every cached atlas (on window resize).
void font_cache_clear();
// Atlases in the cache.
int font_cache_count();

// Bakes the characters 31..254 of a TrueType font at pixel height `size`
// (ascent minus descent) into a width x height alpha bitmap, packed in rows.
// Returns true when every glyph fitted. No GL.
bool font_bake(std::span<const uint8_t> ttf, float size, int width, int height, std::vector<uint8_t>& bitmap,
               std::array<BakedGlyph, FONT_GLYPH_COUNT>& glyphs);
// Bakes from 64 x 64 up, doubling the smaller side (the height when equal)
// until every glyph fits or both sides reached max_size. No GL.
void font_bake_grow(std::span<const uint8_t> ttf, float size, int max_size, std::vector<uint8_t>& bitmap,
                    std::array<BakedGlyph, FONT_GLYPH_COUNT>& glyphs, int& width, int& height);
