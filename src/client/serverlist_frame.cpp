// SPDX-License-Identifier: GPL-3.0-or-later
// The menu screens' shared frame (see serverlist_frame.h).
#include "client/serverlist_frame.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include "base/config.h"
#include "base/log.h"
#include "client/app.h"
#include "client/input.h"
#include "client/screens.h"
#include "platform/window.h"
#include "render/texture.h"

namespace {

// The drifting background: bg.png tinted grey, its 512-pixel tile repeated
// over the window and shifted by time / 32 in both directions.
void draw_background() {
    const float w = static_cast<float>(settings.window_width);
    const float h = static_cast<float>(settings.window_height);
    const float t = window_time() / 32.0F;
    // GL keeps the current colour, so the grey set here is put back to white after drawing;
    // otherwise whatever is drawn next would be tinted too.
    glColor4f(0.5F, 0.5F, 0.5F, 1.0F);
    texture_draw(texture_ui_bg, 0.0F, h, w, h, t, t, w / 512.0F, h / 512.0F);
    glColor4f(1.0F, 1.0F, 1.0F, 1.0F);
}

// Over the game: the world behind, darkened so that the menu reads.
void draw_veil() {
    const float w = static_cast<float>(settings.window_width);
    const float h = static_cast<float>(settings.window_height);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.0F, 0.0F, 0.0F, 0.55F);
    texture_draw_empty(0.0F, h, w, h);
    glDisable(GL_BLEND);
    glColor4f(1.0F, 1.0F, 1.0F, 1.0F);
}

void set_over_game(Menus& menus, bool over) {
    menus.over_game = over;
    screen_settings.render_world = over;
    screen_controls.render_world = over;
}

// The own tab takes no clicks and gives false, so menu_begin cannot pick the screen that is
// already showing as its target.
bool tab(mu_Context* ctx, const char* label, bool own) {
    if(own) {
        menu_text_color(ctx, {255, 255, 0, 255});
        mu_button_ex(ctx, label, 0, MU_OPT_ALIGNCENTER | MU_OPT_NOINTERACT);
        menu_text_color_reset(ctx);
        return false;
    }
    return (mu_button_ex(ctx, label, 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT) != 0;
}

} // namespace

void menus_create_contexts(Menus& menus, int window_height) {
    MenuContexts& ui = menus.ui;
    ui.serverlist = std::make_unique<mu_Context>();
    ui.settings = std::make_unique<mu_Context>();
    ui.controls = std::make_unique<mu_Context>();
    screen_serverlist.ctx = ui.serverlist.get();
    screen_settings.ctx = ui.settings.get();
    screen_controls.ctx = ui.controls.get();
    for(mu_Context* ctx : {ui.serverlist.get(), ui.settings.get(), ui.controls.get()})
        uidraw_reset_context(ctx, &ui.metrics, window_height);
}

void menus_open_over_game(App& app, Screen* screen) {
    set_over_game(app.menus, true);
    screen_change(app, screen);
}

void menus_return_to_game(App& app) {
    set_over_game(app.menus, false);
    screen_change(app, &screen_ingame);
}

void menus_leave_game(Menus& menus) {
    set_over_game(menus, false);
}

bool menus_over_game_key(App& app, int action, int lib_action) {
    if(!app.menus.over_game || lib_action != 0 || (action != ACTION_QUIT_GAME && action != ACTION_GAME_MENU))
        return false;
    menus_return_to_game(app);
    return true;
}

bool menus_browser_key(Menus& menus, int action, int lib_action) {
    if(lib_action != 0)
        return false;
    if(action == ACTION_QUIT_GAME) {
        menus.quit_asked = !menus.quit_asked;
        return true;
    }
    if(!menus.quit_asked)
        return false;
    if(action == ACTION_YES) {
        menus_quit();
        return true;
    }
    if(action == ACTION_NO) {
        menus.quit_asked = false;
        return true;
    }
    return false;
}

void menus_quit() {
    log_info("Quitting");
    if(GLFWwindow* w = window_handle())
        glfwSetWindowShouldClose(w, GLFW_TRUE);
}

// Gives 0 while the context has no measuring callback. The length is passed along because a
// string_view need not end in a null character.
int menu_text_width(mu_Context* ctx, std::string_view text) {
    if(!ctx->text_width)
        return 0;
    return ctx->text_width(ctx->measure_user, ctx->style.font, text.data(), static_cast<int>(text.size()));
}

int menu_text_height(mu_Context* ctx) {
    return ctx->text_height ? ctx->text_height(ctx->measure_user, ctx->style.font) : 0;
}

// Stays in force for all later widgets of the context, so callers pair it with
// menu_text_color_reset.
void menu_text_color(mu_Context* ctx, mu_Color color) {
    ctx->style.colors[static_cast<int>(MuColor::Text)] = color;
}

void menu_text_color_reset(mu_Context* ctx) {
    menu_text_color(ctx, {230, 230, 230, 255});
}

// Must come before mu_begin_window_ex: the toolkit uses the rectangle passed there only while the
// container has none, which is why the callers pass an empty one. A closed window gets its
// rectangle but is not raised.
void menu_force_window(mu_Context* ctx, std::string_view title, mu_Rect rect, bool raise) {
    mu_Container* cnt = mu_get_container(ctx, title);
    if(!cnt)
        return;
    cnt->rect = rect;
    if(raise && cnt->open)
        mu_bring_to_front(ctx, cnt);
}

bool menu_begin(App& app, mu_Context* ctx, MenuTab own, std::string_view status, bool& switched) {
    switched = false;
    Menus& menus = app.menus;
    if(menus.over_game)
        draw_veil();
    else
        draw_background();
    const int w = settings.window_width;
    const int h = settings.window_height;
    menu_force_window(ctx, "Main", {static_cast<int>(w * 0.125F), 0, static_cast<int>(w * 0.75F), h}, false);
    if(!mu_begin_window_ex(ctx, "Main", {}, MU_OPT_NOTITLE | MU_OPT_NORESIZE | MU_OPT_NOFRAME))
        return false;

    // The browser ends its row with a Quit button after the status cell.
    const bool quit = own == MenuTab::Servers;
    const int quit_w = static_cast<int>(1.5F * menu_text_width(ctx, "Quit"));
    const int widths[5] = {static_cast<int>(1.5F * menu_text_width(ctx, "Servers")),
                           static_cast<int>(1.5F * menu_text_width(ctx, "Settings")),
                           static_cast<int>(1.5F * menu_text_width(ctx, "Controls")),
                           quit ? -(quit_w + ctx->style.spacing) : -1, -1};
    mu_layout_row(ctx, quit ? 5 : 4, widths, 0);
    Screen* target = nullptr;
    bool to_game = false;
    if(menus.over_game)
        to_game = tab(ctx, "Game", false);
    else if(tab(ctx, "Servers", own == MenuTab::Servers))
        target = &screen_serverlist;
    if(tab(ctx, "Settings", own == MenuTab::Settings))
        target = &screen_settings;
    if(tab(ctx, "Controls", own == MenuTab::Controls))
        target = &screen_controls;
    const std::string label(status);
    mu_button_ex(ctx, label.c_str(), 0, MU_OPT_ALIGNRIGHT | MU_OPT_NOINTERACT);
    if(quit && (mu_button_ex(ctx, "Quit", 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT))
        menus_quit();
    if(target || to_game) {
        // The switch renews this context; the frame is not built further.
        mu_end_window(ctx);
        if(to_game)
            menus_return_to_game(app);
        else
            screen_change(app, target);
        switched = true;
        return false;
    }
    return true;
}

Texture* menu_toolkit_icon(int icon_id, bool* square) {
    *square = false;
    switch(icon_id) {
    case MU_ICON_CHECK: return &texture_ui_box_check;
    case MU_ICON_COLLAPSED: return &texture_ui_collapsed;
    case MU_ICON_EXPANDED: return &texture_ui_expanded;
    default: return nullptr;
    }
}
