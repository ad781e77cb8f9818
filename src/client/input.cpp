// SPDX-License-Identifier: GPL-3.0-or-later
// Input routing: hud_change and the window's input events handed to the key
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
#include "render/font.h"
#include "render/uidraw.h"

// Window events fan out from here to three receivers: the key actions, the active screen's
// callbacks and the screen's microui context. A key is first matched against key_bindings, and
// each bound action passes through keys() before the screen sees it. Pointer events go to the
// screen's callback and then to its context, while characters go to the context and to an open
// chat. Each stage reads hud_active afresh, because a callback may have called hud_change in
// between.
void input_install() {
    window_set_input(WindowInput{window_on_framebuffer_size, window_on_cursor, window_on_key, window_on_mouse_button,
                                 window_on_scroll, window_on_char});
}

// --- screens ---

void hud_change(Hud* screen) {
    // Only toggles are cleared, so none stays switched on in the next screen; a held key keeps its
    // state until its release. The range test keeps an action id outside key_state from writing
    // past the array.
    for(const KeyBinding& b : key_bindings.items)
        if(b.toggle && b.action >= 0 && b.action < ACTION_COUNT)
            key_state[static_cast<size_t>(b.action)] = 0;
    hud_active = screen;
    // The context is reset before init runs, so whatever init sets in it survives.
    if(screen->ctx)
        uidraw_reset_context(screen->ctx, &app_ui_metrics(), settings.window_height);
    if(screen->init)
        screen->init();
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

void window_on_cursor(double x, double y) {
    if(!hud_active)
        return;
    if(hud_active->input_mouselocation)
        hud_active->input_mouselocation(x, y);
    if(hud_active->ctx)
        mu_input_mousemove(hud_active->ctx, static_cast<int>(x), static_cast<int>(y));
}

void window_on_key(int key, int scancode, int action, int mods) {
    (void)scancode;
    int ctrl = mods & 2;
    // keys() gets this translated code, while the screen's callback gets the untranslated action.
    int program = window_program_action(action);

    // The actions are copied out first, so a handler that edits key_bindings cannot upset the walk
    // over it.
    std::vector<int> actions;
    for(const KeyBinding& b : key_bindings.items)
        if(b.key == key)
            actions.push_back(b.action);

    if(actions.empty()) {
        // An unbound key skips keys() and reaches the screen as action 0, with the raw key code to
        // tell it apart.
        if(hud_active && hud_active->input_keyboard)
            hud_active->input_keyboard(0, action, ctrl, key);
        return;
    }
    for(int bound : actions) {
        keys(bound, program, ctrl);
        // An earlier call may have switched screens: read the active one anew.
        if(hud_active && hud_active->input_keyboard)
            hud_active->input_keyboard(bound, action, ctrl, key);
    }
}

void window_on_mouse_button(int button, int action, int mods) {
    const int mapped = window_mouse_button_id(button);
    const int bit =
        mapped == BUTTON_RIGHT ? MU_MOUSE_RIGHT : (mapped == BUTTON_MIDDLE ? MU_MOUSE_MIDDLE : MU_MOUSE_LEFT);
    const int program = window_program_action(action);
    if(program != WINDOW_RELEASE && program != WINDOW_PRESS)
        return;
    if(!hud_active)
        return;

    double x, y;
    if(hud_active->input_mouseclick) {
        window_mouseloc(x, y);
        hud_active->input_mouseclick(x, y, mapped, program, mods & 2);
    }
    // The click may have switched screens, so the test is repeated and the press goes to the
    // context of the screen active now.
    if(hud_active && hud_active->ctx) {
        window_mouseloc(x, y);
        int ix = static_cast<int>(x);
        int iy = static_cast<int>(y);
        if(program == WINDOW_RELEASE)
            mu_input_mouseup(hud_active->ctx, ix, iy, bit);
        else
            mu_input_mousedown(hud_active->ctx, ix, iy, bit);
    }
}

void window_on_scroll(double xoffset, double yoffset) {
    if(!hud_active)
        return;
    if(hud_active->input_mousescroll)
        hud_active->input_mousescroll(yoffset);
    // One wheel step of 1.0 becomes -50, and truncation drops fractions: 0.25 gives -12, and 0.01
    // gives 0.
    if(hud_active->ctx)
        mu_input_scroll(hud_active->ctx, static_cast<int>(std::trunc(xoffset * -50.0)),
                        static_cast<int>(std::trunc(yoffset * -50.0)));
}

void window_on_char(unsigned int codepoint) {
    // Only the low byte is kept, so U+0141 arrives as 0x41 and U+0100 as zero, which is dropped
    // below.
    char c = static_cast<char>(codepoint & 0xFF);
    if(c == 0)
        return; // a zero byte would end the text, not add to it
    char text[2] = {c, 0};
    if(hud_active && hud_active->ctx)
        mu_input_text(hud_active->ctx, text);
    if(app_chat().mode != CHAT_MODE_CLOSED)
        chat_type(app_chat(), c);
}
