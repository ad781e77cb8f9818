// SPDX-License-Identifier: GPL-3.0-or-later
// UI toolkit: an immediate-mode widget layer for the menu screens. One context
// record of fixed-size stacks and pools holds all state (nothing is allocated
// per frame); the host feeds input events and text measuring callbacks, the
// screens call the widget functions between mu_begin and mu_end, and the
// toolkit leaves a command list (clip, rectangle, text, icon, jump) for the
// host to draw. No GL, no window, no globals.
//
// Coordinates are window pixels with the origin at the top-left corner and y
// growing downwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// --- capacities ---
inline constexpr int MU_COMMAND_MAX = 8192;      // commands per frame
inline constexpr int MU_TEXT_POOL_SIZE = 131072; // bytes of command text per frame
inline constexpr int MU_ROOT_MAX = 32;           // windows and popups per frame
inline constexpr int MU_CONTAINER_STACK_MAX = 32;
inline constexpr int MU_CLIP_STACK_MAX = 32;
inline constexpr int MU_ID_STACK_MAX = 32;
inline constexpr int MU_LAYOUT_STACK_MAX = 16;
inline constexpr int MU_CONTAINER_POOL_SIZE = 64;
inline constexpr int MU_TREENODE_POOL_SIZE = 64;
inline constexpr int MU_MAX_WIDTHS = 16;        // items of one layout row
inline constexpr int MU_INPUT_TEXT_MAX = 31;    // typed characters kept per frame
inline constexpr int MU_NUMBER_EDIT_SIZE = 128; // buffer of a number typed with shift-click

// --- option bits of windows, panels and widgets ---
inline constexpr int MU_OPT_ALIGNCENTER = 1;
inline constexpr int MU_OPT_ALIGNRIGHT = 2;
inline constexpr int MU_OPT_NOINTERACT = 4;
inline constexpr int MU_OPT_NOFRAME = 8;
inline constexpr int MU_OPT_NORESIZE = 16;
inline constexpr int MU_OPT_NOSCROLL = 32;
inline constexpr int MU_OPT_NOCLOSE = 64;
inline constexpr int MU_OPT_NOTITLE = 128;
inline constexpr int MU_OPT_HOLDFOCUS = 256;
inline constexpr int MU_OPT_AUTOSIZE = 512;
inline constexpr int MU_OPT_POPUP = 1024;
inline constexpr int MU_OPT_CLOSED = 2048;

// --- input bits ---
inline constexpr int MU_MOUSE_LEFT = 1;
inline constexpr int MU_MOUSE_RIGHT = 2;
inline constexpr int MU_MOUSE_MIDDLE = 4;
inline constexpr int MU_KEY_SHIFT = 1;
inline constexpr int MU_KEY_CTRL = 2;
inline constexpr int MU_KEY_ALT = 4;
inline constexpr int MU_KEY_BACKSPACE = 8;
inline constexpr int MU_KEY_RETURN = 16;

// --- widget result bits ---
inline constexpr int MU_RES_ACTIVE = 1; // the widget has the focus
inline constexpr int MU_RES_SUBMIT = 2; // clicked, or Enter in a text box
inline constexpr int MU_RES_CHANGE = 4; // the edited value changed

// --- icon ids the toolkit draws itself (the host maps them to pictures) ---
inline constexpr int MU_ICON_CLOSE = 1;
inline constexpr int MU_ICON_CHECK = 2;
inline constexpr int MU_ICON_COLLAPSED = 3;
inline constexpr int MU_ICON_EXPANDED = 4;

using mu_Id = uint32_t;

struct mu_Vec2 {
    int x = 0, y = 0;
    bool operator==(const mu_Vec2&) const = default;
};
struct mu_Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const mu_Rect&) const = default;
};
struct mu_Color {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

// Style colour slots. A widget's hover and focus shades follow its base slot
// (Button, ButtonHover, ButtonFocus; Base, BaseHover, BaseFocus).
enum class MuColor : int {
    Text,
    Border,
    WindowBg,
    TitleBg,
    TitleText,
    PanelBg,
    Button,
    ButtonHover,
    ButtonFocus,
    Base,
    BaseHover,
    BaseFocus,
    ScrollBase,
    ScrollThumb,
    Count
};
inline constexpr int MU_COLOR_COUNT = static_cast<int>(MuColor::Count);

struct mu_Style {
    int font = 0;         // host font id, handed back to the measuring callbacks and in text commands
    mu_Vec2 size{68, 10}; // default widget size without padding
    int padding = 5;
    int spacing = 4;
    int indent = 24;
    int title_height = 24;
    int scrollbar_size = 12;
    int thumb_size = 8;
    std::array<mu_Color, MU_COLOR_COUNT> colors{};
};

// The default style: sizes above, a dark grey palette, text (230, 230, 230, 255).
mu_Style mu_default_style();

enum class MuCommandType : uint8_t { Jump, Clip, Rect, Text, Icon };

// One drawing command. Clip: rect is the new clip rectangle. Rect: filled
// rect in color. Text: pos is the top-left corner of the first glyph, the
// characters are text_len bytes at text_offset of the context's text pool
// (read them with mu_command_text), font is the style's font. Icon: icon id
// drawn over rect in color. Jump: the walk continues at command index jump.
struct mu_Command {
    MuCommandType type = MuCommandType::Jump;
    mu_Rect rect;
    mu_Color color;
    mu_Vec2 pos;
    int icon = 0;
    int font = 0;
    int text_offset = 0;
    int text_len = 0;
    int jump = 0;
};

// A window, popup or panel: its state survives from frame to frame.
struct mu_Container {
    int head = -1, tail = -1; // jump commands that open and close a root's commands
    mu_Rect rect;             // outer rectangle
    mu_Rect body;             // inner area below the title, less scroll bars
    mu_Vec2 content_size;     // extent of last frame's content
    mu_Vec2 scroll;
    int zindex = 0;
    bool open = false;
    bool root = false; // a window or popup (not a panel)
};

struct mu_Layout {
    mu_Rect body;     // area of the layout, scroll offset applied
    mu_Vec2 position; // next cell, relative to body
    mu_Vec2 size;     // row height in y; default width in x
    mu_Vec2 max;      // far corner of the content so far (absolute)
    std::array<int, MU_MAX_WIDTHS> widths{};
    int items = 0;
    int item_index = 0;
    int next_row = 0;
    int indent = 0;
};

struct mu_PoolItem {
    mu_Id id = 0;
    int last_update = 0;
};

// A fixed-capacity stack: a push past the capacity or a pop of an empty stack
// changes nothing and raises the context's error flag.
template <class T, int N>
struct MuStack {
    std::array<T, N> items{};
    int idx = 0;
};

// Text measuring: width in pixels of len bytes of text in the given font, and
// the line height of that font. `user` is the context's measure_user.
using MuTextWidthFn = int (*)(void* user, int font, const char* text, int len);
using MuTextHeightFn = int (*)(void* user, int font);

struct mu_Context {
    // host-supplied
    MuTextWidthFn text_width = nullptr;
    MuTextHeightFn text_height = nullptr;
    void* measure_user = nullptr;
    mu_Style style = mu_default_style();
    // focus and hover
    mu_Id hover = 0;
    mu_Id focus = 0;
    mu_Id last_id = 0;
    mu_Rect last_rect;
    int last_zindex = 0;
    bool updated_focus = false;
    int frame = 0;
    mu_Container* hover_root = nullptr;
    mu_Container* next_hover_root = nullptr;
    mu_Container* scroll_target = nullptr;
    std::array<char, MU_NUMBER_EDIT_SIZE> number_edit_buf{};
    mu_Id number_edit = 0;
    bool error = false; // a stack or list overflowed or was left unbalanced this frame
    // Where popups must stay (the host's window); empty: anywhere. A popup
    // opened near an edge is moved inside, its size being last frame's.
    mu_Rect popup_bounds;
    // per-frame lists
    std::array<mu_Command, MU_COMMAND_MAX> commands{};
    int command_count = 0;
    std::array<char, MU_TEXT_POOL_SIZE> text_pool{};
    int text_used = 0;
    MuStack<mu_Container*, MU_ROOT_MAX> root_list;
    MuStack<mu_Container*, MU_CONTAINER_STACK_MAX> container_stack;
    MuStack<mu_Rect, MU_CLIP_STACK_MAX> clip_stack;
    MuStack<mu_Id, MU_ID_STACK_MAX> id_stack;
    MuStack<mu_Layout, MU_LAYOUT_STACK_MAX> layout_stack;
    mu_Layout scratch_layout; // stands in for a missing layout after misuse
    // retained state
    std::array<mu_PoolItem, MU_CONTAINER_POOL_SIZE> container_pool{};
    std::array<mu_Container, MU_CONTAINER_POOL_SIZE> containers{};
    std::array<mu_PoolItem, MU_TREENODE_POOL_SIZE> treenode_pool{};
    // input
    mu_Vec2 mouse_pos, last_mouse_pos, mouse_delta, scroll_delta;
    int mouse_down = 0;     // held buttons
    int mouse_pressed = 0;  // buttons pressed this frame
    int mouse_released = 0; // buttons released this frame
    int key_down = 0;
    int key_pressed = 0;
    std::array<char, MU_INPUT_TEXT_MAX + 1> input_text{};
};

// --- context ---

// Zeroes all state (windows, focus, input, pools) and installs the default
// style; the measuring callbacks are kept.
void mu_init(mu_Context* ctx);
void mu_begin(mu_Context* ctx);
// Ends the frame: applies scrolling, raises a clicked window, orders the
// windows' commands by depth. False when a stack was left unbalanced or any
// stack or list overflowed during the frame (the stacks are then emptied).
bool mu_end(mu_Context* ctx);
void mu_set_focus(mu_Context* ctx, mu_Id id);
// Hash of the bytes, seeded by the top of the id stack; also stored as last_id.
mu_Id mu_get_id(mu_Context* ctx, const void* data, size_t size);
mu_Id mu_get_id(mu_Context* ctx, std::string_view text);
void mu_push_id(mu_Context* ctx, const void* data, size_t size);
void mu_push_id(mu_Context* ctx, std::string_view text);
void mu_pop_id(mu_Context* ctx);
void mu_push_clip_rect(mu_Context* ctx, mu_Rect rect); // intersected with the current clip
void mu_pop_clip_rect(mu_Context* ctx);
mu_Rect mu_get_clip_rect(mu_Context* ctx);
// 0 hidden by the clip rectangle, 1 partly visible, 2 wholly inside.
int mu_check_clip(mu_Context* ctx, mu_Rect rect);
// The innermost window or panel being built, or null outside of one.
mu_Container* mu_get_current_container(mu_Context* ctx);
// A window's or popup's container by name under the current id scope (at the
// top level for windows begun there; inside a window for popups begun there),
// created open if new.
mu_Container* mu_get_container(mu_Context* ctx, std::string_view name);
void mu_bring_to_front(mu_Context* ctx, mu_Container* cnt);

// --- input (window layer) ---
void mu_input_mousemove(mu_Context* ctx, int x, int y);
void mu_input_mousedown(mu_Context* ctx, int x, int y, int btn);
void mu_input_mouseup(mu_Context* ctx, int x, int y, int btn);
void mu_input_scroll(mu_Context* ctx, int x, int y);
void mu_input_keydown(mu_Context* ctx, int key);
void mu_input_keyup(mu_Context* ctx, int key);
// Appends typed text; at most MU_INPUT_TEXT_MAX characters per frame are kept.
void mu_input_text(mu_Context* ctx, const char* text);

// --- command list ---

// A walk over the command list in drawing order; start with {}.
struct MuCommandCursor {
    int index = 0;
    int steps = 0;
};
// The next drawing command (jumps are followed, never returned), or null at the end.
const mu_Command* mu_next_command(const mu_Context* ctx, MuCommandCursor& cursor);
std::string_view mu_command_text(const mu_Context* ctx, const mu_Command& cmd);
void mu_set_clip(mu_Context* ctx, mu_Rect rect);
void mu_draw_rect(mu_Context* ctx, mu_Rect rect, mu_Color color);
void mu_draw_box(mu_Context* ctx, mu_Rect rect, mu_Color color); // 1-pixel outline
void mu_draw_text(mu_Context* ctx, int font, std::string_view text, mu_Vec2 pos, mu_Color color);
void mu_draw_icon(mu_Context* ctx, int id, mu_Rect rect, mu_Color color);
// Filled rectangle in a style colour, outlined in the border colour (not for
// title and scroll-bar colours).
void mu_draw_frame(mu_Context* ctx, mu_Rect rect, MuColor color);

// --- layout ---

// Starts a row of `items` cells (widths may be null: the previous widths are
// kept). Width or height 0: the style's default plus padding; negative: up to
// that distance from the right (bottom) edge less one, so -1 reaches the edge.
// After the last cell the same row shape repeats below.
void mu_layout_row(mu_Context* ctx, int items, const int* widths, int height);
mu_Rect mu_layout_next(mu_Context* ctx);
void mu_layout_begin_column(mu_Context* ctx);
void mu_layout_end_column(mu_Context* ctx);

// --- widgets (in microui_widgets.cpp) ---

// Hover and focus bookkeeping of a widget at rect; true when it was clicked
// (left button released over it after being pressed on it).
bool mu_update_control(mu_Context* ctx, mu_Id id, mu_Rect rect, int opt);
void mu_draw_control_frame(mu_Context* ctx, mu_Id id, mu_Rect rect, MuColor color, int opt);
void mu_draw_control_text(mu_Context* ctx, std::string_view text, mu_Rect rect, MuColor color, int opt);
bool mu_mouse_over(mu_Context* ctx, mu_Rect rect);

void mu_text(mu_Context* ctx, std::string_view text);                    // wrapped at the cell width
void mu_label(mu_Context* ctx, std::string_view text);                   // one line, no frame
int mu_button_ex(mu_Context* ctx, const char* label, int icon, int opt); // label may be null
inline int mu_button(mu_Context* ctx, const char* label) {
    return mu_button_ex(ctx, label, 0, MU_OPT_ALIGNCENTER);
}
int mu_header_ex(mu_Context* ctx, std::string_view label, int opt); // MU_RES_ACTIVE while expanded
inline int mu_header(mu_Context* ctx, std::string_view label) {
    return mu_header_ex(ctx, label, 0);
}
// Edits the NUL-terminated text in buf (capacity bufsz) in place while focused.
int mu_textbox_raw(mu_Context* ctx, char* buf, int bufsz, mu_Id id, mu_Rect rect, int opt);
int mu_textbox_ex(mu_Context* ctx, char* buf, int bufsz, int opt);
inline int mu_textbox(mu_Context* ctx, char* buf, int bufsz) {
    return mu_textbox_ex(ctx, buf, bufsz, 0);
}
// Drag or shift-click typing between low and high; step 0 = continuous.
int mu_slider_ex(mu_Context* ctx, float* value, float low, float high, float step, const char* fmt, int opt);
// Drag changes the value by step per pixel; shift-click types it.
int mu_number_ex(mu_Context* ctx, float* value, float step, const char* fmt, int opt);

// --- windows, panels, popups ---
int mu_begin_window_ex(mu_Context* ctx, std::string_view title, mu_Rect rect, int opt);
inline int mu_begin_window(mu_Context* ctx, std::string_view title, mu_Rect rect) {
    return mu_begin_window_ex(ctx, title, rect, 0);
}
void mu_end_window(mu_Context* ctx);
// Opens the popup at the mouse position, above all windows. Call it in the
// id scope where the popup is begun (the name is hashed with that scope).
void mu_open_popup(mu_Context* ctx, std::string_view name);
int mu_begin_popup(mu_Context* ctx, std::string_view name);
void mu_end_popup(mu_Context* ctx);
void mu_begin_panel_ex(mu_Context* ctx, std::string_view name, int opt);
inline void mu_begin_panel(mu_Context* ctx, std::string_view name) {
    mu_begin_panel_ex(ctx, name, 0);
}
void mu_end_panel(mu_Context* ctx);
