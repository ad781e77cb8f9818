// SPDX-License-Identifier: GPL-3.0-or-later
// UI toolkit widgets: hover, focus and click handling, framed control text,
// wrapped text, labels, buttons, collapsible headers, text boxes, sliders and
// number fields (dragged, or typed into after a shift-click).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "microui/microui.h"
#include "microui/microui_internal.h"

using namespace mu_detail;

namespace {

// Interactive widgets here work out an id, take a rectangle from the layout, let mu_update_control
// settle hover and focus, and draw the result within the same call. The context carries what must
// last between frames: the hovered and focused ids, the pool of expanded headers, and the one
// number field being typed into. A control must hold hover before a press can give it focus, and
// dragging and typing act on that focus. Sliders and number fields hand over to the text box code
// while they are being edited.
bool in_hover_root(mu_Context* ctx) {
    for(int i = ctx->container_stack.idx - 1; i >= 0; i--) {
        const mu_Container* cnt = ctx->container_stack.items[static_cast<size_t>(i)];
        if(cnt == ctx->hover_root)
            return true;
        // Only the innermost window counts: stop at the first root.
        if(cnt->root)
            break;
    }
    return false;
}

// The header state pool: an id present means expanded.
int treenode_find(mu_Context* ctx, mu_Id id) {
    for(size_t i = 0; i < ctx->treenode_pool.size(); i++)
        if(ctx->treenode_pool[i].id == id)
            return static_cast<int>(i);
    return -1;
}

// Overwrites the slot with the oldest last_update, so in a full pool the header longest without a
// refresh reads as collapsed afterwards. Ties keep the lower index: stamps 7, 3, 3 pick slot 1.
void treenode_add(mu_Context* ctx, mu_Id id) {
    size_t slot = 0;
    for(size_t i = 1; i < ctx->treenode_pool.size(); i++)
        if(ctx->treenode_pool[i].last_update < ctx->treenode_pool[slot].last_update)
            slot = i;
    ctx->treenode_pool[slot] = {id, ctx->frame};
}

void format_value(char* out, size_t size, const char* fmt, float value) {
    std::snprintf(out, size, fmt ? fmt : "%.2f", static_cast<double>(value));
}

// Shift-click turns a slider or number field into a text box until Enter or
// a click elsewhere; the typed number then replaces the value when it reads
// as a finite number. True while the text box is shown.
bool number_textbox(mu_Context* ctx, float* value, mu_Rect r, mu_Id id, const char* fmt, bool* committed) {
    *committed = false;
    // Runs before the caller's mu_update_control, so hover comes from an earlier update. The
    // buffer starts with the printed value, so submitting it untouched commits that text: 0.126
    // under the default format becomes 0.13.
    if((ctx->mouse_pressed & MU_MOUSE_LEFT) && (ctx->key_down & MU_KEY_SHIFT) && ctx->hover == id) {
        ctx->number_edit = id;
        format_value(ctx->number_edit_buf.data(), ctx->number_edit_buf.size(), fmt, *value);
    }
    if(ctx->number_edit != id)
        return false;
    int res = mu_textbox_raw(ctx, ctx->number_edit_buf.data(), MU_NUMBER_EDIT_SIZE, id, r, 0);
    if(!(res & MU_RES_SUBMIT) && ctx->focus == id)
        return true;
    char* end = nullptr;
    float typed = std::strtof(ctx->number_edit_buf.data(), &end);
    // strtof leaves end at the start when it reads no number, so empty text keeps the old value.
    // 12abc is taken as 12, while inf and nan fail the finite test.
    if(end != ctx->number_edit_buf.data() && std::isfinite(typed)) {
        *value = typed;
        *committed = true;
    }
    ctx->number_edit = 0;
    return false;
}

void draw_value_text(mu_Context* ctx, float value, const char* fmt, mu_Rect base, int opt) {
    char text[64];
    format_value(text, sizeof text, fmt, value);
    mu_draw_control_text(ctx, text, base, MuColor::Text, opt);
}

} // namespace

bool mu_mouse_over(mu_Context* ctx, mu_Rect rect) {
    return rect_contains(rect, ctx->mouse_pos) && rect_contains(mu_get_clip_rect(ctx), ctx->mouse_pos) &&
           in_hover_root(ctx);
}

bool mu_update_control(mu_Context* ctx, mu_Id id, mu_Rect rect, int opt) {
    bool over = mu_mouse_over(ctx, rect);
    bool had_focus = ctx->focus == id;
    if(had_focus)
        ctx->updated_focus = true;
    if(opt & MU_OPT_NOINTERACT)
        return false;
    // A press that starts over the control hovers it, even when the move onto
    // it came in the same frame (a slow frame, or a quick click).
    if(over && (!ctx->mouse_down || ctx->mouse_pressed))
        ctx->hover = id;
    if(ctx->focus == id) {
        if(ctx->mouse_pressed && !over)
            mu_set_focus(ctx, 0);
        if(!ctx->mouse_down && !(opt & MU_OPT_HOLDFOCUS))
            mu_set_focus(ctx, 0);
    }
    if(ctx->hover == id) {
        if(!over)
            ctx->hover = 0;
        else if(ctx->mouse_pressed)
            mu_set_focus(ctx, id);
    }
    // A click is a left release over the control that was pressed on it
    // (earlier, or within this same frame).
    bool pressed_here = had_focus || (ctx->mouse_pressed & MU_MOUSE_LEFT);
    return over && (ctx->mouse_released & MU_MOUSE_LEFT) && pressed_here;
}

void mu_draw_control_frame(mu_Context* ctx, mu_Id id, mu_Rect rect, MuColor color, int opt) {
    if(opt & MU_OPT_NOFRAME)
        return;
    // shade adds the step to the enum value, so the hover and focus shades must stay one and two
    // places after Button and Base in MuColor. Focus wins over hover.
    int step = 0;
    if(color == MuColor::Button || color == MuColor::Base)
        step = ctx->focus == id ? 2 : ctx->hover == id ? 1 : 0;
    mu_draw_frame(ctx, rect, shade(color, step));
}

void mu_draw_control_text(mu_Context* ctx, std::string_view text, mu_Rect rect, MuColor color, int opt) {
    int font = ctx->style.font;
    int tw = text_width(ctx, font, text);
    mu_push_clip_rect(ctx, rect);
    mu_Vec2 pos;
    pos.y = rect.y + (rect.h - text_height(ctx, font)) / 2;
    if(opt & MU_OPT_ALIGNCENTER)
        pos.x = rect.x + (rect.w - tw) / 2;
    else if(opt & MU_OPT_ALIGNRIGHT)
        pos.x = rect.x + rect.w - tw - ctx->style.padding;
    else
        pos.x = rect.x + ctx->style.padding;
    mu_draw_text(ctx, font, text, pos, style_color(ctx, color));
    mu_pop_clip_rect(ctx);
}

void mu_text(mu_Context* ctx, std::string_view text) {
    int font = ctx->style.font;
    mu_Color color = style_color(ctx, MuColor::Text);
    mu_layout_begin_column(ctx);
    int width = -1;
    mu_layout_row(ctx, 1, &width, text_height(ctx, font));
    size_t n = text.size();
    size_t p = 0;
    while(true) {
        mu_Rect r = mu_layout_next(ctx);
        // end is where the drawn line stops, q where scanning resumes, one space further on. With
        // room for five equally wide characters, aa bb cc gives aa bb with end 5 and q 6, then cc.
        size_t start = p, end = p, q = p;
        // Whole words while they fit; the first word of a line stays whole.
        while(q < n && text[q] != '\n') {
            size_t word_end = q;
            while(word_end < n && text[word_end] != ' ' && text[word_end] != '\n')
                word_end++;
            // Without the end != start test, a word wider than the row would leave q at p and the
            // outer loop would never advance.
            if(end != start && text_width(ctx, font, text.substr(start, word_end - start)) > r.w)
                break;
            end = word_end;
            q = word_end;
            if(q < n && text[q] == ' ')
                q++;
        }
        mu_draw_text(ctx, font, text.substr(start, end - start), {r.x, r.y}, color);
        if(q >= n)
            break;
        p = text[q] == '\n' ? q + 1 : q;
    }
    mu_layout_end_column(ctx);
}

void mu_label(mu_Context* ctx, std::string_view text) {
    mu_draw_control_text(ctx, text, mu_layout_next(ctx), MuColor::Text, 0);
}

int mu_button_ex(mu_Context* ctx, const char* label, int icon, int opt) {
    mu_Id id = label ? mu_get_id(ctx, std::string_view(label)) : mu_get_id(ctx, &icon, sizeof icon);
    mu_Rect r = mu_layout_next(ctx);
    int res = mu_update_control(ctx, id, r, opt) ? MU_RES_SUBMIT : 0;
    mu_draw_control_frame(ctx, id, r, MuColor::Button, opt);
    if(label)
        mu_draw_control_text(ctx, label, r, MuColor::Text, opt);
    if(icon)
        mu_draw_icon(ctx, icon, r, style_color(ctx, MuColor::Text));
    return res;
}

int mu_header_ex(mu_Context* ctx, std::string_view label, int opt) {
    mu_Id id = mu_get_id(ctx, label);
    // Looked up before the click is applied: slot holds the old state and expanded the new one,
    // and the pair decides below whether a slot is refreshed, freed or claimed.
    int slot = treenode_find(ctx, id);
    int width = -1;
    mu_layout_row(ctx, 1, &width, 0);
    mu_Rect r = mu_layout_next(ctx);
    bool expanded = slot >= 0;
    if(mu_update_control(ctx, id, r, opt))
        expanded = !expanded;
    if(slot >= 0 && expanded)
        ctx->treenode_pool[static_cast<size_t>(slot)].last_update = ctx->frame;
    else if(slot >= 0)
        ctx->treenode_pool[static_cast<size_t>(slot)] = {};
    else if(expanded)
        treenode_add(ctx, id);
    mu_draw_control_frame(ctx, id, r, MuColor::Button, opt);
    mu_draw_icon(ctx, expanded ? MU_ICON_EXPANDED : MU_ICON_COLLAPSED, {r.x, r.y, r.h, r.h},
                 style_color(ctx, MuColor::Text));
    // Moves the text past the square icon, less the padding that mu_draw_control_text adds back:
    // at height 20 and padding 5 the shift is 15 and the text starts at 20.
    r.x += r.h - ctx->style.padding;
    r.w -= r.h - ctx->style.padding;
    mu_draw_control_text(ctx, label, r, MuColor::Text, 0);
    return expanded ? MU_RES_ACTIVE : 0;
}

int mu_textbox_raw(mu_Context* ctx, char* buf, int bufsz, mu_Id id, mu_Rect r, int opt) {
    if(!buf || bufsz <= 0)
        return 0;
    int res = 0;
    mu_update_control(ctx, id, r, opt | MU_OPT_HOLDFOCUS);
    auto cap = static_cast<size_t>(bufsz);
    size_t len = strnlen(buf, cap);
    if(len >= cap) { // no terminator inside the buffer: keep what fits
        len = cap - 1;
        buf[len] = 0;
    }
    if(ctx->focus == id) {
        // len is at most cap - 1 by now, so the subtraction cannot wrap. With cap 8 and len 5 only
        // two bytes fit, and the rest of the input is dropped.
        size_t typed = strnlen(ctx->input_text.data(), MU_INPUT_TEXT_MAX);
        size_t n = std::min(cap - 1 - len, typed);
        if(n > 0) {
            std::memcpy(buf + len, ctx->input_text.data(), n);
            len += n;
            buf[len] = 0;
            res |= MU_RES_CHANGE;
        }
        if((ctx->key_pressed & MU_KEY_BACKSPACE) && len > 0) {
            buf[--len] = 0;
            res |= MU_RES_CHANGE;
        }
        if(ctx->key_pressed & MU_KEY_RETURN) {
            mu_set_focus(ctx, 0);
            res |= MU_RES_SUBMIT;
        }
    }
    mu_draw_control_frame(ctx, id, r, MuColor::Base, opt);
    std::string_view text(buf, len);
    if(ctx->focus == id) {
        int font = ctx->style.font;
        mu_Color color = style_color(ctx, MuColor::Text);
        // The width places both text and caret. In a box 100 wide with padding 5, text 30 wide
        // starts at offset 5; text 120 wide starts at -26, which puts the caret at 94, still
        // inside.
        int tw = text_width(ctx, font, text);
        int th = text_height(ctx, font);
        // A text wider than the box shows its end, where the caret is.
        int textx = r.x + std::min(r.w - ctx->style.padding - tw - 1, ctx->style.padding);
        int texty = r.y + (r.h - th) / 2;
        mu_push_clip_rect(ctx, r);
        mu_draw_text(ctx, font, text, {textx, texty}, color);
        mu_draw_rect(ctx, {textx + tw, texty, 1, th}, color);
        mu_pop_clip_rect(ctx);
    } else {
        mu_draw_control_text(ctx, text, r, MuColor::Text, opt);
    }
    return res;
}

int mu_textbox_ex(mu_Context* ctx, char* buf, int bufsz, int opt) {
    // Hashes the address held in buf, not the text, so the id survives edits to the contents but
    // not a move of the buffer.
    mu_Id id = mu_get_id(ctx, &buf, sizeof buf);
    mu_Rect r = mu_layout_next(ctx);
    return mu_textbox_raw(ctx, buf, bufsz, id, r, opt);
}

int mu_slider_ex(mu_Context* ctx, float* value, float low, float high, float step, const char* fmt, int opt) {
    if(!value)
        return 0;
    float last = *value;
    float v = last;
    mu_Id id = mu_get_id(ctx, &value, sizeof value);
    mu_Rect base = mu_layout_next(ctx);
    bool typed = false;
    if(number_textbox(ctx, &v, base, id, fmt, &typed))
        return 0;
    mu_update_control(ctx, id, base, opt);
    bool dragged = ctx->focus == id && ((ctx->mouse_down | ctx->mouse_pressed) & MU_MOUSE_LEFT);
    if(dragged && base.w > 0) {
        // With x 10, width 200 and range 0 to 10, a mouse at 60 gives 2.5, which step 1 rounds to
        // 3. Rounding can overshoot: 10 with step 4 becomes 12, and the clamp below returns it to
        // 10.
        v = low + static_cast<float>(ctx->mouse_pos.x - base.x) * (high - low) / static_cast<float>(base.w);
        if(step > 0)
            v = low + std::round((v - low) / step) * step;
    }
    // Only a value the slider itself produced is held to its range.
    if(dragged || typed)
        v = std::clamp(v, std::min(low, high), std::max(low, high));
    *value = v;
    int res = v != last ? MU_RES_CHANGE : 0;
    mu_draw_control_frame(ctx, id, base, MuColor::Base, opt);
    float span = high - low;
    int w = ctx->style.thumb_size;
    int x = 0;
    // The guard avoids a division by zero and the undefined conversion of NaN to int. The thumb
    // travels base.w - w to stay inside the track: width 200, thumb 10 and ratio 0.25 give offset
    // 47.
    if(span != 0 && std::isfinite(v))
        x = static_cast<int>(std::clamp((v - low) / span, 0.0F, 1.0F) * static_cast<float>(base.w - w));
    mu_draw_control_frame(ctx, id, {base.x + x, base.y, w, base.h}, MuColor::Button, opt);
    draw_value_text(ctx, v, fmt, base, opt);
    return res;
}

int mu_number_ex(mu_Context* ctx, float* value, float step, const char* fmt, int opt) {
    if(!value)
        return 0;
    float last = *value;
    float v = last;
    mu_Id id = mu_get_id(ctx, &value, sizeof value);
    mu_Rect base = mu_layout_next(ctx);
    bool typed = false;
    if(number_textbox(ctx, &v, base, id, fmt, &typed))
        return 0;
    mu_update_control(ctx, id, base, opt);
    // The drag is relative: 5 pixels to the right with step 0.1 add 0.5. No range is applied, to
    // dragged or typed numbers.
    if(ctx->focus == id && (ctx->mouse_down & MU_MOUSE_LEFT))
        v += static_cast<float>(ctx->mouse_delta.x) * step;
    *value = v;
    int res = v != last ? MU_RES_CHANGE : 0;
    mu_draw_control_frame(ctx, id, base, MuColor::Base, opt);
    draw_value_text(ctx, v, fmt, base, opt);
    return res;
}
