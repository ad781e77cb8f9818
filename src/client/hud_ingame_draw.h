// SPDX-License-Identifier: GPL-3.0-or-later
// In-game screen draw list: what one 2D pass of the in-game screen draws, as
// plain items (texts, filled rectangles, pictures) in window pixels with the
// origin at the bottom left and y growing upwards, built by pure code and
// drawn in order by hud_draw_execute, the only part that calls GL.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The pictures the screen draws (textures of the render module).
enum class HudPicture : uint8_t {
    SPLASH,
    HEALTH,
    BLOCK,
    GRENADE,
    SEMI_AMMO,
    SMG_AMMO,
    SHOTGUN_AMMO,
    SCOPE_SEMI,
    SCOPE_SMG,
    SCOPE_SHOTGUN,
    CROSSHAIR,
    INDICATOR,
    PLAYER_ARROW,
    INTEL,
    TENT,
    TERRITORY,
    PALETTE,
    MINIMAP,
    TRACER,
};

enum class HudAlign : uint8_t { LEFT, CENTRE, RIGHT };

struct HudColor {
    float r = 1.0F, g = 1.0F, b = 1.0F, a = 1.0F;
};

// A colour word 0x00BBGGRR as a colour, opaque.
HudColor hud_color_word(uint32_t bgr);
HudColor hud_color_rgb(int r, int g, int b);

enum class HudItemKind : uint8_t { TEXT, RECT, PICTURE };

struct HudItem {
    HudItemKind kind = HudItemKind::TEXT;
    HudColor color;
    // TEXT: anchor x per align, y the top of the text, size in pixels.
    // RECT and PICTURE: top-left corner (x, y) and size w x h (drawn downwards);
    // a turned PICTURE is centred on (x, y) instead.
    float x = 0.0F, y = 0.0F, w = 0.0F, h = 0.0F;
    float size = 0.0F;
    HudAlign align = HudAlign::LEFT;
    int font = 0; // font_type of the text
    std::string text;
    HudPicture picture = HudPicture::CROSSHAIR;
    bool turned = false;
    float angle = 0.0F;                             // radians, counter-clockwise
    float u = 0.0F, v = 0.0F, du = 1.0F, dv = 1.0F; // picture region
    bool rim = false;                               // PICTURE: outlined like text (map markers)
};

struct HudDrawList {
    std::vector<HudItem> items;
};

void hud_text(HudDrawList& list, std::string_view text, float x, float y, float size, HudColor color,
              HudAlign align = HudAlign::LEFT, int font = 0);
void hud_rect(HudDrawList& list, float x, float y, float w, float h, HudColor color);
void hud_picture(HudDrawList& list, HudPicture picture, float x, float y, float w, float h, HudColor color = {});
void hud_picture_turned(HudDrawList& list, HudPicture picture, float cx, float cy, float w, float h, float angle,
                        HudColor color = {});

// The first text item equal to `text`, or nullptr (tests and tools).
const HudItem* hud_find_text(const HudDrawList& list, std::string_view text);
// The first text item starting with `prefix`, or nullptr.
const HudItem* hud_find_prefix(const HudDrawList& list, std::string_view prefix);

// Draws the list in order (main thread, GL context, the 2D pass's projection).
// Every text, and every picture with `rim`, gets the fonts' rim (font_rim_color,
// font_rim_width of the viewport's height) so that it reads on any background.
void hud_draw_execute(const HudDrawList& list);

// Text width in pixels as the fonts measure it (font_type `font`).
float hud_text_width(std::string_view text, float size, int font);
