// SPDX-License-Identifier: GPL-3.0-or-later
// The in-game screen's status items: sight or crosshair, the damage
// indicator, health and tool counters, the palette, chat and kill feed, the
// controls help, the aim target, the exit prompt, the notice and the fps and
// ping counters.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/chat.h"
#include "client/gamestate.h"
#include "client/hud_ingame_parts.h"
#include "client/network.h"
#include "render/font.h"
#include "sim/build.h"
#include "sim/camera.h"
#include "sim/player.h"
#include "sim/weapon.h"

namespace {

// Draws the status items around the view by appending to a HudDrawList, in reference units scaled
// by hud_frame with y growing upward. Sight, counters and palette follow whoever hud_viewed_player
// returns, which may be another player, while the damage indicator and the aim text's team test
// use the local player. The counters and the palette share the bottom right corner, so their
// offsets must be changed together. Nothing is remembered between frames: blinking, fading out and
// the scope's kick are worked out from view.now.
constexpr HudColor RED = {1.0F, 0.0F, 0.0F, 1.0F};
constexpr HudColor YELLOW = {1.0F, 1.0F, 0.0F, 1.0F};
constexpr HudColor WHITE = {1.0F, 1.0F, 1.0F, 1.0F};

// Output beyond 299 characters is cut. The arguments reach C varargs, so a std::string must be
// passed through c_str().
std::string format(const char* fmt, auto... args) {
    char buffer[300];
    snprintf(buffer, sizeof(buffer), fmt, args...);
    return buffer;
}

// Weapon 0 and any unknown number fall back to the semi pictures; ammo_picture uses the same
// numbering, and the two must stay in step.
HudPicture scope_picture(uint8_t weapon) {
    switch(weapon) {
    case 1: return HudPicture::SCOPE_SMG;
    case 2: return HudPicture::SCOPE_SHOTGUN;
    default: return HudPicture::SCOPE_SEMI;
    }
}

HudPicture ammo_picture(uint8_t weapon) {
    switch(weapon) {
    case 1: return HudPicture::SMG_AMMO;
    case 2: return HudPicture::SHOTGUN_AMMO;
    default: return HudPicture::SEMI_AMMO;
    }
}

// Black over what the square scope picture leaves of a wider screen, so
// that no strip of the unscoped world shows beside it.
void hud_draw_scope_surround(HudDrawList& list, const HudFrame& f, float side) {
    const float strip = (f.w - side) / 2.0F;
    if(strip <= 0.0F)
        return;
    constexpr HudColor BLACK = {0.0F, 0.0F, 0.0F, 1.0F};
    hud_rect(list, 0.0F, f.h, strip, f.h, BLACK);
    hud_rect(list, f.w - strip, f.h, strip, f.h, BLACK);
}

} // namespace

void hud_draw_sight(const HudView& view, HudDrawList& list) {
    const HudFrame f = hud_frame(view);
    bool local = false;
    const Player* p = hud_viewed_player(view, local);
    if(p && p->alive && p->held_tool == TOOL_GUN && (p->input_buttons & BUTTON_SECONDARY)) {
        const float delay = weapon_info(p->weapon).delay;
        const float elapsed = view.now - p->last_shot_time;
        float scale = 1.0F;
        if(delay > 0.0F && std::isfinite(elapsed))
            scale = std::max(1.0F, 1.0F + 0.25F * (1.0F - elapsed / delay));
        const float side = f.h * scale;
        hud_picture(list, scope_picture(p->weapon), (f.w - side) / 2.0F, (f.h + side) / 2.0F, side, side);
        hud_draw_scope_surround(list, f, side);
        return;
    }
    // The overview camera aims at nothing; its centre belongs to the controls help.
    if(view.camera->mode == CAMERAMODE_OVERVIEW)
        return;
    const float c = 16.0F * f.s;
    hud_picture(list, HudPicture::CROSSHAIR, (f.w - c) / 2.0F, (f.h + c) / 2.0F, c, c);
}

void hud_draw_damage(const HudView& view, HudDrawList& list) {
    const GameState& game = *view.game;
    const float since = view.now - game.damage.time;
    // A time of 0 or less counts as no hit, and a hit is shown for half a second.
    if(game.damage.time <= 0.0F || since < 0.0F || since > 0.5F)
        return;
    const Player& local = hud_local_player(view);
    const HudFrame f = hud_frame(view);
    const Camera& cam = *view.camera;
    // damage.y is paired with the camera's z: the damage position is in map axes, where y is
    // horizontal.
    const float toward = hud_heading(game.damage.x - cam.pos[0], game.damage.y - cam.pos[2]);
    // The difference between where the local player faces and where the damage lies, plus half a
    // turn. Facing the source exactly gives 3.1415.
    const float angle = hud_heading(local.orientation.x, local.orientation.z) - toward + 3.1415F;
    hud_picture_turned(list, HudPicture::INDICATOR, f.w / 2.0F, f.h / 2.0F, 200.0F * f.s, 200.0F * f.s, angle);
}

void hud_draw_health_counters(const HudView& view, HudDrawList& list) {
    bool local = false;
    const Player* p = hud_viewed_player(view, local);
    if(!p)
        return;
    const HudFrame f = hud_frame(view);
    const LocalCounters& counters = view.game->local;
    const float size = 24.0F * f.s;
    const float icon = 24.0F * f.s;
    const float y = 8.0F * f.s + icon;
    // The local counters describe only the local player. For another viewed player a fixed 100 is
    // shown, and below likewise 3 grenades and 50 blocks.
    const int health = local ? (p->alive ? counters.health : 0) : 100;
    hud_picture(list, HudPicture::HEALTH, 8.0F * f.s, y, icon, icon);
    hud_text(list, format("%i", health), 8.0F * f.s + icon * 1.25F, y, size, health > 30 ? WHITE : RED);

    float right = f.w - 8.0F * f.s;
    HudPicture picture = HudPicture::BLOCK;
    std::string text;
    HudColor color = YELLOW;
    switch(p->held_tool) {
    case TOOL_GUN: {
        // Ammunition is the exception: for another player it is read from that player's record.
        const int clip = local ? counters.ammo : p->ammo;
        const int reserve = local ? counters.ammo_reserve : p->ammo_reserve;
        text = format("%i-%i", clip, reserve);
        color = clip == 0 ? RED : YELLOW;
        picture = ammo_picture(p->weapon);
        break;
    }
    case TOOL_GRENADE:
        text = format("%i", local ? counters.grenades : 3);
        picture = HudPicture::GRENADE;
        break;
    // The spade falls in here too and shows the block count, but only the block tool makes room
    // for the palette.
    default:
        text = format("%i", local ? counters.blocks : 50);
        if(p->held_tool == TOOL_BLOCK)
            right -= 64.0F * f.s;
        break;
    }
    hud_picture(list, picture, right - icon, y, icon, icon);
    hud_text(list, text, right - icon * 1.25F, y, size, color, HudAlign::RIGHT);
}

void hud_draw_palette(const HudView& view, HudDrawList& list) {
    bool local = false;
    const Player* p = hud_viewed_player(view, local);
    if(!p || p->held_tool != TOOL_BLOCK)
        return;
    const HudFrame f = hud_frame(view);
    const float side = 64.0F * f.s;
    const float x = f.w - side - 8.0F * f.s;
    const float y = 8.0F * f.s + side;
    hud_picture(list, HudPicture::PALETTE, x, y, side, side);
    const Rgb current = {p->block_color[0], p->block_color[1], p->block_color[2]};
    // Looks for the cell that has the player's colour and marks the first match only. A colour
    // that is not in the palette gets no mark.
    for(int shade = 0; shade < 8; shade++) {
        for(int hue = 0; hue < 8; hue++) {
            if(palette_color(shade, hue) != current)
                continue;
            // Switches between white and black every quarter second, so the mark stands out on any
            // cell colour.
            const bool white = static_cast<int>(4.0F * view.now) % 2 != 0;
            const float c = side / 8.0F;
            // The mark is half a cell wide and centred. Cells are 8 units, so shade 3 and hue 2
            // give a 4 x 4 square 26 units from the left edge and 18 below the top.
            hud_rect(list, x + c * static_cast<float>(shade) + c * 0.25F, y - c * static_cast<float>(hue) - c * 0.25F,
                     c * 0.5F, c * 0.5F, white ? WHITE : HudColor{0.0F, 0.0F, 0.0F, 1.0F});
            return;
        }
    }
}

void hud_draw_chat(const HudView& view, HudDrawList& list) {
    const Chat& chat = *view.chat;
    const HudFrame f = hud_frame(view);
    const float size = 8.0F;
    const float text_size = size * f.s;
    const float x = 11.0F * f.s;
    const float base = 0.15F * f.h;
    const bool open = chat.mode != CHAT_MODE_CLOSED;
    // Open chat shows lines of any age; closed chat hides them after CHAT_LINE_SECONDS.
    auto shown = [&](const ChatLine& line) { return open || view.now - line.time < CHAT_LINE_SECONDS; };
    // The shadow goes into the list before the texts so that they are drawn over it.
    if(view.chat_shadow) {
        float widest = 0.0F;
        int n = 0;
        for(size_t i = 0; i < CHAT_SHOWN_LINES; i++) {
            const ChatLine& line = chat.lines[i];
            if(!shown(line) || !line.text[0])
                continue;
            widest = std::max(widest, hud_measure(view, line.text, text_size, FONT_TERMINAL));
            // Keeps the position of the last visible line, not a count, so the box also spans gaps
            // between lines.
            n = static_cast<int>(i) + 1;
        }
        if(open) {
            widest = std::max(widest, f.w / 2.0F);
            // Room for the heading and the input line. Top and height both grow by 20 units, so
            // the bottom edge stays put: with 3 lines it is 30 units below base, open or closed.
            n += 2;
        }
        if(n > 0)
            hud_rect(list, 3.0F * f.s, base + (open ? 26.0F : 6.0F) * f.s, widest + 16.0F * f.s,
                     (6.0F + 10.0F * static_cast<float>(n)) * f.s, {0.0F, 0.0F, 0.0F, 0.5F});
    }
    if(open) {
        hud_text(list, chat.mode == CHAT_MODE_TEAM ? "Team:" : "Global:", x, base + 20.0F * f.s, text_size, WHITE,
                 HudAlign::LEFT, FONT_TERMINAL);
        // The input array may lack a terminator, so its length is bounded by its size. The
        // underscore stands for the cursor.
        std::string input(chat.input, strnlen(chat.input, sizeof(chat.input)));
        input += '_';
        hud_text(list, input, x, base + 10.0F * f.s, text_size, WHITE, HudAlign::LEFT, FONT_TERMINAL);
    }
    for(size_t i = 0; i < CHAT_SHOWN_LINES; i++) {
        const ChatLine& line = chat.lines[i];
        if(shown(line) && line.text[0])
            hud_text(list, line.text, x, base - 10.0F * static_cast<float>(i) * f.s, text_size,
                     hud_color_word(line.color), HudAlign::LEFT, FONT_TERMINAL);
    }
    for(size_t i = 0; i < CHAT_SHOWN_LINES; i++) {
        const ChatLine& line = chat.killfeed[i];
        // The kill feed ignores whether chat is open, so its lines expire by age alone.
        if(view.now - line.time < CHAT_LINE_SECONDS && line.text[0])
            hud_text(list, line.text, x, f.h - (22.0F + 10.0F * static_cast<float>(i)) * f.s, text_size,
                     hud_color_word(line.color), HudAlign::LEFT, FONT_TERMINAL);
    }
}

void hud_draw_controls_help(const HudView& view, HudDrawList& list) {
    const HudFrame f = hud_frame(view);
    const float pw = 256.0F * f.s;
    const float ph = 64.0F * f.s;
    hud_picture(list, HudPicture::SPLASH, (f.w - pw) / 2.0F, f.h - 40.0F * f.s, pw, ph);
    const float size = 16.0F * f.s;
    // The table and its last row, the key of the settings over the game, in
    // three blocks of seven rows side by side, under the scoreboard's names and
    // above the menus' figures and guns (whose tops lie near 230 units).
    std::vector<HudHelpRow> rows(HUD_CONTROLS_HELP.begin(), HUD_CONTROLS_HELP.end());
    rows.push_back({"Settings", view.menu_key.c_str()});
    constexpr size_t ROWS = 7;
    const size_t blocks = (rows.size() + ROWS - 1) / ROWS;
    const float lowest = 354.0F * f.s;
    const float top = std::max(lowest, std::min(393.0F * f.s, hud_scoreboard_bottom(view) - 28.0F * f.s));
    hud_text(list, "CONTROLS", f.w / 2.0F, top + 22.0F * f.s, size, YELLOW, HudAlign::CENTRE);
    float action_w = 0.0F, key_w = 0.0F;
    for(const HudHelpRow& row : rows) {
        action_w = std::max(action_w, hud_measure(view, row.action, size));
        key_w = std::max(key_w, hud_measure(view, row.key, size));
    }
    const float gap = 16.0F * f.s;
    const float block_w = action_w + gap + key_w;
    const float left =
        (f.w - static_cast<float>(blocks) * block_w - static_cast<float>(blocks - 1) * 2.0F * gap) / 2.0F;
    for(size_t i = 0; i < rows.size(); i++) {
        const HudHelpRow& row = rows[i];
        const float x = left + static_cast<float>(i / ROWS) * (block_w + 2.0F * gap) + action_w;
        const float y = top - 18.0F * f.s * static_cast<float>(i % ROWS);
        hud_text(list, row.action, x, y, size, WHITE, HudAlign::RIGHT);
        hud_text(list, row.key, x + gap, y, size, WHITE);
    }
}

void hud_draw_aim_exit_notice_fps(const HudIngame& hud, const HudView& view, HudDrawList& list) {
    static constexpr std::array<const char*, 4> PARTS = {"torso", "head", "arms", "legs"};
    const HudFrame f = hud_frame(view);
    const float size = 16.0F * f.s;
    const Player& local = hud_local_player(view);
    if(view.aim) {
        const Player& target = view.players->slot[view.aim->player_id];
        // A local player with team -1 sees the name of anyone aimed at; others see only players of
        // their own team.
        if(target.connected && (local.team == -1 || local.team == target.team))
            hud_text(list,
                     format("%s's %s", std::string(target.name, strnlen(target.name, sizeof(target.name))).c_str(),
                            PARTS[static_cast<size_t>(view.aim->part) % PARTS.size()]),
                     f.w / 2.0F, 0.2F * f.h, size, hud_team_color(view, target.team), HudAlign::CENTRE);
    }
    if(hud.cursor_released) {
        hud_text(list, "EXIT GAME? Y/N", f.w / 2.0F, f.h / 2.0F + 53.0F * f.s, 24.0F * f.s, RED, HudAlign::CENTRE);
        // The clock is checked before the cast because a NaN or infinity has no int value. 135
        // seconds show as "2m15s".
        const int played = std::isfinite(view.now) && view.now > 0.0F ? static_cast<int>(view.now) : 0;
        hud_text(list, format("Playing for %im%is", played / 60, played % 60), f.w - 8.0F * f.s, 60.0F * f.s, size,
                 WHITE, HudAlign::RIGHT);
    }
    const Notice& notice = view.game->notice;
    if(notice_active(notice, view.now))
        hud_text(list, std::string(notice.text, strnlen(notice.text, sizeof(notice.text))), f.w / 2.0F, 0.7F * f.h,
                 size, hud_color_word(notice.color), HudAlign::CENTRE);
    if(view.show_fps) {
        // Entry 0 is the newest sample; without a connection a plain 0 is shown instead of an old
        // value.
        const int ping = view.network->connected ? view.network->stats[0].ping : 0;
        hud_text(list, format("%ims", ping), f.w / 2.0F - 40.0F * f.s, f.h - 4.0F * f.s, size, WHITE, HudAlign::RIGHT);
        hud_text(list, format("%i", view.fps), f.w / 2.0F + 40.0F * f.s, f.h - 4.0F * f.s, size, WHITE);
    }
}
