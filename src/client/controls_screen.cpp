// SPDX-License-Identifier: GPL-3.0-or-later
// Controls screen (see controls_screen.h).
#include "client/controls_screen.h"

#include <cstring>
#include <string>
#include <string_view>

#include "base/log.h"
#include "client/app.h"
#include "client/serverlist_frame.h"
#include "client/userdirs.h"
#include "platform/window.h"

namespace {

constexpr int OPT_BUTTON = MU_OPT_ALIGNCENTER;

void save(App& app) {
    if(!config_save(app.dirs.config_file.c_str()))
        log_error("Could not write config.ini");
}

// One binding's row: label, optional Reset, the key button, and the "?"
// popup naming the binding's config.ini key.
void binding_row(App& app, mu_Context* ctx, ControlsState& state, KeyBinding& b, int index, int panel_w) {
    const bool changed = b.key != b.default_key;
    if(changed) {
        const int widths[4] = {static_cast<int>(0.65F * panel_w),
                               static_cast<int>(1.5F * menu_text_width(ctx, "Reset")),
                               static_cast<int>(-0.05F * panel_w), -1};
        mu_layout_row(ctx, 4, widths, 0);
    } else {
        const int widths[3] = {static_cast<int>(0.65F * panel_w), static_cast<int>(-0.05F * panel_w), -1};
        mu_layout_row(ctx, 3, widths, 0);
    }
    mu_push_id(ctx, std::string_view(b.display, strnlen(b.display, sizeof b.display)));
    mu_text(ctx, std::string_view(b.display, strnlen(b.display, sizeof b.display)));
    if(changed && (mu_button_ex(ctx, "Reset", 0, OPT_BUTTON) & MU_RES_SUBMIT)) {
        if(controls_reset(b))
            save(app);
    }
    const bool waiting = state.awaiting == index;
    if(waiting)
        menu_text_color(ctx, {255, 0, 0, 255});
    const std::string name = window_keyname(b.key);
    const bool clicked = mu_button_ex(ctx, name.c_str(), 0, OPT_BUTTON) & MU_RES_SUBMIT;
    if(waiting)
        menu_text_color_reset(ctx);
    if(clicked)
        controls_click(state, index);
    mu_pop_id(ctx);

    mu_push_id(ctx, std::string_view(b.name, strnlen(b.name, sizeof b.name)));
    if(mu_begin_popup(ctx, "Help")) {
        const int w[1] = {menu_text_width(ctx, b.name) + 2 * ctx->style.padding};
        mu_layout_row(ctx, 1, w, 0);
        mu_text(ctx, std::string_view(b.name, strnlen(b.name, sizeof b.name)));
        mu_end_popup(ctx);
    }
    if(mu_button_ex(ctx, "?", 0, OPT_BUTTON) & MU_RES_SUBMIT)
        mu_open_popup(ctx, "Help");
    mu_pop_id(ctx);
}

void controls_render_2D(App& app, mu_Context* ctx, float, float) {
    if(!ctx)
        return;
    bool switched = false;
    if(!menu_begin(app, ctx, MenuTab::Controls, "", switched))
        return;
    const int full[1] = {-1};
    mu_layout_row(ctx, 1, full, -1);
    mu_begin_panel(ctx, "Content");
    const mu_Container* panel = mu_get_current_container(ctx);
    const int w = panel ? panel->body.w : 0;
    ControlsState& state = app.menus.controls;
    std::string_view category;
    bool first = true;
    bool expanded = false;
    auto& items = key_bindings.items;
    for(size_t i = 0; i < items.size(); i++) {
        KeyBinding& b = items[i];
        if(!b.display[0])
            continue;
        const std::string_view cat(b.category, strnlen(b.category, sizeof b.category));
        if(first || cat != category) {
            // Headers of the same text share one expanded state (same id).
            expanded = mu_header(ctx, cat) & MU_RES_ACTIVE;
            category = cat;
            first = false;
        }
        if(expanded)
            binding_row(app, ctx, state, b, static_cast<int>(i), w);
    }
    mu_end_panel(ctx);
    mu_end_window(ctx);
}

void controls_open(App& app) {
    app.menus.controls.awaiting = -1;
    // A menu needs the cursor: coming from the game, release it.
    if(window_mousemode() == MouseMode::Captured)
        window_mousemode(MouseMode::Normal);
}

void controls_keyboard(App& app, int action, int lib_action, int, int key) {
    ControlsState& state = app.menus.controls;
    if(controls_take_key(state, key_bindings.items, key)) {
        state.taken_key = key;
        save(app);
        return;
    }
    if(key == state.taken_key) {
        if(lib_action == 0)
            state.taken_key = -1;
        return;
    }
    menus_over_game_key(app, action, lib_action);
}

void controls_touch(App&, const TouchEvent*) {}

} // namespace

void controls_click(ControlsState& state, int index) {
    // With 3 waiting, a click on 5 moves the wait to 5, and a second click on 5 gives -1.
    state.awaiting = state.awaiting == index ? -1 : index;
}

bool controls_take_key(ControlsState& state, std::span<KeyBinding> bindings, int key) {
    if(state.awaiting < 0)
        return false;
    if(key < 0)
        return false; // a key the platform cannot name: keep waiting for a real one
    // An index outside the list ends the wait instead of writing past the bindings.
    if(static_cast<size_t>(state.awaiting) >= bindings.size()) {
        state.awaiting = -1;
        return false;
    }
    // Other bindings are not consulted, so two may hold the same key. Taking the key it already
    // had still counts as a change.
    bindings[static_cast<size_t>(state.awaiting)].key = key;
    state.awaiting = -1;
    return true;
}

bool controls_reset(KeyBinding& binding) {
    // Returning false here spares the caller a write of config.ini.
    if(binding.key == binding.default_key)
        return false;
    binding.key = binding.default_key;
    return true;
}

Screen screen_controls = [] {
    Screen h;
    h.init = controls_open;
    h.render_2D = controls_render_2D;
    h.input_keyboard = controls_keyboard;
    h.ui_images = [](App&, int icon_id, bool* square) { return menu_toolkit_icon(icon_id, square); };
    h.input_touch = controls_touch;
    return h;
}();
