// SPDX-License-Identifier: GPL-3.0-or-later
// In-game screen draw list: building the items and drawing them with the
// render module's fonts and textures (see hud_ingame_draw.h).
#include "client/hud_ingame_draw.h"

#include <GL/glew.h>

#include <span>
#include <vector>

#include "render/font.h"
#include "render/texture.h"

namespace {

// Records texts, rectangles and pictures as plain items, then replays them through GL. The hud_
// builders only append to a HudDrawList; hud_draw_execute later walks it, sets each item's colour
// and hands it to the drawing helper for its kind. Pictures stay enum values until then, when they
// are matched to a texture, with the white one for a value outside the list. Text measuring and
// drawing share the global font_type, which is switched for the call and put back afterwards.
const Texture& picture_texture(HudPicture picture) {
    switch(picture) {
    case HudPicture::SPLASH: return texture_splash;
    case HudPicture::HEALTH: return texture_health;
    case HudPicture::BLOCK: return texture_block;
    case HudPicture::GRENADE: return texture_grenade;
    case HudPicture::SEMI_AMMO: return texture_semiammo;
    case HudPicture::SMG_AMMO: return texture_smgammo;
    case HudPicture::SHOTGUN_AMMO: return texture_shotgunammo;
    case HudPicture::SCOPE_SEMI: return texture_semi;
    case HudPicture::SCOPE_SMG: return texture_smg;
    case HudPicture::SCOPE_SHOTGUN: return texture_shotgun;
    case HudPicture::CROSSHAIR: return texture_target;
    case HudPicture::INDICATOR: return texture_indicator;
    case HudPicture::PLAYER_ARROW: return texture_player;
    case HudPicture::INTEL: return texture_intel;
    case HudPicture::TENT: return texture_medical;
    case HudPicture::TERRITORY: return texture_command;
    case HudPicture::PALETTE: return palette_texture;
    case HudPicture::MINIMAP: return minimap_texture;
    case HudPicture::TRACER: return texture_tracer;
    }
    return texture_white;
}

// The comparison is exact; colours differing by a rounding step merely start another batch.
bool same_color(const HudColor& a, const HudColor& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Whether `next` can join the text run that `first` starts: a text of the same
// font, size and colour, so that one batch draws both unchanged.
bool joins_text_run(const HudItem& first, const HudItem& next) {
    // Alignment and position are left out on purpose, since draw_text_run works out a separate x
    // for each text.
    return next.kind == HudItemKind::TEXT && next.font == first.font && next.size == first.size &&
           same_color(next.color, first.color);
}

// Draws a run of texts (same font, size and colour) in one
// batch; each text placed by its alignment as on its own.
void draw_text_run(std::span<const HudItem> run, float rim_width) {
    const int saved = font_type;
    font_type = run.front().font;
    const float size = run.front().size;
    std::vector<FontText> texts;
    texts.reserve(run.size());
    for(const HudItem& item : run) {
        float x = item.x;
        if(item.align != HudAlign::LEFT) {
            const float width = font_text_width(item.text, size);
            x -= item.align == HudAlign::CENTRE ? width / 2.0F : width;
        }
        texts.push_back(FontText{item.text, x, item.y});
    }
    font_draw_texts_outlined(texts, size, FontOutline{rim_width});
    font_type = saved;
}

// Fills with the current GL colour, which hud_draw_execute has set. Texturing is off so that no
// bound texture alters it, and blending lets the colour's alpha show what lies beneath.
void draw_rect(const HudItem& item) {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    glVertex2f(item.x, item.y);
    // Since y grows upwards, subtracting h runs the rectangle down from its top edge.
    glVertex2f(item.x, item.y - item.h);
    glVertex2f(item.x + item.w, item.y - item.h);
    glVertex2f(item.x + item.w, item.y);
    glEnd();
    glDisable(GL_BLEND);
}

void draw_picture_at(const HudItem& item, float dx, float dy) {
    const Texture& texture = picture_texture(item.picture);
    if(!item.turned) {
        texture_draw(texture, item.x + dx, item.y + dy, item.w, item.h, item.u, item.v, item.du, item.dv);
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture.texture_id);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    texture_draw_rotated(item.x + dx, item.y + dy, item.w, item.h, item.angle);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

// A picture with a rim: its shape in the rim colour, shifted up to two rim
// widths in each direction, then the picture itself.
void draw_picture(const HudItem& item, float rim_width) {
    if(item.rim && rim_width > 0.0F) {
        float rim[3];
        font_rim_color(item.color.r, item.color.g, item.color.b, rim);
        glColor4f(rim[0], rim[1], rim[2], item.color.a);
        // The silhouette: the rim colour itself where the picture is opaque.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PRIMARY_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PRIMARY_COLOR);
        // Two rim widths: the small pictures have a dark edge of their own
        // inside, which the tint darkens too; the rim lies around both.
        const float width = 2.0F * rim_width;
        for(int dy = -2; dy <= 2; dy++)
            for(int dx = -2; dx <= 2; dx++)
                if(dx != 0 || dy != 0)
                    draw_picture_at(item, static_cast<float>(dx) * width / 2.0F, static_cast<float>(dy) * width / 2.0F);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glColor4f(item.color.r, item.color.g, item.color.b, item.color.a);
    }
    draw_picture_at(item, 0.0F, 0.0F);
}

} // namespace

// Red sits in the lowest byte: 0x0000FF becomes (1, 0, 0). The top byte is ignored, and alpha is 1
// whatever it holds.
HudColor hud_color_word(uint32_t bgr) {
    return hud_color_rgb(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                         static_cast<int>((bgr >> 16) & 0xFF));
}

// Components are not clamped, so callers must keep to 0..255 to get 0..1.
HudColor hud_color_rgb(int r, int g, int b) {
    return {static_cast<float>(r) / 255.0F, static_cast<float>(g) / 255.0F, static_cast<float>(b) / 255.0F, 1.0F};
}

// The text is copied into the item, so callers may pass short-lived buffers, as the map's grid
// labels do.
void hud_text(HudDrawList& list, std::string_view text, float x, float y, float size, HudColor color, HudAlign align,
              int font) {
    HudItem item;
    item.kind = HudItemKind::TEXT;
    item.text = std::string(text);
    item.x = x;
    item.y = y;
    item.size = size;
    item.color = color;
    item.align = align;
    item.font = font;
    list.items.push_back(std::move(item));
}

void hud_rect(HudDrawList& list, float x, float y, float w, float h, HudColor color) {
    HudItem item;
    item.kind = HudItemKind::RECT;
    item.x = x;
    item.y = y;
    item.w = w;
    item.h = h;
    item.color = color;
    list.items.push_back(std::move(item));
}

// The region keeps its default, the whole texture. A caller wanting a part changes
// list.items.back() right after this call, before anything else is appended.
void hud_picture(HudDrawList& list, HudPicture picture, float x, float y, float w, float h, HudColor color) {
    HudItem item;
    item.kind = HudItemKind::PICTURE;
    item.picture = picture;
    item.x = x;
    item.y = y;
    item.w = w;
    item.h = h;
    item.color = color;
    list.items.push_back(std::move(item));
}

// hud_picture appends first, so back() is the item just made; here (cx, cy) is the centre, not the
// top-left corner.
void hud_picture_turned(HudDrawList& list, HudPicture picture, float cx, float cy, float w, float h, float angle,
                        HudColor color) {
    hud_picture(list, picture, cx, cy, w, h, color);
    list.items.back().turned = true;
    list.items.back().angle = angle;
}

// The pointer refers into the list's vector, so appending to the list can leave it dangling. The
// same holds for hud_find_prefix.
const HudItem* hud_find_text(const HudDrawList& list, std::string_view text) {
    for(const HudItem& item : list.items)
        if(item.kind == HudItemKind::TEXT && item.text == text)
            return &item;
    return nullptr;
}

const HudItem* hud_find_prefix(const HudDrawList& list, std::string_view prefix) {
    for(const HudItem& item : list.items)
        if(item.kind == HudItemKind::TEXT && item.text.starts_with(prefix))
            return &item;
    return nullptr;
}

void hud_draw_execute(const HudDrawList& list) {
    const std::vector<HudItem>& items = list.items;
    GLint viewport[4] = {0, 0, 0, 600};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const float rim_width = font_rim_width(viewport[3]);
    for(size_t i = 0; i < items.size();) {
        const HudItem& item = items[i];
        glColor4f(item.color.r, item.color.g, item.color.b, item.color.a);
        if(item.kind == HudItemKind::TEXT) {
            // Consecutive texts of one font, size and colour share draw calls.
            size_t end = i + 1;
            while(end < items.size() && joins_text_run(item, items[end]))
                end++;
            draw_text_run(std::span(items).subspan(i, end - i), rim_width);
            i = end;
            continue;
        }
        if(item.kind == HudItemKind::RECT)
            draw_rect(item);
        else
            draw_picture(item, rim_width);
        i++;
    }
    glColor4f(1.0F, 1.0F, 1.0F, 1.0F);
}

// Swaps the global font_type just for the measurement, so the caller's font selection is
// unchanged.
float hud_text_width(std::string_view text, float size, int font) {
    const int saved = font_type;
    font_type = font;
    const float width = font_text_width(text, size);
    font_type = saved;
    return width;
}
