// SPDX-License-Identifier: GPL-3.0-or-later
// UI command drawing: walks a toolkit command list and draws clips as
// scissor boxes, rectangles as untextured quads, text with the client fonts
// and icons through the screen's picture mapping or the country-flag atlas.
#include "render/uidraw.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <GL/glew.h>

#include "base/log.h"
#include "microui/microui.h"
#include "render/font.h"
#include "render/render.h"
#include "render/texture.h"

namespace {

// Ids from this value up skip the screen's picture mapping. They reach render_flag_cell unchanged,
// without 63 being subtracted.
constexpr int FIRST_FLAG_ICON = 63;

// The font module draws and measures with its current font type: switch to
// the command's font for one call and back.
class FontScope {
  public:
    // The current font is saved before the switch. A font id other than the two known ones leaves
    // the current font in place, so the text is still drawn or measured.
    explicit FontScope(int font) : saved_(font_type) {
        if(font == FONT_FIXEDSYS || font == FONT_TERMINAL)
            font_type = font;
    }
    // Restoring in the destructor covers every way out of the caller. Copying is deleted because a
    // second object would restore the font again at another time.
    ~FontScope() { font_type = saved_; }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

  private:
    int saved_;
};

void set_color(mu_Color c) {
    glColor4ub(c.r, c.g, c.b, c.a);
}

// GL wants the box's lower-left corner, so both y and the height are subtracted: in a 600 pixel
// window, y 100 and height 50 give a lower edge of 450.
void draw_clip(const mu_Command& cmd, const UiDrawTarget& target) {
    const mu_Rect& r = cmd.rect;
    // Scissor boxes cannot be negative in size; the "no clip" rectangle is huge but valid.
    glScissor(r.x, target.window_height - r.y - r.h, std::max(r.w, 0), std::max(r.h, 0));
}

void draw_rect(const mu_Command& cmd, const UiDrawTarget& target) {
    set_color(cmd.color);
    // texture_draw_empty uses the caller's GL state, so texturing left on would mix the bound
    // picture into the flat colour.
    glDisable(GL_TEXTURE_2D);
    texture_draw_empty(static_cast<float>(cmd.rect.x), static_cast<float>(target.window_height - cmd.rect.y),
                       static_cast<float>(cmd.rect.w), static_cast<float>(cmd.rect.h));
}

void draw_text(const mu_Context& ctx, const mu_Command& cmd, const UiDrawTarget& target) {
    std::string_view text = mu_command_text(&ctx, cmd);
    if(text.empty())
        return;
    FontScope scope(cmd.font);
    set_color(cmd.color);
    font_draw_text(text, static_cast<float>(cmd.pos.x), static_cast<float>(target.window_height - cmd.pos.y),
                   target.text_size);
    glEnable(GL_BLEND); // the font module switches blending off after its glyphs
}

void draw_flag(const mu_Command& cmd, const UiDrawTarget& target) {
    if(!target.flags)
        return;
    const mu_Rect& r = cmd.rect;
    // A flag is s wide and 0.667 s high, and starts 0.167 s down, which centres it vertically in a
    // square of side s. For s = 30 it starts about 5 pixels down and is about 20 high.
    float s = static_cast<float>(std::min(r.w, r.h));
    float u = 0.0F, v = 0.0F;
    render_flag_cell(cmd.icon, u, v);
    set_color(cmd.color);
    texture_draw(*target.flags, static_cast<float>(r.x), static_cast<float>(target.window_height - r.y) - s * 0.167F, s,
                 s * 0.667F, u, v, RENDER_FLAG_CELL_W, RENDER_FLAG_CELL_H);
}

void draw_icon(const mu_Command& cmd, const UiDrawTarget& target) {
    if(cmd.icon >= FIRST_FLAG_ICON) {
        draw_flag(cmd, target);
    } else if(target.icons) {
        // Preset to false, so a mapping that leaves it alone gets the stretched picture.
        bool square = false;
        const Texture* texture = target.icons(cmd.icon, &square);
        if(!texture)
            return;
        const mu_Rect& r = cmd.rect;
        float w = static_cast<float>(r.w), h = static_cast<float>(r.h);
        // The square stays at the rectangle's top-left corner: 40 x 20 becomes 20 x 20 at the
        // left, not centred.
        if(square)
            w = h = std::min(w, h);
        set_color(cmd.color);
        texture_draw(*texture, static_cast<float>(r.x), static_cast<float>(target.window_height - r.y), w, h);
    }
    // The texture helper switches blending off after its quad.
    glEnable(GL_BLEND);
}

// The length must be explicit: a negative one measures as 0 and does not mean text up to a
// terminator.
int measure_width(void* user, int font, const char* text, int len) {
    const auto* metrics = static_cast<const UiTextMetrics*>(user);
    if(!metrics || !text || len <= 0)
        return 0;
    FontScope scope(font);
    float width =
        font_text_width(std::string_view(text, static_cast<size_t>(len)), static_cast<float>(metrics->height));
    // Rounding up keeps the whole-pixel width from falling below the measured one: 41.2 gives 42.
    return static_cast<int>(std::ceil(width));
}

int measure_height(void* user, int) {
    const auto* metrics = static_cast<const UiTextMetrics*>(user);
    return metrics ? metrics->height : 0;
}

} // namespace

// Clip commands change GL state for the commands after them, so list order matters. Until the
// first one, the scissor box left from earlier drawing applies.
void uidraw_commands(const mu_Context& ctx, const UiDrawTarget& target) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_SCISSOR_TEST);
    MuCommandCursor cursor;
    while(const mu_Command* cmd = mu_next_command(&ctx, cursor)) {
        switch(cmd->type) {
        case MuCommandType::Clip: draw_clip(*cmd, target); break;
        case MuCommandType::Rect: draw_rect(*cmd, target); break;
        case MuCommandType::Text: draw_text(ctx, *cmd, target); break;
        case MuCommandType::Icon: draw_icon(*cmd, target); break;
        case MuCommandType::Jump: break; // followed by the walk itself
        }
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    // Back to white, so the last command's colour does not tint later drawing.
    glColor4f(1.0F, 1.0F, 1.0F, 1.0F);
}

// Examples: 600 gives 16, and 1080 gives 28.8, rounded to 29.
int uidraw_text_height(int window_height) {
    return static_cast<int>(std::lround(static_cast<double>(window_height) / 600.0 * 16.0));
}

// Only the pointer is stored, so metrics must outlive the context's use of it.
void uidraw_install_metrics(mu_Context* ctx, UiTextMetrics* metrics) {
    ctx->text_width = measure_width;
    ctx->text_height = measure_height;
    ctx->measure_user = metrics;
}

void uidraw_reset_context(mu_Context* ctx, UiTextMetrics* metrics, int window_height) {
    // Must come first: it clears the context, and would wipe colours and callbacks set before it.
    mu_init(ctx);
    ctx->style.colors[static_cast<size_t>(MuColor::PanelBg)] = {10, 10, 10, 192};
    ctx->style.colors[static_cast<size_t>(MuColor::ButtonHover)] = {95, 95, 70, 255};
    ctx->style.colors[static_cast<size_t>(MuColor::ScrollThumb)] = {128, 128, 128, 255};
    metrics->height = uidraw_text_height(window_height);
    uidraw_install_metrics(ctx, metrics);
}

void uidraw_frame(mu_Context* ctx, const UiFrame& frame) {
    if(!ctx)
        return;
    const float sx = static_cast<float>(frame.window_width) / 800.0F;
    const float sy = static_cast<float>(frame.window_height) / 600.0F;
    const UiStyleSizes sizes = render_ui_style_sizes(sy);
    ctx->style.padding = sizes.padding;
    ctx->style.spacing = sizes.spacing;
    ctx->style.title_height = sizes.title_height;
    ctx->style.scrollbar_size = sizes.scrollbar_size;
    ctx->style.thumb_size = sizes.thumb_size;
    const int text_height = uidraw_text_height(frame.window_height);
    if(ctx->text_height == measure_height && ctx->measure_user)
        static_cast<UiTextMetrics*>(ctx->measure_user)->height = text_height;
    ctx->popup_bounds = {0, 0, frame.window_width, frame.window_height};
    mu_begin(ctx);
    if(frame.build)
        frame.build(ctx, sx, sy);
    if(!mu_end(ctx))
        log_error("UI frame left a toolkit stack unbalanced or overfull");
    UiDrawTarget target;
    target.window_height = frame.window_height;
    target.text_size = static_cast<float>(text_height);
    target.icons = frame.icons;
    target.flags = frame.flags;
    uidraw_commands(*ctx, target);
}
