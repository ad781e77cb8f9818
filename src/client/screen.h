// SPDX-License-Identifier: GPL-3.0-or-later
// A screen of the client: the in-game screen, the server browser, the
// settings and the controls. Each is one record of optional callbacks (an
// empty slot is skipped) and flags; the client record holds the active one
// (App::screen, switched by screen_change in client/input.h), the input
// routing hands it the window's events and the frame draws it.
#pragma once

struct App;
struct mu_Context; // UI toolkit context (src/microui)
struct Texture;    // src/render texture record
struct TouchEvent; // touch input; never produced by the window layer

struct Screen {
    void (*init)(App& app) = nullptr;
    void (*render_3D)(App& app) = nullptr;
    // UI context (or nullptr), scale x = window_width / 800, scale y = window_height / 600
    void (*render_2D)(App& app, mu_Context* ctx, float scalex, float scaley) = nullptr;
    // binding action (0 if unbound), library action (0 release, 1 press, 2 repeat),
    // ctrl (2 if control is down, else 0), GLFW key code
    void (*input_keyboard)(App& app, int action, int lib_action, int ctrl, int key) = nullptr;
    void (*input_mouselocation)(App& app, double x, double y) = nullptr; // window pixels
    // button BUTTON_*, action WINDOW_PRESS or WINDOW_RELEASE, ctrl 2 or 0
    void (*input_mouseclick)(App& app, double x, double y, int button, int action, int ctrl) = nullptr;
    void (*input_mousescroll)(App& app, double yoffset) = nullptr;
    void (*input_touch)(App& app, const TouchEvent* event) = nullptr;
    // texture for a UI icon id or nullptr; sets *square when it is drawn as a square
    Texture* (*ui_images)(App& app, int icon_id, bool* square) = nullptr;
    bool render_world = false;       // simulation and world pass run only when set
    bool render_localplayer = false; // set by the in-game render_2D, read by the next frame's first-person view
    mu_Context* ctx = nullptr;       // the screen's own UI context, or nullptr
};
