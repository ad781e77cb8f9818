// SPDX-License-Identifier: GPL-3.0-or-later
// The in-game screen's panels: the network graph, the map download screen,
// the team and weapon menus, the scoreboard and the spectator prompts with
// the respawn countdown.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/version.h"
#include "client/chat.h"
#include "client/gamestate.h"
#include "client/hud_ingame_parts.h"
#include "client/network.h"
#include "sim/camera.h"
#include "sim/player.h"

namespace {

// Turns the state in a HudView into rectangles, pictures and texts appended to a HudDrawList;
// nothing is painted here and no state is kept between calls. The drawing functions first take the
// window's size and scale from hud_frame, then place things in reference units times that scale. Y
// grows upward, and a rectangle's y is its top edge, with the height reaching down from there. The
// scoreboard leans on two local helpers for team scores and intel carriers, while the spectator
// prompts also hand the countdown number back to the caller.
constexpr HudColor RED = {1.0F, 0.0F, 0.0F, 1.0F};
constexpr HudColor YELLOW = {1.0F, 1.0F, 0.0F, 1.0F};
constexpr HudColor WHITE = {1.0F, 1.0F, 1.0F, 1.0F};

// The text is cut at 299 characters plus the terminator. The arguments go on to C varargs, so pass
// numbers and C strings, not std::string.
std::string format(const char* fmt, auto... args) {
    char buffer[300];
    snprintf(buffer, sizeof(buffer), fmt, args...);
    return buffer;
}

// The name sits in a fixed array that may be filled to its last byte without a terminator, so
// strnlen bounds the read. The view points into the player record and is good only as long as that
// record stays unchanged.
std::string_view player_name(const Player& p) {
    return {p.name, strnlen(p.name, sizeof(p.name))};
}

std::string_view team_name(const TeamInfo& t) {
    return {t.name, strnlen(t.name, sizeof(t.name))};
}

} // namespace

void hud_draw_network_graph(const HudView& view, HudDrawList& list) {
    const HudFrame f = hud_frame(view);
    const auto& stats = view.network->stats;
    // Bars are scaled to the busiest entry, counting both directions together, so the two stacked
    // bars share one scale. Starting at 1 keeps an empty history from dividing by zero.
    int largest = 1;
    for(const NetStatsEntry& e : stats)
        largest = std::max(largest, e.sent + e.received);
    const float x0 = 10.0F * f.s;
    const float base = 200.0F * f.s; // bottom of the graph
    const float col = 4.0F * f.s;
    const float full = 160.0F * f.s;
    for(int i = 0; i < NETWORK_STATS_HISTORY; i++) {
        const NetStatsEntry& e = stats[static_cast<size_t>(i)];
        // Entry 0 is the newest and lands in the rightmost column; higher indices go further left.
        const float x = x0 + static_cast<float>(NETWORK_STATS_HISTORY - 1 - i) * col;
        // With a largest total of 800, an entry of 300 out and 100 in gives a bar of 60 units with
        // one of 20 units stacked on it. Negative values count as 0.
        const float out = full * static_cast<float>(std::max(e.sent, 0)) / static_cast<float>(largest);
        const float in = full * static_cast<float>(std::max(e.received, 0)) / static_cast<float>(largest);
        hud_rect(list, x, base + out, col, out, {0.0F, 0.0F, 1.0F, 1.0F});
        hud_rect(list, x, base + out + in, col, in, {0.0F, 1.0F, 0.0F, 1.0F});
        // One unit stands for 25 of ping, so 500 draws 20 units high, and from 4000 up the line
        // stays at the full 160. This scale is fixed, unlike that of the traffic bars.
        const float ping = std::min(static_cast<float>(std::max(e.ping, 0)) / 25.0F, 160.0F) * f.s;
        hud_rect(list, x + col * 0.5F, base + ping, std::max(1.0F, col * 0.25F), ping, RED);
    }
    const float width = col * NETWORK_STATS_HISTORY;
    // At least one pixel, so the frame does not vanish in a small window.
    const float line = std::max(1.0F, f.s);
    // The four frame lines lie just outside the plot area, so they cover none of the bars; the two
    // upright ones are longer by two line widths to close the corners.
    hud_rect(list, x0 - line, base + full + line, width + 2 * line, line, WHITE);
    hud_rect(list, x0 - line, base, width + 2 * line, line, WHITE);
    hud_rect(list, x0 - line, base + full + line, line, full + 2 * line, WHITE);
    hud_rect(list, x0 + width, base + full + line, line, full + 2 * line, WHITE);
    const NetStatsEntry& newest = stats[0];
    const float tx = x0 + width + 8.0F * f.s;
    const float size = 16.0F * f.s;
    hud_text(list, format("out: %i b/s", newest.sent), tx, base + 3 * size, size, WHITE);
    hud_text(list, format("in: %i b/s", newest.received), tx, base + 2 * size, size, WHITE);
    hud_text(list, format("ping: %i", newest.ping), tx, base + size, size, WHITE);
}

void hud_draw_download(const HudView& view, HudDrawList& list) {
    const HudFrame f = hud_frame(view);
    const float ph = 0.7F * f.h;
    const float pw = ph * 4.0F / 3.0F;
    hud_picture(list, HudPicture::SPLASH, (f.w - pw) / 2.0F, (f.h + ph) / 2.0F, pw, ph);
    const float bar_w = 440.0F * f.s;
    const float bar_h = 12.0F * f.s;
    const float bar_x = (f.w - bar_w) / 2.0F;
    const float bar_y = (f.h - ph) / 2.0F - 12.0F * f.s;
    // An unknown total (0) shows an empty bar instead of dividing by zero.
    const double total = static_cast<double>(view.download.total);
    const float fraction =
        total > 0 ? static_cast<float>(std::min(1.0, static_cast<double>(view.download.received) / total)) : 0.0F;
    hud_rect(list, bar_x, bar_y, bar_w, bar_h, hud_color_rgb(68, 68, 68));
    hud_rect(list, bar_x, bar_y, bar_w * fraction, bar_h, hud_color_rgb(255, 255, 50));
    const auto kib = [](size_t bytes) { return static_cast<int>(std::min<size_t>(bytes / 1024, 0x7FFFFFFF)); };
    hud_text(list, format("Loading Map %iKB/%iKB", kib(view.download.received), kib(view.download.total)), f.w / 2.0F,
             bar_y - bar_h - 6.0F * f.s, 16.0F * f.s, hud_color_rgb(69, 69, 69), HudAlign::CENTRE);
    hud_text(list, "Korvid v" KORVID_VERSION " - every block, sound and line made by its players", 8.0F * f.s, f.h - 8.0F * f.s,
             16.0F * f.s, YELLOW);
}

void hud_draw_menus(const HudIngame& hud, const HudView& view, HudDrawList& list) {
    // One line low on the screen, below the controls help that the overview
    // camera of map start shows at the same time.
    const HudFrame f = hud_frame(view);
    const float y = 50.0F * f.s;
    const float size = 16.0F * f.s;
    if(hud.menu == HudMenu::TEAM) {
        const auto& teams = view.game->teams;
        hud_text(list, "Press 1 to join " + std::string(team_name(teams[0])), f.w * 0.25F, y, size, RED,
                 HudAlign::CENTRE);
        hud_text(list, "Press 2 to join " + std::string(team_name(teams[1])), f.w * 0.75F, y, size, RED,
                 HudAlign::CENTRE);
        hud_text(list, "Press 3 to spectate", f.w * 0.5F, y, size, RED, HudAlign::CENTRE);
    } else if(hud.menu == HudMenu::WEAPON) {
        for(int i = 0; i < 3; i++)
            hud_text(list, format("Press %i to select", i + 1), f.w * 0.25F * static_cast<float>(i + 1), y, size, RED,
                     HudAlign::CENTRE);
        hud_draw_weapon_names(view, list);
    }
}

void hud_draw_weapon_names(const HudView& view, HudDrawList& list) {
    // Each name just under its turning gun, one line above its "Press" line.
    static constexpr std::array<const char*, 3> NAMES = {"Rifle", "SMG", "Shotgun"};
    const HudFrame f = hud_frame(view);
    for(size_t i = 0; i < NAMES.size(); i++)
        hud_text(list, NAMES[i], f.w * 0.25F * static_cast<float>(i + 1), 70.0F * f.s, 16.0F * f.s, YELLOW,
                 HudAlign::CENTRE);
}

namespace {

// Writes "score-limit" for both teams, team 0 at a quarter of the width and team 1 at three
// quarters. Outside CTF the score is counted from the territories: with 5 of them, 3 held by team
// 0 and 1 by team 1, the texts are "3-5" and "1-5".
void draw_team_scores(const HudView& view, HudDrawList& list, const HudFrame& f) {
    const GameState& game = *view.game;
    const float size = 24.0F * f.s;
    for(int t = 0; t < 2; t++) {
        int score = 0;
        int limit = 0;
        if(game.mode == GAME_MODE_CTF) {
            score = game.ctf.scores[static_cast<size_t>(t)];
            limit = game.ctf.capture_limit;
        } else {
            // The count is held to the array's capacity, since the loop below uses it as its
            // bound.
            limit = std::min<int>(game.tc.count, TcModeData::max_territories);
            for(int i = 0; i < limit; i++)
                score += game.tc.territories[static_cast<size_t>(i)].team == t ? 1 : 0;
        }
        const std::string text = format("%i-%i", score, limit);
        const float x = f.w * (t == 0 ? 0.25F : 0.75F);
        const float y = 0.82F * f.h;
        const HudColor color = hud_team_color(view, t);
        hud_text(list, text, x, y, size, color, HudAlign::CENTRE);
        // The score is centred on x, so half its measured width plus an 8 unit gap gives the point
        // where the right-aligned team name must end.
        const float left = x - hud_measure(view, text, size) / 2.0F - 8.0F * f.s;
        hud_text(list, team_name(game.teams[static_cast<size_t>(t)]), left, y, size, color, HudAlign::RIGHT);
    }
}

// A carrier id counts only while the matching bit of intel_flags is set: with flags 2, only
// intel[1] is compared. Without the bit test, a leftover id could mark the wrong player.
bool carries_intel(const GameState& game, int id) {
    if(game.mode != GAME_MODE_CTF)
        return false;
    for(int t = 0; t < 2; t++)
        if((game.ctf.intel_flags & (1u << t)) && game.ctf.intel[static_cast<size_t>(t)].carrier == id)
            return true;
    return false;
}

} // namespace

void hud_draw_scoreboard(const HudView& view, HudDrawList& list) {
    const HudFrame f = hud_frame(view);
    if(view.network->connected && view.network->joined)
        hud_text(list, format("PING: %ims", view.network->stats[0].ping), f.w / 2.0F, 0.92F * f.h, 16.0F * f.s, RED,
                 HudAlign::CENTRE);
    draw_team_scores(view, list, f);

    std::vector<int> ids;
    for(int id = 0; id < PLAYERS_MAX; id++)
        if(view.players->slot[static_cast<size_t>(id)].connected)
            ids.push_back(id);
    // Highest score first. The ids were gathered in ascending order and the sort is stable, so
    // players with equal scores keep id order and do not swap rows between frames.
    std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) {
        return view.players->slot[static_cast<size_t>(a)].score > view.players->slot[static_cast<size_t>(b)].score;
    });
    std::array<int, 3> rows{};
    const float size = 16.0F * f.s;
    for(int id : ids) {
        const Player& p = view.players->slot[static_cast<size_t>(id)];
        // Team 0 goes left, team 1 right, and every other team value into the middle column, which
        // shows no score.
        const int column = p.team == 0 ? 0 : (p.team == 1 ? 2 : 1);
        const float x = f.w * 0.25F * static_cast<float>(column + 1);
        // The post-increment both places this player and reserves the row, so it must run exactly
        // once per player. The third player of a column lands at 427 - 36 = 391 units.
        const float y = (427.0F - 18.0F * static_cast<float>(rows[static_cast<size_t>(column)]++)) * f.s;
        HudColor color = p.alive ? WHITE : HudColor{0.6F, 0.6F, 0.6F, 1.0F};
        // Comes after the alive test on purpose: the local player stays yellow even when dead.
        if(id == view.players->local_player_id)
            color = YELLOW;
        const std::string_view name = player_name(p);
        hud_text(list, name, x, y, size, color, HudAlign::RIGHT);
        hud_text(list, format("#%i", id), x + 8.82F * f.s, y, size, color);
        if(column != 1)
            hud_text(list, format("%i", p.score), x + 44.1F * f.s, y, size, color);
        if(carries_intel(*view.game, id)) {
            const float icon = 16.0F * f.s;
            // The name ends at x, so its measured width has to be taken off first to put the icon
            // on its left.
            hud_picture(list, HudPicture::INTEL, x - hud_measure(view, name, size) - icon - 2.0F * f.s, y, icon, icon);
        }
    }
}

float hud_scoreboard_bottom(const HudView& view) {
    std::array<int, 3> rows{};
    for(const Player& p : view.players->slot)
        if(p.connected)
            rows[p.team == 0 ? 0 : (p.team == 1 ? 2 : 1)]++;
    const int most = std::max({rows[0], rows[1], rows[2]});
    const HudFrame f = hud_frame(view);
    if(most == 0)
        return 0.82F * f.h - 24.0F * f.s; // under the team scores
    return (427.0F - 18.0F * static_cast<float>(most - 1) - 16.0F) * f.s;
}

// The follow prompts are drawn before the countdown is looked at, so they appear even when the
// function returns -1.
int hud_draw_spectator(const HudView& view, HudDrawList& list) {
    const HudFrame f = hud_frame(view);
    const Camera& cam = *view.camera;
    const float size = 24.0F * f.s;
    // In spectator mode following is optional and depends on cam.follow; follow mode implies it.
    if(cam.mode == CAMERAMODE_FOLLOW || (cam.mode == CAMERAMODE_SPECTATOR && cam.follow)) {
        bool local = false;
        const Player* followed = hud_viewed_player(view, local);
        if(followed && !local)
            hud_text(list, player_name(*followed), f.w / 2.0F, 0.25F * f.h + size, size,
                     hud_team_color(view, followed->team), HudAlign::CENTRE);
        hud_text(list, "Click to switch players", f.w / 2.0F, 0.25F * f.h, size, YELLOW, HudAlign::CENTRE);
    }
    const GameState& game = *view.game;
    const float waited = view.now - game.death_time;
    // A local player already back alive waits for nothing.
    if(waited > static_cast<float>(game.respawn_time) || !std::isfinite(waited) || hud_local_player(view).alive)
        return -1;
    // Cuts off the fraction: with a respawn time of 10 and 3.2 seconds waited, 6.8 shows as 6. The
    // last second shows 0, which is still a running countdown, unlike -1.
    const int left = static_cast<int>(static_cast<float>(game.respawn_time) - waited);
    // The countdown moves higher while cam.follow is set.
    const float up = (cam.follow ? 106.0F : 53.0F) * f.s;
    hud_text(list, format("INSERT COIN:%i", left), f.w / 2.0F, f.h / 2.0F + up, size, RED, HudAlign::CENTRE);
    return left;
}
