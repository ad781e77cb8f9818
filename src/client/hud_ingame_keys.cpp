// SPDX-License-Identifier: GPL-3.0-or-later
// The in-game screen's keys: chat opening and editing, the exit prompt, the
// volume keys, the team and weapon menus with their joins, follow mode and
// the offline camera keys. Every key acts on its release.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/config.h"
#include "client/chat.h"
#include "client/gamestate.h"
#include "client/hud_ingame.h"
#include "protocol/protocol.h"
#include "sim/camera.h"
#include "sim/player.h"

namespace {

// Turns one key event into changes of the screen's state and a list of effects for the caller to
// carry out. hud_ingame_key offers the event to the open chat, the open menu, the exit prompt, the
// general keys and lastly the camera keys, and the first to use it normally ends the search. Chat,
// menu, player and camera state are changed in place through HudKeyWorld. Packets, volume, cursor
// capture and leaving are returned in HudKeyEffects.
constexpr int LIB_RELEASE = 0;
constexpr uint32_t CHAT_RED = 0x0000FF; // 0x00BBGGRR

// Without a connection the packet is dropped silently, yet callers still go on to change the menu.
template <class Packet>
void send(HudKeyEffects& out, const HudKeyWorld& world, const Packet& packet) {
    if(world.connected)
        out.sends.push_back({Packet::id, protocol_payload(packet)});
}

uint8_t local_id(const HudKeyWorld& world) {
    return world.players->local_player_id;
}

// Builds the join from the local player's block colour and the given choice, with no kills.
void send_join(HudKeyEffects& out, const HudKeyWorld& world, int8_t team, uint8_t weapon) {
    const Player& local = world.players->slot[local_id(world)];
    PacketExistingPlayer join;
    join.player_id = local_id(world);
    join.team = team;
    join.weapon = weapon;
    join.tool = TOOL_GUN;
    join.kills = 0;
    join.color.red = local.block_color[0];
    join.color.green = local.block_color[1];
    join.color.blue = local.block_color[2];
    // strnlen stops at 15 bytes, so a 20-byte name is sent as its first 15, and a null name
    // becomes an empty one.
    join.name = std::string(world.name ? world.name : "", world.name ? strnlen(world.name, 15) : 0);
    send(out, world, join);
}

// Choices 0 and 1 are the teams and 2 becomes -1. A joined player sends a change at once.
// Otherwise team -1 joins directly with weapon 0, while a real team is only remembered in
// chosen_team and the join waits for pick_weapon.
void pick_team(HudKeyEffects& out, HudKeyWorld& world, int choice) {
    HudIngame& hud = *world.hud;
    const int8_t team = choice == 2 ? int8_t{-1} : static_cast<int8_t>(choice);
    if(world.joined) {
        send(out, world, PacketChangeTeam{local_id(world), team});
        hud.menu = HudMenu::NONE;
    } else if(team == -1) {
        send_join(out, world, -1, 0);
        hud.menu = HudMenu::NONE;
    } else {
        hud.chosen_team = static_cast<uint8_t>(team);
        hud.menu = HudMenu::WEAPON;
    }
}

void pick_weapon(HudKeyEffects& out, HudKeyWorld& world, int choice) {
    HudIngame& hud = *world.hud;
    const auto weapon = static_cast<uint8_t>(choice);
    if(world.joined) {
        send(out, world, PacketChangeWeapon{local_id(world), weapon});
        // For a joined player the menu closes without waiting for an answer.
        hud.menu = HudMenu::NONE;
    } else if(hud.chosen_team == 0 || hud.chosen_team == 1) {
        send_join(out, world, static_cast<int8_t>(hud.chosen_team), weapon);
        hud.menu = HudMenu::NONE;
    } else {
        hud.menu = HudMenu::TEAM; // a join needs a team first
    }
}

// The keys of an open menu; true when the key was used here.
bool menu_key(HudKeyEffects& out, HudKeyWorld& world, int action) {
    HudIngame& hud = *world.hud;
    if(hud.menu == HudMenu::NONE)
        return false;
    // The subtraction needs the three select actions to be consecutive, giving choices 0 to 2.
    if(action >= ACTION_SELECT_1 && action <= ACTION_SELECT_3) {
        const int choice = action - ACTION_SELECT_1;
        if(hud.menu == HudMenu::TEAM)
            pick_team(out, world, choice);
        else
            pick_weapon(out, world, choice);
        return true;
    }
    // The key that opens a menu also closes it, but only its own: ACTION_CHANGE_WEAPON in the team
    // menu falls through and switches menus.
    const int own = hud.menu == HudMenu::TEAM ? ACTION_CHANGE_TEAM : ACTION_CHANGE_WEAPON;
    if(action == own || action == ACTION_QUIT_GAME) {
        if(!world.joined)
            return action == own; // before joining the menu stays; escape still reaches the exit prompt
        hud.menu = HudMenu::NONE;
        return true;
    }
    // Unused keys go back to the caller, so chat and volume keep working under an open menu.
    return false;
}

void volume_key(HudKeyEffects& out, HudKeyWorld& world, int change) {
    // At volume 10 a further step up stays at 10, and the chat line is added all the same. The new
    // value goes out through `out`; world.volume is not written here.
    const int volume = std::clamp(world.volume + change, 0, 10);
    out.volume = volume;
    char line[32];
    snprintf(line, sizeof(line), "Volume: %i", volume);
    chat_list_add(world.chat->lines, line, CHAT_RED, world.now);
}

void offline_key(HudKeyEffects& out, HudKeyWorld& world, int action) {
    Player& local = world.players->slot[local_id(world)];
    if(action >= ACTION_CAMERA_MODE_0 && action <= ACTION_CAMERA_MODE_3) {
        // Consecutive camera actions become the modes 0 to 3.
        out.camera_mode = action - ACTION_CAMERA_MODE_0;
    } else if(action == ACTION_SNEAK) {
        const Camera& cam = *world.camera;
        char line[160];
        snprintf(line, sizeof(line), "%f,%f,%f,%f,%f", static_cast<double>(cam.pos[0]), static_cast<double>(cam.pos[1]),
                 static_cast<double>(cam.pos[2]), static_cast<double>(cam.rx), static_cast<double>(cam.ry));
        out.debug_line = line;
        // The camera is printed before the player is moved to x = 256, z = 256, the middle of the
        // 512-column map.
        local.pos = Vec3{256.0F, 63.0F, 256.0F};
    } else if(action == ACTION_CROUCH) {
        local.alive = local.alive ? 0 : 1;
    }
}

} // namespace

HudKeyEffects hud_ingame_key(HudKeyWorld& world, int action, int lib_action, int ctrl, int key) {
    (void)key;
    HudKeyEffects out;
    Chat& chat = *world.chat;
    HudIngame& hud = *world.hud;
    if(chat.mode != CHAT_MODE_CLOSED) {
        const std::vector<std::string> candidates =
            action == ACTION_VIEW_SCORE ? chat_candidates(*world.players, *world.game) : std::vector<std::string>{};
        const ChatKeyResult r =
            chat_key(chat, action, lib_action, ctrl, {world.connected, world.clipboard, candidates});
        if(r.send_type && world.connected)
            out.sends.push_back(
                {PacketChatMessage::id, chat_message_payload(local_id(world), *r.send_type, r.message)});
        return out;
    }
    if(lib_action != LIB_RELEASE || action <= 0)
        return out;
    if(menu_key(out, world, action))
        return out;
    if(action == ACTION_GAME_MENU) {
        out.open_menu = true;
        return out;
    }
    if(action == ACTION_QUIT_GAME) {
        hud.cursor_released = !hud.cursor_released;
        out.capture_cursor = !hud.cursor_released;
        return out;
    }
    if(hud.cursor_released) {
        if(action == ACTION_YES) {
            out.leave_game = true;
            return out;
        }
        if(action == ACTION_NO) {
            hud.cursor_released = false;
            out.capture_cursor = true;
            return out;
        }
    }
    switch(action) {
    case ACTION_CHAT_GLOBAL: chat_open(chat, CHAT_MODE_GLOBAL, ""); return out;
    case ACTION_CHAT_COMMAND: chat_open(chat, CHAT_MODE_GLOBAL, "/"); return out;
    case ACTION_YES: chat_open(chat, CHAT_MODE_TEAM, ""); return out;
    case ACTION_VOLUME_UP: volume_key(out, world, 1); return out;
    case ACTION_VOLUME_DOWN: volume_key(out, world, -1); return out;
    case ACTION_CHANGE_TEAM: hud.menu = HudMenu::TEAM; return out;
    case ACTION_CHANGE_WEAPON: hud.menu = HudMenu::WEAPON; return out;
    default: break;
    }
    Camera& cam = *world.camera;
    if(action == ACTION_SNEAK && (cam.mode == CAMERAMODE_SPECTATOR || cam.mode == CAMERAMODE_FOLLOW))
        cam.follow = !cam.follow;
    if(!world.connected)
        offline_key(out, world, action);
    return out;
}
