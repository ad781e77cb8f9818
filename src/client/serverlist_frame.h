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
    // The settings and controls screens are open over the running game: the
    // world goes on behind them (drawn and simulated, the connection kept) and
    // their first tab, "Game", goes back to it.
    bool over_game = false;
    bool quit_asked = false; // the browser's "Quit Korvid?" dialog is open
};

// From the game: `screen` (settings or controls) opens over it.
void menus_open_over_game(App& app, Screen* screen);
// Back to the in-game screen from a screen opened over it.
void menus_return_to_game(App& app);
// The screens are no longer over a game (the browser opens: the game is left).
void menus_leave_game(Menus& menus);
// The keys of a screen opened over the game: the release of `quit_game` or
// of `game_menu` goes back to it. True when the key was taken.
bool menus_over_game_key(App& app, int action, int lib_action);
// The browser's keys: the release of `quit_game` asks before quitting; while
// it asks, "Y" quits and "N" or `quit_game` again cancels. True when taken.
bool menus_browser_key(Menus& menus, int action, int lib_action);
// Ends the program the normal way: the main loop sees the window closing and
// leaves through the exit handler with status 0.
void menus_quit();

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
