// SPDX-License-Identifier: GPL-3.0-or-later
// The server browser's frame (render_2D) and icon mapping: news tiles, the
// address box with Join and Refresh, the five sort headers, the rows under the
// list lock, and the update and disconnect dialogs.
#include <GL/gl.h>

#include <cmath>
#include <mutex>
#include <optional>
#include <string>

#include "base/config.h"
#include "base/log.h"
#include "client/app.h"
#include "client/gamestate.h"
#include "client/serverlist.h"
#include "client/serverlist_frame.h"
#include "client/serverlist_rows.h"
#include "platform/window.h"
#include "services/services.h"

namespace {

constexpr int NEWS_ICON_FIRST = 32;
constexpr int ICON_JOIN = 16;
constexpr int ICON_WAIT = 17;
constexpr int OPT_LABEL = MU_OPT_ALIGNCENTER | MU_OPT_NOFRAME;                  // options 9
constexpr int OPT_DIALOG = MU_OPT_HOLDFOCUS | MU_OPT_NOCLOSE | MU_OPT_NORESIZE; // options 336
constexpr const char* UPDATE_TITLE = "NEW CLIENT VERSION AVAILABLE!";
constexpr const char* DISCONNECT_TITLE = "Disconnected from server";
constexpr const char* QUIT_TITLE = "Quit Korvid?";

// A join picked in this frame, carried out once the list lock is released.
struct PendingJoin {
    // Owned copies: by the time the join runs the list lock is released, so nothing here may point
    // into a list entry.
    std::string text;
    std::string name;
    JoinFrom from = JoinFrom::ListRow;
};

// Textures for the news pictures, made again whenever new news arrived.
void refresh_news_pictures(ServerBrowser& browser, const Services& services) {
    // news_made covers the first call, when the browser's initial generation 0 could equal the
    // services' number although no picture has been made.
    if(browser.news_made && browser.news_generation == services.news_generation)
        return;
    // The GL textures are deleted by id before clear() drops the records that hold those ids. An
    // id of 0 marks a slot without a texture.
    for(Texture& t : browser.news_pictures)
        if(t.texture_id)
            glDeleteTextures(1, &t.texture_id);
    browser.news_pictures.clear();
    // One slot per news item, even for a missing picture, so that slot k, item k and icon id 32 +
    // k stay in step.
    browser.news_pictures.resize(services.news.size());
    for(size_t k = 0; k < services.news.size(); k++) {
        Texture& t = browser.news_pictures[k];
        const auto& png = services.news[k].picture;
        // A missing or undecodable picture resets its slot to texture_id 0. serverlist_images then
        // returns null for it, and the other tiles keep their index.
        if(png.empty() || texture_decode_png(png, t) != 0) {
            t = Texture{};
            continue;
        }
        texture_create(t, t.width, t.height, t.pixels.data());
    }
    browser.news_generation = services.news_generation;
    browser.news_made = true;
}

// Draws one column per news item, a clickable picture above its caption, in a panel 0.3 of the
// window height.
void news_panel(mu_Context* ctx, const Services& services, std::optional<PendingJoin>& join) {
    const float height = 0.3F * static_cast<float>(settings.window_height);
    const int row[1] = {-1};
    mu_layout_row(ctx, 1, row, static_cast<int>(height));
    mu_begin_panel(ctx, "News");
    // The 4.125 line heights taken off leave room for the caption and the panel's own parts. With
    // a 600-pixel window and 16-pixel text, the panel is 180 high and a tile 180 - 66 = 114; a
    // tilesize of 1.5 makes it 171 wide.
    const float tile = height - 4.125F * static_cast<float>(menu_text_height(ctx));
    const size_t count = services.news.size();
    std::array<int, MU_MAX_WIDTHS> widths{};
    // A layout row takes at most MU_MAX_WIDTHS columns, so news items beyond that number are not
    // drawn.
    const int shown = static_cast<int>(count < MU_MAX_WIDTHS ? count : MU_MAX_WIDTHS);
    for(int k = 0; k < shown; k++)
        widths[static_cast<size_t>(k)] =
            static_cast<int>(std::lround(tile * services.news[static_cast<size_t>(k)].tilesize));
    // One column per tile; each column's own rows give its height.
    if(shown > 0)
        mu_layout_row(ctx, shown, widths.data(), 0);
    for(int k = 0; k < shown; k++) {
        const NewsItem& item = services.news[static_cast<size_t>(k)];
        mu_layout_begin_column(ctx);
        const int w[1] = {widths[static_cast<size_t>(k)]};
        mu_layout_row(ctx, 1, w, static_cast<int>(std::lround(tile)));
        mu_push_id(ctx, &k, sizeof k);
        const bool clicked = mu_button_ex(ctx, nullptr, NEWS_ICON_FIRST + k, MU_OPT_NOFRAME) & MU_RES_SUBMIT;
        mu_pop_id(ctx);
        // Red is in the low byte, then green, then blue: 0x00FF8000 gives (0, 128, 255). The top
        // byte is ignored and the caption is drawn opaque.
        const uint32_t c = static_cast<uint32_t>(item.color);
        menu_text_color(ctx, {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                              static_cast<uint8_t>((c >> 16) & 0xFF), 255});
        mu_text(ctx, item.caption);
        menu_text_color_reset(ctx);
        mu_layout_end_column(ctx);
        // Handled after the column is closed, so the layout is balanced whichever way the click
        // goes. A join link is only noted; any other link goes at once to serverlist_open_url,
        // which does its own check of the kind.
        if(clicked) {
            if(news_link_kind(item.url) == NewsLink::Join)
                join = PendingJoin{item.url, item.caption, JoinFrom::NewsLink};
            else
                serverlist_open_url(item.url);
        }
    }
    mu_end_panel(ctx);
}

void address_row(App& app, mu_Context* ctx, ServerBrowser& browser, Services& services,
                 std::optional<PendingJoin>& join) {
    const int refresh = static_cast<int>(1.6F * menu_text_width(ctx, "Refresh"));
    const int widths[3] = {-refresh - 2 * menu_text_width(ctx, "Join"), -refresh, -1};
    mu_layout_row(ctx, 3, widths, 0);
    bool submit =
        mu_textbox_ex(ctx, browser.address.data(), static_cast<int>(browser.address.size()), 0) & MU_RES_SUBMIT;
    if(mu_button_ex(ctx, "Join", ICON_JOIN, MU_OPT_ALIGNRIGHT) & MU_RES_SUBMIT)
        submit = true;
    if(submit)
        join = PendingJoin{browser.address.data(), "", JoinFrom::AddressBox};
    // "Refresh" runs the whole opening again, unless the list is still being fetched.
    if((mu_button_ex(ctx, "Refresh", ICON_WAIT, MU_OPT_ALIGNRIGHT) & MU_RES_SUBMIT) && !services.list_request)
        serverlist_open(app);
}

void sort_headers(mu_Context* ctx, ServerList& list, int w) {
    // The first four columns are shares of the panel width and Ping takes what is left.
    // server_panel repeats these shares for its rows, so change both together.
    const int widths[5] = {static_cast<int>(0.12F * w), static_cast<int>(0.418F * w), static_cast<int>(0.22F * w),
                           static_cast<int>(0.117F * w), -1};
    mu_layout_row(ctx, 5, widths, 0);
    const std::pair<const char*, ServerSort> headers[5] = {{"Players", ServerSort::Players},
                                                           {"Name", ServerSort::Name},
                                                           {"Map", ServerSort::Map},
                                                           {"Mode", ServerSort::Mode},
                                                           {"Ping", ServerSort::Ping}};
    // Runs before server_panel takes the list lock, so serverlist_sort is called without it held.
    for(const auto& [label, order] : headers)
        if(mu_button_ex(ctx, label, 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT)
            serverlist_sort(list, order);
}

// Must equal the number of buttons server_row draws and of widths server_panel sets; otherwise the
// cells of one row spill into the next.
constexpr int ROW_CELLS = 6;

// True when the next row of the current layout lies wholly outside the clip
// rectangle. Such a row only takes its place in the layout: with thousands of
// servers listed, measuring and drawing the hidden rows would cost the frame
// most of its time.
bool row_hidden(mu_Context* ctx) {
    if(ctx->layout_stack.idx < 1)
        return false;
    const mu_Layout& layout = ctx->layout_stack.items[static_cast<size_t>(ctx->layout_stack.idx - 1)];
    // When every cell of the current row is used, the next cell opens a new row at next_row.
    // Otherwise the row has already been set up and starts at position.y.
    const int top = layout.item_index == layout.items ? layout.next_row : layout.position.y;
    // A row height of 0 means the toolkit's default, computed here the same way: a style height of
    // 10 with padding 5 gives 20.
    const int height = layout.size.y != 0 ? layout.size.y : ctx->style.size.y + 2 * ctx->style.padding;
    return mu_check_clip(ctx, {layout.body.x, layout.body.y + top, layout.body.w, height}) == 0;
}

// Uses up as many cells as a drawn row, so the rows below keep their places and the panel its
// scroll length.
void skip_row(mu_Context* ctx) {
    for(int i = 0; i < ROW_CELLS; i++)
        mu_layout_next(ctx);
}

// One row of six cells; true when any of them was clicked.
bool server_row(mu_Context* ctx, const ServerEntry& e) {
    if(row_hidden(ctx)) {
        skip_row(ctx);
        return false;
    }
    const int dim = serverlist_dim(e);
    menu_text_color(ctx, serverlist_text_color(dim));
    const std::string_view id = serverlist_text(e.identifier);
    mu_push_id(ctx, id.data(), id.size());
    bool clicked = false;
    const std::string players = serverlist_players_text(e);
    clicked |= (mu_button_ex(ctx, players.c_str(), 0, OPT_LABEL) & MU_RES_SUBMIT) != 0;
    clicked |= (mu_button_ex(ctx, nullptr, serverlist_row_flag_icon(e), MU_OPT_NOFRAME) & MU_RES_SUBMIT) != 0;
    clicked |= (mu_button_ex(ctx, e.name.data(), 0, MU_OPT_NOFRAME) & MU_RES_SUBMIT) != 0;
    clicked |= (mu_button_ex(ctx, e.map.data(), 0, MU_OPT_NOFRAME) & MU_RES_SUBMIT) != 0;
    clicked |= (mu_button_ex(ctx, e.game_mode.data(), 0, OPT_LABEL) & MU_RES_SUBMIT) != 0;
    if(e.ping >= 0)
        menu_text_color(ctx, serverlist_ping_color(e.ping, dim));
    const std::string ping = serverlist_ping_text(e);
    clicked |= (mu_button_ex(ctx, ping.c_str(), 0, OPT_LABEL) & MU_RES_SUBMIT) != 0;
    mu_pop_id(ctx);
    return clicked;
}

void server_panel(mu_Context* ctx, Services& services, const ServerBrowser& browser, std::optional<PendingJoin>& join) {
    const int full[1] = {-1};
    mu_layout_row(ctx, 1, full, -1);
    mu_begin_panel(ctx, "Servers");
    const mu_Container* panel = mu_get_current_container(ctx);
    const int w = panel ? panel->body.w : 0;
    sort_headers(ctx, services.list, w);

    const int flag = ctx->style.size.y + 2 * ctx->style.padding;
    const int widths[ROW_CELLS] = {static_cast<int>(0.12F * w),
                                   flag,
                                   static_cast<int>(0.418F * w) - flag - 2 * ctx->style.spacing,
                                   static_cast<int>(0.22F * w),
                                   static_cast<int>(0.117F * w),
                                   -1};
    mu_layout_row(ctx, ROW_CELLS, widths, 0);
    {
        std::lock_guard lock(services.list.lock);
        if(services.list.entries.empty()) {
            mu_layout_row(ctx, 1, full, 0);
            mu_button_ex(ctx, services_list_status(services).c_str(), 0, OPT_LABEL);
        }
        const std::string_view filter(browser.address.data());
        for(const ServerEntry& e : services.list.entries) {
            if(!serverlist_row_shown(e, filter))
                continue;
            if(server_row(ctx, e) && !join)
                join = PendingJoin{e.identifier.data(), e.name.data(), JoinFrom::ListRow};
        }
    }
    menu_text_color_reset(ctx);
    mu_end_panel(ctx);
}

void update_dialog(mu_Context* ctx, const Services& services, float s) {
    const int w = settings.window_width;
    // Done every frame, so the dialog stays centred when the window size changes: at width 800 and
    // scale 1 its x is (800 - 350) / 2 = 225.
    menu_force_window(ctx, UPDATE_TITLE,
                      {static_cast<int>((w - 350 * s) / 2), static_cast<int>(200 * s), static_cast<int>(350 * s),
                       static_cast<int>(200 * s)},
                      true);
    if(!mu_begin_window_ex(ctx, UPDATE_TITLE, {}, OPT_DIALOG))
        return;
    const int one[1] = {-1};
    // The negative height stops the text 1.75 lines above the bottom, which leaves room for the
    // button row.
    mu_layout_row(ctx, 1, one, static_cast<int>(-1.75F * menu_text_height(ctx)));
    const std::string text = "This version of the game is outdated. Please update it immediately to keep "
                             "playing on current servers.\n\nVisit the project website for the newest "
                             "version: " +
                             services.config.website;
    mu_text(ctx, text);
    const int two[2] = {static_cast<int>(-1.6F * menu_text_width(ctx, "Close")), -1};
    mu_layout_row(ctx, 2, two, 0);
    if(mu_button_ex(ctx, "Go to website", 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT)
        serverlist_open_url(services.config.website);
    // The container keeps its closed state between frames, and menu_force_window neither opens nor
    // raises a closed window, so the dialog stays away although update_dialog is still called.
    if(mu_button_ex(ctx, "Close", 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT)
        if(mu_Container* cnt = mu_get_current_container(ctx))
            cnt->open = false;
    mu_end_window(ctx);
}

// Has no button of its own: it is shown for as long as the caller finds the notice active.
void disconnect_dialog(mu_Context* ctx, const Notice& notice, float s) {
    const int w = settings.window_width;
    menu_force_window(ctx, DISCONNECT_TITLE,
                      {static_cast<int>((w - 300 * s) / 2), static_cast<int>(250 * s), static_cast<int>(300 * s),
                       static_cast<int>(100 * s)},
                      true);
    if(!mu_begin_window_ex(ctx, DISCONNECT_TITLE, {}, OPT_DIALOG))
        return;
    const int two[2] = {static_cast<int>(1.5F * menu_text_width(ctx, "Reason:")), -1};
    mu_layout_row(ctx, 2, two, 0);
    mu_text(ctx, "Reason:");
    mu_text(ctx, notice.text);
    mu_end_window(ctx);
}

// Esc in the browser: "Quit Korvid?" with Quit and Cancel (Y and N too).
void quit_dialog(mu_Context* ctx, Menus& menus, float s) {
    const int w = settings.window_width;
    menu_force_window(ctx, QUIT_TITLE,
                      {static_cast<int>((w - 260 * s) / 2), static_cast<int>(250 * s), static_cast<int>(260 * s),
                       static_cast<int>(90 * s)},
                      true);
    if(!mu_begin_window_ex(ctx, QUIT_TITLE, {}, OPT_DIALOG))
        return;
    const int two[2] = {static_cast<int>(-1.6F * menu_text_width(ctx, "Cancel")), -1};
    mu_layout_row(ctx, 2, two, 0);
    if(mu_button_ex(ctx, "Quit", 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT)
        menus_quit();
    if(mu_button_ex(ctx, "Cancel", 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT)
        menus.quit_asked = false;
    mu_end_window(ctx);
}

void serverlist_render_2D(App& app, mu_Context* ctx, float scalex, float) {
    if(!ctx)
        return;
    Services& services = app.services;
    ServerBrowser& browser = app.menus.browser;
    int count, total;
    {
        std::lock_guard lock(services.list.lock);
        count = static_cast<int>(services.list.entries.size());
        total = services.list.total_players;
    }
    std::optional<PendingJoin> join;
    bool switched = false;
    if(menu_begin(app, ctx, MenuTab::Servers, serverlist_summary_text(total, count), switched)) {
        if(services.news_fetched && settings.show_news) {
            refresh_news_pictures(browser, services);
            news_panel(ctx, services, join);
        }
        address_row(app, ctx, browser, services, join);
        server_panel(ctx, services, browser, join);
        mu_end_window(ctx);
        if(services.update_available)
            update_dialog(ctx, services, scalex);
        if(notice_active(app.game.notice, window_time()))
            disconnect_dialog(ctx, app.game.notice, scalex);
        if(app.menus.quit_asked)
            quit_dialog(ctx, app.menus, scalex);
    }
    if(switched)
        return;
    services_poll(services);
    // Joined outside the list lock: a connection attempt can take seconds, and
    // the ping thread must not wait for it.
    if(join)
        serverlist_join(app, join->text, join->name, join->from);
}

Texture* serverlist_images(App& app, int icon_id, bool* square) {
    *square = false;
    if(icon_id == ICON_JOIN || icon_id == ICON_WAIT) {
        *square = true;
        return icon_id == ICON_JOIN ? &texture_ui_join : &texture_ui_wait;
    }
    if(icon_id >= NEWS_ICON_FIRST && icon_id < SERVERLIST_FLAG_UNKNOWN) {
        auto& pictures = app.menus.browser.news_pictures;
        const auto k = static_cast<size_t>(icon_id - NEWS_ICON_FIRST);
        return k < pictures.size() && pictures[k].texture_id ? &pictures[k] : nullptr;
    }
    return menu_toolkit_icon(icon_id, square);
}

void serverlist_touch(App&, const TouchEvent*) {}

void serverlist_keyboard(App& app, int action, int lib_action, int, int) {
    menus_browser_key(app.menus, action, lib_action);
}

} // namespace

Screen screen_serverlist = [] {
    Screen h;
    h.init = serverlist_open;
    h.render_2D = serverlist_render_2D;
    h.ui_images = serverlist_images;
    h.input_touch = serverlist_touch;
    h.input_keyboard = serverlist_keyboard;
    return h;
}();
