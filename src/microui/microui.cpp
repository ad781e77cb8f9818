// SPDX-License-Identifier: GPL-3.0-or-later
// UI toolkit core: the context's frame cycle, input, ids, clipping, the
// command list with its jump chain, the layout rows and columns, and the
// retained containers (windows, popups, panels) with their scroll bars.
#include "microui/microui.h"

#include <algorithm>
#include <cstring>

#include "microui/microui_internal.h"

using namespace mu_detail;

namespace {

// Window colours of the default style.
constexpr std::array<mu_Color, MU_COLOR_COUNT> DEFAULT_COLORS = {{
    {230, 230, 230, 255}, // Text
    {25, 25, 25, 255},    // Border
    {50, 50, 50, 255},    // WindowBg
    {25, 25, 25, 255},    // TitleBg
    {240, 240, 240, 255}, // TitleText
    {0, 0, 0, 0},         // PanelBg
    {75, 75, 75, 255},    // Button
    {95, 95, 95, 255},    // ButtonHover
    {115, 115, 115, 255}, // ButtonFocus
    {30, 30, 30, 255},    // Base
    {35, 35, 35, 255},    // BaseHover
    {40, 40, 40, 255},    // BaseFocus
    {43, 43, 43, 255},    // ScrollBase
    {30, 30, 30, 255},    // ScrollThumb
}};

constexpr uint32_t HASH_SEED = 2166136261U; // FNV-1a offset basis

// Reserved so that the jumps of every root still fit when the list is full.
constexpr int JUMP_RESERVE = MU_ROOT_MAX * 2;

// FNV-1a over the bytes, continuing from h, which lets a parent's id seed its children's ids. The
// unsigned product is meant to wrap. With no bytes the result is h itself, so an empty name has
// the same id as its parent.
uint32_t hash_bytes(uint32_t h, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for(size_t i = 0; i < size; i++)
        h = (h ^ p[i]) * 16777619U;
    return h;
}

// Appends a cleared entry, or sets the error flag and returns nullptr when the list is full.
// Ordinary commands stop JUMP_RESERVE entries before jumps do, so a window that overflows the list
// can still be closed and chained.
mu_Command* push_command(mu_Context* ctx, MuCommandType type) {
    int limit = type == MuCommandType::Jump ? MU_COMMAND_MAX : MU_COMMAND_MAX - JUMP_RESERVE;
    if(ctx->command_count >= limit) {
        ctx->error = true;
        return nullptr;
    }
    mu_Command& cmd = ctx->commands[static_cast<size_t>(ctx->command_count)];
    cmd = mu_Command{};
    cmd.type = type;
    ctx->command_count++;
    return &cmd;
}

// Returns the index of the new jump, because its destination is known only later; -1 when the list
// is full, which set_jump ignores.
int push_jump(mu_Context* ctx) {
    mu_Command* cmd = push_command(ctx, MuCommandType::Jump);
    return cmd ? ctx->command_count - 1 : -1;
}

void set_jump(mu_Context* ctx, int at, int destination) {
    if(at >= 0 && at < ctx->command_count)
        ctx->commands[static_cast<size_t>(at)].jump = destination;
}

// The body is shifted by the scroll offset, so a body at y 100 scrolled by 30 lays its first item
// out at y 70. The very low start of max lets the first item set it, even at negative coordinates.
void push_layout(mu_Context* ctx, mu_Rect body, mu_Vec2 scroll) {
    mu_Layout layout;
    layout.body = {body.x - scroll.x, body.y - scroll.y, body.w, body.h};
    layout.max = {-0x1000000, -0x1000000};
    // After a failed push the top is still the enclosing layout, and the row set below would
    // overwrite that one.
    if(!stack_push(ctx, ctx->layout_stack, layout))
        return;
    int width = 0;
    mu_layout_row(ctx, 1, &width, 0);
}

// Measures what was laid out and undoes the container, layout and id pushes of the matching begin
// call. Both max and body include the scroll shift, so it cancels out of the size. The next
// frame's push_container_body reads this size to decide on scroll bars.
void pop_container(mu_Context* ctx) {
    mu_Container* cnt = mu_get_current_container(ctx);
    mu_Layout* layout = stack_top(ctx->layout_stack);
    if(cnt && layout) {
        cnt->content_size.x = layout->max.x - layout->body.x;
        cnt->content_size.y = layout->max.y - layout->body.y;
    }
    stack_pop(ctx, ctx->container_stack);
    stack_pop(ctx, ctx->layout_stack);
    mu_pop_id(ctx);
}

// Ascending depth, back to front: the command walk reaches the front window last, so it is drawn
// over the others.
void sort_roots(mu_Context* ctx) {
    auto begin = ctx->root_list.items.begin();
    std::stable_sort(begin, begin + ctx->root_list.idx,
                     [](const mu_Container* a, const mu_Container* b) { return a->zindex < b->zindex; });
}

// Renumbers the depths before the counter could overflow, keeping their order.
void renumber_depths(mu_Context* ctx) {
    if(ctx->last_zindex < (1 << 30))
        return;
    // The whole pool is renumbered, not just this frame's roots, so a window that was not built
    // now keeps its place. Depths 5, 900 and 40 become 1, 3 and 2, and the next raised window gets
    // a number above them all.
    std::array<mu_Container*, MU_CONTAINER_POOL_SIZE> order{};
    for(size_t i = 0; i < order.size(); i++)
        order[i] = &ctx->containers[i];
    std::stable_sort(order.begin(), order.end(),
                     [](const mu_Container* a, const mu_Container* b) { return a->zindex < b->zindex; });
    for(size_t i = 0; i < order.size(); i++)
        order[i]->zindex = static_cast<int>(i) + 1;
    ctx->last_zindex = static_cast<int>(order.size());
}

// Links the roots' command ranges in depth order: the walk enters at command
// 0 (the first-built root's opening jump), each root's closing jump leads to
// the next root's first command, the last one's to the end. Opening jumps met
// inside another root's range skip the nested root (set when it closed).
void chain_roots(mu_Context* ctx) {
    // Needs the roots sorted already. Example: A holds commands 0 to 5, B holds 6 to 9, and B lies
    // behind A. Command 0 then jumps to 7, B's closing jump at 9 leads to 1, and A's at 5 leads to
    // 10, the end. The + 1 steps over a root's own opening jump.
    int n = ctx->root_list.idx;
    for(int i = 0; i < n; i++) {
        mu_Container* cnt = ctx->root_list.items[static_cast<size_t>(i)];
        int next = i + 1 < n ? ctx->root_list.items[static_cast<size_t>(i + 1)]->head + 1 : ctx->command_count;
        set_jump(ctx, cnt->tail, next);
    }
    if(n > 0 && ctx->command_count > 0 && ctx->commands[0].type == MuCommandType::Jump)
        ctx->commands[0].jump = ctx->root_list.items[0]->head + 1;
}

// Expects room in the container stack and root list, which mu_begin_window_ex checks first. The
// opening jump must precede everything the window draws. A tail of -1 marks a window not yet
// closed, and chain_roots sets no jump for it.
void begin_root_container(mu_Context* ctx, mu_Container* cnt) {
    stack_push(ctx, ctx->container_stack, cnt);
    stack_push(ctx, ctx->root_list, cnt);
    cnt->root = true;
    cnt->head = push_jump(ctx);
    cnt->tail = -1;
    // The window under the mouse with the greatest depth takes hover next frame.
    if(rect_contains(cnt->rect, ctx->mouse_pos) &&
       (!ctx->next_hover_root || cnt->zindex > ctx->next_hover_root->zindex))
        ctx->next_hover_root = cnt;
    // A window starts with clipping off, whatever encloses its code.
    stack_push(ctx, ctx->clip_stack, UNCLIPPED);
}

void end_root_container(mu_Context* ctx) {
    mu_Container* cnt = mu_get_current_container(ctx);
    if(cnt) {
        // The closing jump goes in first, so that command_count then points past it and the
        // opening jump skips the entire window when met inside another root's range.
        cnt->tail = push_jump(ctx);
        set_jump(ctx, cnt->head, ctx->command_count);
    }
    mu_pop_clip_rect(ctx);
    pop_container(ctx);
}

// cs is the content size with padding, body the visible part. Content 400 high in a body of 100
// gives a maxscroll of 300: dragging the bar by 10 scrolls by 40, the thumb is 25 high unless
// thumb_size is larger, and at scroll 150 it sits 37 below the top.
void scrollbar_y(mu_Context* ctx, mu_Container* cnt, mu_Rect body, mu_Vec2 cs) {
    int maxscroll = cs.y - body.h;
    if(maxscroll <= 0 || body.h <= 0) {
        // Content that has shrunk to fit must not stay displaced by an old offset.
        cnt->scroll.y = 0;
        return;
    }
    mu_Id id = mu_get_id(ctx, "!scrollbary");
    // The bar lies just outside body, in the strip that push_container_body has already cut off
    // for it.
    mu_Rect base = {body.x + body.w, body.y, ctx->style.scrollbar_size, body.h};
    mu_update_control(ctx, id, base, 0);
    if(ctx->focus == id && (ctx->mouse_down & MU_MOUSE_LEFT))
        cnt->scroll.y += ctx->mouse_delta.y * cs.y / base.h;
    // The clamp also catches wheel movement, which mu_end adds to the offset without a limit in
    // the frame before.
    cnt->scroll.y = std::clamp(cnt->scroll.y, 0, maxscroll);
    mu_draw_frame(ctx, base, MuColor::ScrollBase);
    mu_Rect thumb = base;
    thumb.h = std::max(ctx->style.thumb_size, base.h * body.h / cs.y);
    thumb.y += cnt->scroll.y * (base.h - thumb.h) / maxscroll;
    mu_draw_frame(ctx, thumb, MuColor::ScrollThumb);
    // A container built later replaces an earlier one here, so a scrolling panel under the mouse
    // takes the wheel from the window around it. Containers without overflow return above and
    // don't claim it through this bar.
    if(mu_mouse_over(ctx, body))
        ctx->scroll_target = cnt;
}

// The same calculation as scrollbar_y along the other axis, under its own id so that the two bars
// don't share focus.
void scrollbar_x(mu_Context* ctx, mu_Container* cnt, mu_Rect body, mu_Vec2 cs) {
    int maxscroll = cs.x - body.w;
    if(maxscroll <= 0 || body.w <= 0) {
        cnt->scroll.x = 0;
        return;
    }
    mu_Id id = mu_get_id(ctx, "!scrollbarx");
    mu_Rect base = {body.x, body.y + body.h, body.w, ctx->style.scrollbar_size};
    mu_update_control(ctx, id, base, 0);
    if(ctx->focus == id && (ctx->mouse_down & MU_MOUSE_LEFT))
        cnt->scroll.x += ctx->mouse_delta.x * cs.x / base.w;
    cnt->scroll.x = std::clamp(cnt->scroll.x, 0, maxscroll);
    mu_draw_frame(ctx, base, MuColor::ScrollBase);
    mu_Rect thumb = base;
    thumb.w = std::max(ctx->style.thumb_size, base.w * body.w / cs.x);
    thumb.x += cnt->scroll.x * (base.w - thumb.w) / maxscroll;
    mu_draw_frame(ctx, thumb, MuColor::ScrollThumb);
    if(mu_mouse_over(ctx, body))
        ctx->scroll_target = cnt;
}

void push_container_body(mu_Context* ctx, mu_Container* cnt, mu_Rect body, int opt) {
    if(!(opt & MU_OPT_NOSCROLL)) {
        int sz = ctx->style.scrollbar_size;
        // This is the size measured when the container was last closed, since its content for this
        // frame is not laid out yet. Bars therefore appear or vanish one frame after the content
        // changes.
        mu_Vec2 cs = {cnt->content_size.x + ctx->style.padding * 2, cnt->content_size.y + ctx->style.padding * 2};
        mu_push_clip_rect(ctx, body);
        // Room for a scroll bar is taken only where the content overflows.
        if(cs.y > body.h)
            body.w -= sz;
        // Tests the width already narrowed by the vertical bar. With a body of 100 x 100, bars 12
        // wide and content 95 x 150, the width drops to 88, so 95 no longer fits and a horizontal
        // bar is needed too.
        if(cs.x > body.w)
            body.h -= sz;
        scrollbar_y(ctx, cnt, body, cs);
        scrollbar_x(ctx, cnt, body, cs);
        mu_pop_clip_rect(ctx);
    }
    push_layout(ctx, expand_rect(body, -ctx->style.padding), cnt->scroll);
    // The body without its scroll bars; the begin functions clip the content to it.
    cnt->body = body;
}

// Title bar with dragging and the close button; returns the body below it.
mu_Rect window_title_bar(mu_Context* ctx, mu_Container* cnt, std::string_view title, mu_Rect rect, int opt) {
    mu_Rect body = rect;
    mu_Rect tr = rect;
    tr.h = ctx->style.title_height;
    mu_draw_frame(ctx, tr, MuColor::TitleBg);
    mu_Id id = mu_get_id(ctx, "!title");
    mu_update_control(ctx, id, tr, opt);
    mu_draw_control_text(ctx, title, tr, MuColor::TitleText, opt);
    // Moves the stored rectangle only. This frame is still drawn from the copy in rect, so the
    // window follows the mouse one frame later.
    if(id == ctx->focus && (ctx->mouse_down & MU_MOUSE_LEFT)) {
        cnt->rect.x += ctx->mouse_delta.x;
        cnt->rect.y += ctx->mouse_delta.y;
    }
    body.y += tr.h;
    body.h -= tr.h;
    if(!(opt & MU_OPT_NOCLOSE)) {
        mu_Id close = mu_get_id(ctx, "!close");
        mu_Rect r = {tr.x + tr.w - tr.h, tr.y, tr.h, tr.h};
        mu_draw_icon(ctx, MU_ICON_CLOSE, r, style_color(ctx, MuColor::TitleText));
        // The window is still built to its end in this frame, and the caller must still end it;
        // from the next frame on mu_begin_window_ex returns 0.
        if(mu_update_control(ctx, close, r, opt))
            cnt->open = false;
    }
    return body;
}

// A square of the title bar's height in the bottom right corner. Dragging changes the stored size
// for the next frame and stops at 96 x 64.
void window_resize_handle(mu_Context* ctx, mu_Container* cnt, mu_Rect rect, int opt) {
    int sz = ctx->style.title_height;
    mu_Id id = mu_get_id(ctx, "!resize");
    mu_Rect r = {rect.x + rect.w - sz, rect.y + rect.h - sz, sz, sz};
    mu_update_control(ctx, id, r, opt);
    if(id == ctx->focus && (ctx->mouse_down & MU_MOUSE_LEFT)) {
        cnt->rect.w = std::max(96, cnt->rect.w + ctx->mouse_delta.x);
        cnt->rect.h = std::max(64, cnt->rect.h + ctx->mouse_delta.y);
    }
}

} // namespace

namespace mu_detail {

// Without a measuring callback the width counts as 0. The length is passed along because a
// string_view need not end in a zero byte.
int text_width(mu_Context* ctx, int font, std::string_view text) {
    if(!ctx->text_width || text.empty())
        return 0;
    return ctx->text_width(ctx->measure_user, font, text.data(), static_cast<int>(text.size()));
}

int text_height(mu_Context* ctx, int font) {
    return ctx->text_height ? ctx->text_height(ctx->measure_user, font) : ctx->style.size.y;
}

mu_Layout& current_layout(mu_Context* ctx) {
    mu_Layout* top = stack_top(ctx->layout_stack);
    if(top)
        return *top;
    // Widgets called outside any window lay out in a scratch record.
    ctx->error = true;
    // The record is reset on each call, so such widgets don't flow after one another. The error
    // flag makes mu_end return false.
    ctx->scratch_layout = mu_Layout{};
    ctx->scratch_layout.items = 1;
    return ctx->scratch_layout;
}

// Finds the container by id or creates it open and in front. With MU_OPT_CLOSED an unknown id
// gives nullptr and takes no slot, and looking up a closed container doesn't refresh its age, so
// its slot can be reused.
mu_Container* get_container(mu_Context* ctx, mu_Id id, int opt) {
    for(size_t i = 0; i < ctx->container_pool.size(); i++) {
        if(ctx->container_pool[i].id == id) {
            if(ctx->containers[i].open || !(opt & MU_OPT_CLOSED))
                ctx->container_pool[i].last_update = ctx->frame;
            return &ctx->containers[i];
        }
    }
    if(opt & MU_OPT_CLOSED)
        return nullptr;
    // A new container takes a free slot, else the one unused for longest.
    size_t slot = 0;
    for(size_t i = 1; i < ctx->container_pool.size(); i++)
        if(ctx->container_pool[i].last_update < ctx->container_pool[slot].last_update)
            slot = i;
    ctx->container_pool[slot] = {id, ctx->frame};
    // Clearing drops the scroll offset and rectangle of the slot's former owner; a zero width
    // tells mu_begin_window_ex to use the caller's rectangle.
    ctx->containers[slot] = mu_Container{};
    ctx->containers[slot].open = true;
    mu_bring_to_front(ctx, &ctx->containers[slot]);
    return &ctx->containers[slot];
}

} // namespace mu_detail

mu_Style mu_default_style() {
    mu_Style style;
    style.colors = DEFAULT_COLORS;
    return style;
}

// Resets state and counters but leaves the text measuring callbacks and measure_user as they are,
// as well as the old contents of the command list and text pool, which the zero counts make
// unreachable.
void mu_init(mu_Context* ctx) {
    ctx->style = mu_default_style();
    ctx->hover = ctx->focus = ctx->last_id = 0;
    ctx->last_rect = {};
    ctx->last_zindex = 0;
    ctx->updated_focus = false;
    ctx->frame = 0;
    ctx->hover_root = ctx->next_hover_root = ctx->scroll_target = nullptr;
    ctx->number_edit_buf.fill(0);
    ctx->number_edit = 0;
    ctx->error = false;
    ctx->command_count = 0;
    ctx->text_used = 0;
    ctx->root_list.idx = ctx->container_stack.idx = ctx->clip_stack.idx = 0;
    ctx->id_stack.idx = ctx->layout_stack.idx = 0;
    ctx->container_pool.fill({});
    ctx->containers.fill({});
    ctx->treenode_pool.fill({});
    ctx->mouse_pos = ctx->last_mouse_pos = ctx->mouse_delta = ctx->scroll_delta = {};
    ctx->mouse_down = ctx->mouse_pressed = ctx->mouse_released = 0;
    ctx->key_down = ctx->key_pressed = 0;
    ctx->input_text.fill(0);
}

// Discards the previous frame's commands and text, so they must be drawn before this call. Input
// has to arrive before it as well: the mouse movement is taken here as the difference from the
// position at the last mu_end.
void mu_begin(mu_Context* ctx) {
    ctx->command_count = 0;
    ctx->text_used = 0;
    ctx->root_list.idx = 0;
    ctx->scroll_target = nullptr;
    ctx->hover_root = ctx->next_hover_root;
    ctx->next_hover_root = nullptr;
    ctx->mouse_delta = {ctx->mouse_pos.x - ctx->last_mouse_pos.x, ctx->mouse_pos.y - ctx->last_mouse_pos.y};
    ctx->error = false;
    ctx->frame++;
}

bool mu_end(mu_Context* ctx) {
    // Read before the stacks are emptied below, which keeps a missing end call from carrying over
    // into the next frame.
    bool balanced = ctx->container_stack.idx == 0 && ctx->clip_stack.idx == 0 && ctx->id_stack.idx == 0 &&
                    ctx->layout_stack.idx == 0;
    ctx->container_stack.idx = ctx->clip_stack.idx = ctx->id_stack.idx = ctx->layout_stack.idx = 0;
    if(ctx->scroll_target) {
        ctx->scroll_target->scroll.x += ctx->scroll_delta.x;
        ctx->scroll_target->scroll.y += ctx->scroll_delta.y;
    }
    // Focus lasts only while something confirms it during the frame, so a widget that is no longer
    // built loses it.
    if(!ctx->updated_focus)
        ctx->focus = 0;
    ctx->updated_focus = false;
    // A click on a window that is not in front raises it.
    if(ctx->mouse_pressed && ctx->next_hover_root && ctx->next_hover_root->zindex < ctx->last_zindex &&
       ctx->next_hover_root->zindex >= 0)
        mu_bring_to_front(ctx, ctx->next_hover_root);
    renumber_depths(ctx);
    // One-frame input is cleared at the end rather than in mu_begin, because events for the next
    // frame arrive between the two.
    ctx->key_pressed = 0;
    ctx->input_text[0] = 0;
    ctx->mouse_pressed = 0;
    ctx->mouse_released = 0;
    ctx->scroll_delta = {};
    ctx->last_mouse_pos = ctx->mouse_pos;
    // Sorting follows the raise and the renumbering, so a clicked window is already in front in
    // this frame's picture; chaining needs the sorted order.
    sort_roots(ctx);
    chain_roots(ctx);
    return balanced && !ctx->error;
}

void mu_set_focus(mu_Context* ctx, mu_Id id) {
    ctx->focus = id;
    ctx->updated_focus = true;
}

// The id depends on the enclosing id as well as the data, so equal labels in different windows
// stay apart, while equal ones at the same level share an id. It is also kept in last_id, where
// mu_begin_panel_ex picks it up.
mu_Id mu_get_id(mu_Context* ctx, const void* data, size_t size) {
    const mu_Id* top = stack_top(ctx->id_stack);
    mu_Id h = hash_bytes(top ? *top : HASH_SEED, data, size);
    ctx->last_id = h;
    return h;
}

mu_Id mu_get_id(mu_Context* ctx, std::string_view text) {
    return mu_get_id(ctx, text.data(), text.size());
}

void mu_push_id(mu_Context* ctx, const void* data, size_t size) {
    stack_push(ctx, ctx->id_stack, mu_get_id(ctx, data, size));
}

void mu_push_id(mu_Context* ctx, std::string_view text) {
    mu_push_id(ctx, text.data(), text.size());
}

void mu_pop_id(mu_Context* ctx) {
    stack_pop(ctx, ctx->id_stack);
}

void mu_push_clip_rect(mu_Context* ctx, mu_Rect rect) {
    // Intersecting with the current rectangle means a nested clip can only shrink the area. Root
    // windows get out of it by pushing UNCLIPPED directly.
    stack_push(ctx, ctx->clip_stack, intersect_rects(rect, mu_get_clip_rect(ctx)));
}

void mu_pop_clip_rect(mu_Context* ctx) {
    stack_pop(ctx, ctx->clip_stack);
}

mu_Rect mu_get_clip_rect(mu_Context* ctx) {
    const mu_Rect* top = stack_top(ctx->clip_stack);
    return top ? *top : UNCLIPPED;
}

// Returns 0 for entirely outside, 1 for partly visible and 2 for entirely inside. Touching an edge
// is not outside: with a clip from 0 to 100, a rectangle 10 wide at x 100 gives 1, at x 101 it
// gives 0.
int mu_check_clip(mu_Context* ctx, mu_Rect r) {
    mu_Rect c = mu_get_clip_rect(ctx);
    if(r.x > c.x + c.w || r.x + r.w < c.x || r.y > c.y + c.h || r.y + r.h < c.y)
        return 0;
    if(r.x >= c.x && r.x + r.w <= c.x + c.w && r.y >= c.y && r.y + r.h <= c.y + c.h)
        return 2;
    return 1;
}

mu_Container* mu_get_current_container(mu_Context* ctx) {
    mu_Container** top = stack_top(ctx->container_stack);
    return top ? *top : nullptr;
}

// Creates the container, open, when the name is new. The id depends on the id stack, so the same
// name at another nesting level is another container.
mu_Container* mu_get_container(mu_Context* ctx, std::string_view name) {
    return get_container(ctx, mu_get_id(ctx, name), 0);
}

void mu_bring_to_front(mu_Context* ctx, mu_Container* cnt) {
    if(cnt)
        cnt->zindex = ++ctx->last_zindex;
}

// --- input ---

void mu_input_mousemove(mu_Context* ctx, int x, int y) {
    ctx->mouse_pos = {x, y};
}

// The position is updated first so that the click counts where it happened. mouse_down holds the
// current state, while mouse_pressed keeps the press until mu_end, even if the button is released
// before the next frame.
void mu_input_mousedown(mu_Context* ctx, int x, int y, int btn) {
    mu_input_mousemove(ctx, x, y);
    ctx->mouse_down |= btn;
    ctx->mouse_pressed |= btn;
}

void mu_input_mouseup(mu_Context* ctx, int x, int y, int btn) {
    mu_input_mousemove(ctx, x, y);
    ctx->mouse_down &= ~btn;
    ctx->mouse_released |= btn;
}

void mu_input_scroll(mu_Context* ctx, int x, int y) {
    ctx->scroll_delta.x += x;
    ctx->scroll_delta.y += y;
}

void mu_input_keydown(mu_Context* ctx, int key) {
    ctx->key_pressed |= key;
    ctx->key_down |= key;
}

void mu_input_keyup(mu_Context* ctx, int key) {
    ctx->key_down &= ~key;
}

// Appends to the text gathered since the last mu_end and drops what exceeds MU_INPUT_TEXT_MAX
// bytes. The buffer needs one byte more than that for the terminator.
void mu_input_text(mu_Context* ctx, const char* text) {
    if(!text)
        return;
    size_t len = strnlen(ctx->input_text.data(), MU_INPUT_TEXT_MAX);
    size_t room = MU_INPUT_TEXT_MAX - len;
    size_t n = strnlen(text, room);
    std::memcpy(ctx->input_text.data() + len, text, n);
    ctx->input_text[len + n] = 0;
}

// --- command list ---

const mu_Command* mu_next_command(const mu_Context* ctx, MuCommandCursor& cursor) {
    // Every jump goes to a later root or the end, so a walk takes at most
    // count steps; the bound only guards against a damaged chain.
    while(cursor.index >= 0 && cursor.index < ctx->command_count && cursor.steps <= ctx->command_count) {
        const mu_Command& cmd = ctx->commands[static_cast<size_t>(cursor.index)];
        cursor.steps++;
        if(cmd.type == MuCommandType::Jump) {
            cursor.index = cmd.jump;
            continue;
        }
        // The cursor moves on before the command is returned, so the next call resumes behind it.
        // Jumps are followed here and don't reach the caller.
        cursor.index++;
        return &cmd;
    }
    return nullptr;
}

// Text commands hold an offset into the shared pool. The view is not zero-terminated and holds
// good until the next frame's text overwrites the pool.
std::string_view mu_command_text(const mu_Context* ctx, const mu_Command& cmd) {
    if(cmd.type != MuCommandType::Text || cmd.text_offset < 0 || cmd.text_len < 0 ||
       cmd.text_offset + cmd.text_len > ctx->text_used)
        return {};
    return {ctx->text_pool.data() + cmd.text_offset, static_cast<size_t>(cmd.text_len)};
}

// Records a clip change for whoever draws the list; the toolkit's own clip stack is not touched.
void mu_set_clip(mu_Context* ctx, mu_Rect rect) {
    if(mu_Command* cmd = push_command(ctx, MuCommandType::Clip))
        cmd->rect = rect;
}

void mu_draw_rect(mu_Context* ctx, mu_Rect rect, mu_Color color) {
    // Rectangles are cut to size here, so they need no clip commands around them.
    rect = intersect_rects(rect, mu_get_clip_rect(ctx));
    if(rect.w <= 0 || rect.h <= 0)
        return;
    if(mu_Command* cmd = push_command(ctx, MuCommandType::Rect)) {
        cmd->rect = rect;
        cmd->color = color;
    }
}

// The top and bottom edges leave out the corners, which the sides cover, so a translucent colour
// is not blended twice there. A box 10 wide gets a top edge of 8.
void mu_draw_box(mu_Context* ctx, mu_Rect r, mu_Color color) {
    mu_draw_rect(ctx, {r.x + 1, r.y, r.w - 2, 1}, color);
    mu_draw_rect(ctx, {r.x + 1, r.y + r.h - 1, r.w - 2, 1}, color);
    mu_draw_rect(ctx, {r.x, r.y, 1, r.h}, color);
    mu_draw_rect(ctx, {r.x + r.w - 1, r.y, 1, r.h}, color);
}

void mu_draw_text(mu_Context* ctx, int font, std::string_view text, mu_Vec2 pos, mu_Color color) {
    mu_Rect rect = {pos.x, pos.y, text_width(ctx, font, text), text_height(ctx, font)};
    int clipped = mu_check_clip(ctx, rect);
    if(clipped == 0)
        return;
    // Checked before the clip command is recorded, so text that doesn't fit leaves nothing behind.
    if(text.size() > static_cast<size_t>(MU_TEXT_POOL_SIZE - ctx->text_used)) {
        ctx->error = true;
        return;
    }
    // Only partly visible text needs the drawer to clip. The clip is lifted again afterwards,
    // because the commands that follow expect none.
    if(clipped == 1)
        mu_set_clip(ctx, mu_get_clip_rect(ctx));
    if(mu_Command* cmd = push_command(ctx, MuCommandType::Text)) {
        std::memcpy(ctx->text_pool.data() + ctx->text_used, text.data(), text.size());
        cmd->text_offset = ctx->text_used;
        cmd->text_len = static_cast<int>(text.size());
        ctx->text_used += cmd->text_len;
        cmd->pos = pos;
        cmd->color = color;
        cmd->font = font;
    }
    if(clipped == 1)
        mu_set_clip(ctx, UNCLIPPED);
}

void mu_draw_icon(mu_Context* ctx, int id, mu_Rect rect, mu_Color color) {
    int clipped = mu_check_clip(ctx, rect);
    if(clipped == 0)
        return;
    if(clipped == 1)
        mu_set_clip(ctx, mu_get_clip_rect(ctx));
    if(mu_Command* cmd = push_command(ctx, MuCommandType::Icon)) {
        cmd->icon = id;
        cmd->rect = rect;
        cmd->color = color;
    }
    if(clipped == 1)
        mu_set_clip(ctx, UNCLIPPED);
}

void mu_draw_frame(mu_Context* ctx, mu_Rect rect, MuColor color) {
    mu_draw_rect(ctx, rect, style_color(ctx, color));
    if(color == MuColor::ScrollBase || color == MuColor::ScrollThumb || color == MuColor::TitleBg)
        return;
    // The border lies one pixel outside rect. A border colour with alpha 0 turns it off.
    const mu_Color& border = style_color(ctx, MuColor::Border);
    if(border.a)
        mu_draw_box(ctx, expand_rect(rect, 1), border);
}

// --- layout ---

void mu_layout_row(mu_Context* ctx, int items, const int* widths, int height) {
    // Starts a new row below the lowest item so far, even when the current row is unfinished. Null
    // widths keep the previous ones, which is how mu_layout_next repeats a full row.
    mu_Layout& layout = current_layout(ctx);
    items = std::clamp(items, 0, MU_MAX_WIDTHS);
    if(widths)
        std::copy(widths, widths + items, layout.widths.begin());
    layout.items = items;
    layout.position = {layout.indent, layout.next_row};
    layout.size.y = height;
    layout.item_index = 0;
}

mu_Rect mu_layout_next(mu_Context* ctx) {
    mu_Layout& layout = current_layout(ctx);
    if(layout.item_index == layout.items)
        mu_layout_row(ctx, layout.items, nullptr, layout.size.y);
    mu_Rect res = {layout.position.x, layout.position.y, 0, layout.size.y};
    res.w = layout.items > 0 ? layout.widths[static_cast<size_t>(layout.item_index)] : layout.size.x;
    const mu_Style& style = ctx->style;
    // Zero means the default size; a negative size is measured back from the far edge of the body.
    // In a body 200 wide at x 50, a width of -1 becomes 150 and ends at the edge, while -11
    // becomes 140 and leaves 10 free.
    if(res.w == 0)
        res.w = style.size.x + style.padding * 2;
    if(res.h == 0)
        res.h = style.size.y + style.padding * 2;
    if(res.w < 0)
        res.w += layout.body.w - res.x + 1;
    if(res.h < 0)
        res.h += layout.body.h - res.y + 1;
    layout.item_index++;
    layout.position.x += res.w + style.spacing;
    layout.next_row = std::max(layout.next_row, res.y + res.h + style.spacing);
    // Up to here the position is relative to the body, as the edge arithmetic needs; now it
    // becomes absolute, with the scroll shift included.
    res.x += layout.body.x;
    res.y += layout.body.y;
    layout.max.x = std::max(layout.max.x, res.x + res.w);
    layout.max.y = std::max(layout.max.y, res.y + res.h);
    ctx->last_rect = res;
    return res;
}

// The next cell of the row becomes the body of a nested layout. No scroll is passed, since the
// cell's position already contains it.
void mu_layout_begin_column(mu_Context* ctx) {
    push_layout(ctx, mu_layout_next(ctx), {0, 0});
}

void mu_layout_end_column(mu_Context* ctx) {
    // Both the column and the layout around it must be on the stack; otherwise nothing is popped.
    if(ctx->layout_stack.idx < 2) {
        ctx->error = true;
        return;
    }
    mu_Layout b = *stack_top(ctx->layout_stack);
    stack_pop(ctx, ctx->layout_stack);
    mu_Layout& a = *stack_top(ctx->layout_stack);
    // The enclosing row continues after the column's widest and lowest point.
    a.position.x = std::max(a.position.x, b.position.x + b.body.x - a.body.x);
    // Row positions are relative to each layout's own body and must be converted. A column body at
    // y 120 inside a body at y 100, with its next row at 50, puts the outer next row at 70 or
    // lower down. The max values are absolute and compare directly.
    a.next_row = std::max(a.next_row, b.next_row + b.body.y - a.body.y);
    a.max.x = std::max(a.max.x, b.max.x);
    a.max.y = std::max(a.max.y, b.max.y);
}

// --- windows, popups, panels ---

namespace {

// Moves r into bounds (left and top edges win when r is larger); an empty
// bounds rectangle leaves r where it is.
void keep_inside(mu_Rect& r, const mu_Rect& bounds) {
    if(bounds.w <= 0 || bounds.h <= 0)
        return;
    r.x = std::max(bounds.x, std::min(r.x, bounds.x + bounds.w - r.w));
    r.y = std::max(bounds.y, std::min(r.y, bounds.y + bounds.h - r.h));
}

} // namespace

int mu_begin_window_ex(mu_Context* ctx, std::string_view title, mu_Rect rect, int opt) {
    mu_Id id = mu_get_id(ctx, title);
    mu_Container* cnt = get_container(ctx, id, opt);
    if(!cnt || !cnt->open)
        return 0;
    if(ctx->root_list.idx >= MU_ROOT_MAX || ctx->container_stack.idx >= MU_CONTAINER_STACK_MAX) {
        ctx->error = true;
        return 0;
    }
    stack_push(ctx, ctx->id_stack, id);
    if(cnt->rect.w == 0)
        cnt->rect = rect;
    if(opt & MU_OPT_POPUP)
        keep_inside(cnt->rect, ctx->popup_bounds);
    begin_root_container(ctx, cnt);
    rect = cnt->rect;
    mu_Rect body = rect;
    if(!(opt & MU_OPT_NOFRAME))
        mu_draw_frame(ctx, rect, MuColor::WindowBg);
    if(!(opt & MU_OPT_NOTITLE))
        body = window_title_bar(ctx, cnt, title, rect, opt);
    push_container_body(ctx, cnt, body, opt);
    if(!(opt & MU_OPT_NORESIZE))
        window_resize_handle(ctx, cnt, rect, opt);
    if(opt & MU_OPT_AUTOSIZE) {
        mu_Rect r = current_layout(ctx).body;
        cnt->rect.w = cnt->content_size.x + (cnt->rect.w - r.w);
        cnt->rect.h = cnt->content_size.y + (cnt->rect.h - r.h);
    }
    // A popup closes when the mouse is pressed anywhere outside it.
    if((opt & MU_OPT_POPUP) && ctx->mouse_pressed && ctx->hover_root != cnt)
        cnt->open = false;
    mu_push_clip_rect(ctx, cnt->body);
    return MU_RES_ACTIVE;
}

void mu_end_window(mu_Context* ctx) {
    // Removes the body clip first; end_root_container then removes the UNCLIPPED entry beneath it.
    mu_pop_clip_rect(ctx);
    end_root_container(ctx);
}

void mu_open_popup(mu_Context* ctx, std::string_view name) {
    mu_Container* cnt = mu_get_container(ctx, name);
    // Hovered from the start, so the click that opens it does not close it.
    ctx->hover_root = ctx->next_hover_root = cnt;
    // The width of 1 is not zero, so mu_begin_window_ex keeps this position, and automatic sizing
    // then grows the popup to its content.
    cnt->rect = {ctx->mouse_pos.x, ctx->mouse_pos.y, 1, 1};
    cnt->open = true;
    mu_bring_to_front(ctx, cnt);
}

// MU_OPT_CLOSED makes this return 0 until mu_open_popup has created the container under the same
// id, so both calls must be made at the same id level.
int mu_begin_popup(mu_Context* ctx, std::string_view name) {
    int opt = MU_OPT_POPUP | MU_OPT_AUTOSIZE | MU_OPT_NORESIZE | MU_OPT_NOSCROLL | MU_OPT_NOTITLE | MU_OPT_CLOSED;
    return mu_begin_window_ex(ctx, name, {}, opt);
}

void mu_end_popup(mu_Context* ctx) {
    mu_end_window(ctx);
}

void mu_begin_panel_ex(mu_Context* ctx, std::string_view name, int opt) {
    mu_push_id(ctx, name);
    // last_id still holds the id that mu_push_id has just computed. Removing MU_OPT_CLOSED
    // guarantees a container, so the result is used without a null check.
    mu_Container* cnt = get_container(ctx, ctx->last_id, opt & ~MU_OPT_CLOSED);
    cnt->root = false;
    cnt->rect = mu_layout_next(ctx);
    if(!(opt & MU_OPT_NOFRAME))
        mu_draw_frame(ctx, cnt->rect, MuColor::PanelBg);
    // A panel does not enter the root list: its commands stay inside the range of the window
    // around it and share that window's depth.
    stack_push(ctx, ctx->container_stack, cnt);
    push_container_body(ctx, cnt, cnt->rect, opt);
    mu_push_clip_rect(ctx, cnt->body);
}

void mu_end_panel(mu_Context* ctx) {
    mu_pop_clip_rect(ctx);
    pop_container(ctx);
}
