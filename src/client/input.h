// SPDX-License-Identifier: GPL-3.0-or-later
// Input routing: switching screens and handing the window's input events to
// the key actions, the active screen and its UI context. input_install
// connects these handlers to the window layer.
#pragma once

#include "platform/window.h"

// Installs the handlers below as the window's input handlers (start-up).
void input_install();

// Clears toggled key states, switches the active screen, resets its UI
// context (default style with the program's colours) and calls its init.
void hud_change(Hud* screen);

// --- input routing, callable directly (tests, replay); arguments as GLFW gives them ---
void window_on_framebuffer_size(int width, int height);
void window_on_cursor(double x, double y);
void window_on_key(int key, int scancode, int action, int mods);
void window_on_mouse_button(int button, int action, int mods);
void window_on_scroll(double xoffset, double yoffset);
void window_on_char(unsigned int codepoint);
