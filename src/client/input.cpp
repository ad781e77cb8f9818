// SPDX-License-Identifier: GPL-3.0-or-later
// Input routing: screen_change and the window's input events handed to the key
// actions, the active screen and its UI context.
#include "client/input.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/config.h"
#include "client/app.h"
#include "client/keys.h"
#include "client/screens.h"
#include "microui/microui.h"
#include "platform/window.h"
#include "render/font.h"
#include "render/uidraw.h"

// The window layer's trampolines: the record is the installed user pointer.
void input_install(App& app) {
    WindowInput input;
    input.user = &app;
    input.on_framebuffer_size = [](void*, int width, int height) { window_on_framebuffer_size(width, height); };
    input.on_cursor = [](void* user, double x, double y) { window_on_cursor(*static_cast<App*>(user), x, y); };
    input.on_key = [](void* user, int key, int scancode, int action, int mods) {
        window_on_key(*static_cast<App*>(user), key, scancode, action, mods);
    };
    input.on_mouse_button = [](void* user, int button, int action, int mods) {
        window_on_mouse_button(*static_cast<App*>(user), button, action, mods);
    };
    input.on_scroll = [](void* user, double x, double y) { window_on_scroll(*static_cast<App*>(user), x, y); };
    input.on_char = [](void* user, unsigned int codepoint) { window_on_char(*static_cast<App*>(user), codepoint); };
    window_set_input(input);
}

// --- screens ---

void screen_change(App& app, Screen* screen) {
    for(const KeyBinding& b : key_bindings.items)
        if(b.toggle && b.action >= 0 && b.action < ACTION_COUNT)
            key_state[static_cast<size_t>(b.action)] = 0;
    app.screen = screen;
    if(screen->ctx)
        uidraw_reset_context(screen->ctx, &app.menus.ui.metrics, settings.window_height);
    if(screen->init)
        screen->init(app);
}

// --- input routing ---

void window_on_framebuffer_size(int width, int height) {
    font_cache_clear();
    if(window_handle())
        window_viewport(width, height);
    settings.window_width = width;
    settings.window_height = height;
    // Settings 0 and 1 pass through as the swap interval; 2 or more, such as 60, gives 0.
    if(window_handle())
        window_swapping(settings.vsync < 2 ? settings.vsync : 0);
}

void window_on_cursor(App& app, double x, double y) {
    if(!app.screen)
        return;
    if(app.screen->input_mouselocation)
        app.screen->input_mouselocation(app, x, y);
    if(app.screen->ctx)
        mu_input_mousemove(app.screen->ctx, static_cast<int>(x), static_cast<int>(y));
}

void window_on_key(App& app, int key, int scancode, int action, int mods) {
    (void)scancode;
    int ctrl = mods & 2;
    int program = window_program_action(action);

    std::vector<int> actions;
    for(const KeyBinding& b : key_bindings.items)
        if(b.key == key)
            actions.push_back(b.action);

    if(actions.empty()) {
        if(app.screen && app.screen->input_keyboard)
            app.screen->input_keyboard(app, 0, action, ctrl, key);
        return;
    }
    for(int bound : actions) {
        keys(app, bound, program, ctrl);
        // An earlier call may have switched screens: read the active one anew.
        if(app.screen && app.screen->input_keyboard)
            app.screen->input_keyboard(app, bound, action, ctrl, key);
    }
}

void window_on_mouse_button(App& app, int button, int action, int mods) {
    const int mapped = window_mouse_button_id(button);
    const int bit =
        mapped == BUTTON_RIGHT ? MU_MOUSE_RIGHT : (mapped == BUTTON_MIDDLE ? MU_MOUSE_MIDDLE : MU_MOUSE_LEFT);
    const int program = window_program_action(action);
    if(program != WINDOW_RELEASE && program != WINDOW_PRESS)
        return;
    if(!app.screen)
        return;

    double x, y;
    if(app.screen->input_mouseclick) {
        window_mouseloc(x, y);
        app.screen->input_mouseclick(app, x, y, mapped, program, mods & 2);
    }
    if(app.screen && app.screen->ctx) {
        window_mouseloc(x, y);
        int ix = static_cast<int>(x);
        int iy = static_cast<int>(y);
        if(program == WINDOW_RELEASE)
            mu_input_mouseup(app.screen->ctx, ix, iy, bit);
        else
            mu_input_mousedown(app.screen->ctx, ix, iy, bit);
    }
}

void window_on_scroll(App& app, double xoffset, double yoffset) {
    if(!app.screen)
        return;
    if(app.screen->input_mousescroll)
        app.screen->input_mousescroll(app, yoffset);
    if(app.screen->ctx)
        mu_input_scroll(app.screen->ctx, static_cast<int>(std::trunc(xoffset * -50.0)),
                        static_cast<int>(std::trunc(yoffset * -50.0)));
}

void window_on_char(App& app, unsigned int codepoint) {
    char c = static_cast<char>(codepoint & 0xFF);
    if(c == 0)
        return; // a zero byte would end the text, not add to it
    char text[2] = {c, 0};
    if(app.screen && app.screen->ctx)
        mu_input_text(app.screen->ctx, text);
    if(app.chat.mode != CHAT_MODE_CLOSED)
        chat_type(app.chat, c);
}
