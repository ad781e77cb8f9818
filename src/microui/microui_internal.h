// SPDX-License-Identifier: GPL-3.0-or-later
// UI toolkit internals shared by the core (microui.cpp) and the widgets
// (microui_widgets.cpp): stack helpers, rectangle arithmetic, text measuring.
#pragma once

#include <algorithm>

#include "microui/microui.h"

namespace mu_detail {

template <class T, int N>
bool stack_push(mu_Context* ctx, MuStack<T, N>& s, const T& v) {
    if(s.idx >= N) {
        ctx->error = true;
        return false;
    }
    s.items[static_cast<size_t>(s.idx++)] = v;
    return true;
}

template <class T, int N>
void stack_pop(mu_Context* ctx, MuStack<T, N>& s) {
    if(s.idx <= 0) {
        ctx->error = true;
        return;
    }
    s.idx--;
}

// Top entry, or null when the stack is empty.
template <class T, int N>
T* stack_top(MuStack<T, N>& s) {
    return s.idx > 0 ? &s.items[static_cast<size_t>(s.idx - 1)] : nullptr;
}

inline mu_Rect expand_rect(mu_Rect r, int n) {
    return {r.x - n, r.y - n, r.w + n * 2, r.h + n * 2};
}

inline mu_Rect intersect_rects(mu_Rect a, mu_Rect b) {
    int x1 = std::max(a.x, b.x);
    int y1 = std::max(a.y, b.y);
    int x2 = std::max(x1, std::min(a.x + a.w, b.x + b.w));
    int y2 = std::max(y1, std::min(a.y + a.h, b.y + b.h));
    return {x1, y1, x2 - x1, y2 - y1};
}

inline bool rect_contains(mu_Rect r, mu_Vec2 p) {
    return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;
}

// Clip rectangle when nothing is clipped.
inline constexpr mu_Rect UNCLIPPED{0, 0, 0x1000000, 0x1000000};

inline const mu_Color& style_color(const mu_Context* ctx, MuColor c) {
    return ctx->style.colors[static_cast<size_t>(c)];
}

inline MuColor shade(MuColor base, int step) {
    return static_cast<MuColor>(static_cast<int>(base) + step);
}

int text_width(mu_Context* ctx, int font, std::string_view text);
int text_height(mu_Context* ctx, int font);

// The current layout; a context without one gets a harmless scratch layout.
mu_Layout& current_layout(mu_Context* ctx);

// Retained container of an id, created (open, raised) unless opt has
// MU_OPT_CLOSED; null for a closed container that does not exist yet.
mu_Container* get_container(mu_Context* ctx, mu_Id id, int opt);

} // namespace mu_detail
