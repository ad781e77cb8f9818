// SPDX-License-Identifier: GPL-3.0-or-later
// The frame the three menu screens share: the drifting background, window
// "Main" over the middle three quarters of the width, the tab row, the icon
// mapping of the toolkit's own icons, and the menus' records that the client's
// composition root owns (three toolkit contexts, the text metrics, the browser
// and controls state).
#pragma once

#include <memory>
#include <string_view>

#include "client/controls_screen.h"
#include "client/serverlist.h"
#include "microui/microui.h"
#include "render/uidraw.h"

struct App;

struct Texture;

// The toolkit contexts of the server browser, settings and controls screens
// (about 0.6 MB each, made once at start-up) and the text metrics they measure with.
struct MenuContexts {
    std::unique_ptr<mu_Context> serverlist;
    std::unique_ptr<mu_Context> settings;
    std::unique_ptr<mu_Context> controls;
    UiTextMetrics metrics;
};

struct Menus {
    MenuContexts ui;
    ServerBrowser browser;
    ControlsState controls;
};

// Start-up: makes the three contexts, hands them to their screens and resets
// each for the window height.
void menus_create_contexts(Menus& menus, int window_height);

enum class MenuTab { Servers, Settings, Controls };

// Width of a text in the context's font, in pixels.
int menu_text_width(mu_Context* ctx, std::string_view text);
// Line height of the context's font, in pixels.
int menu_text_height(mu_Context* ctx);

// Frame steps shared by the three screens: the background (GL), window "Main"
// begun with its rectangle forced, and the tab row with `own` as a yellow
// label and the other tabs as buttons switching screens. `status` goes into
// the last, right-aligned cell. True when "Main" is open; the caller ends it.
// A tab click switches the screen at once: the caller then returns early
// when menu_begin reports it through `switched`.
bool menu_begin(App& app, mu_Context* ctx, MenuTab own, std::string_view status, bool& switched);

// Sets the text colour of the style, and back to (230, 230, 230, 255).
void menu_text_color(mu_Context* ctx, mu_Color color);
void menu_text_color_reset(mu_Context* ctx);

// Forces a root window's rectangle and raises it (dialogs); the window is
// begun afterwards with the same name.
void menu_force_window(mu_Context* ctx, std::string_view title, mu_Rect rect, bool raise);

// Icon ids 2, 3 and 4 (check mark, collapsed, expanded), stretched; null for others.
Texture* menu_toolkit_icon(int icon_id, bool* square);
