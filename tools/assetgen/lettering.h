// SPDX-License-Identifier: GPL-3.0-or-later
// Lettering: TrueType text rasterised into coverage masks (stb_truetype).
#pragma once

#include "canvas.h"

#include <stb_truetype.h>

#include <cstdint>
#include <string>
#include <vector>

struct Font {
    std::vector<uint8_t> bytes;
    stbtt_fontinfo info{};
    bool ok = false;
};

// Reads and parses a TrueType file; `ok` is false when it cannot be used.
Font font_open(const std::string& path);

// Ink box of a text laid out from pen (0, baseline 0): x0, y0 (top, y down), x1, y1.
struct TextBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// `size` is the pixel height from descent to ascent; `tracking` adds pixels
// between letters.
TextBox text_ink_box(const Font& f, const std::string& text, float size, float tracking = 0);
// Adds the text to the mask with its pen starting at (x, baseline).
void text_add(Mask& m, const Font& f, const std::string& text, float size, float x, float baseline, float tracking = 0);
// Adds the text with its ink box centred on (cx, cy).
void text_add_centred(Mask& m, const Font& f, const std::string& text, float size, float cx, float cy,
                      float tracking = 0);
