// SPDX-License-Identifier: GPL-3.0-or-later
// Input routing: switching screens and handing the window's input events to
// the key actions, the active screen and its UI context. input_install
// connects these handlers to the window layer.
#pragma once

#include "client/screen.h"
#include "platform/window.h"

struct App;

// Installs the handlers below as the window's input handlers (start-up),
// handed `app` by the window layer.
void input_install(App& app);

// Clears toggled key states, switches the active screen, resets its UI
// context (default style with the program's colours) and calls its init.
void screen_change(App& app, Screen* screen);

// --- input routing, callable directly (tests, replay); arguments as GLFW gives them ---
void window_on_framebuffer_size(int width, int height);
void window_on_cursor(App& app, double x, double y);
void window_on_key(App& app, int key, int scancode, int action, int mods);
void window_on_mouse_button(App& app, int button, int action, int mods);
void window_on_scroll(App& app, double xoffset, double yoffset);
void window_on_char(App& app, unsigned int codepoint);
