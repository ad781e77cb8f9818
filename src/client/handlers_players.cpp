// SPDX-License-Identifier: GPL-3.0-or-later
// Packet handlers of the player records: positions and views (0, 1, 2),
// input and buttons (3, 4), health (5), tool and colour (7, 8), joining and
// spawning (9, 10, 12), kills (16), leaving (20), reloads and weapons (28,
// 30) and the player properties (64). The table has checked every float of a
// record (finite and within the wire's range) before a handler runs.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/log.h"
#include "client/app.h"
#include "client/gamestate.h"
#include "client/handlers.h"
#include "client/network.h"
#include "client/players.h"
#include "client/screens.h"
#include "client/weapons.h"
#include "platform/window.h"
#include "protocol/protocol.h"
#include "sim/camera.h"
#include "sound/sound.h"

namespace {

Player& slot(App& app, uint8_t id) {
    return app.players.slot[id];
}

bool is_local(App& app, uint8_t id) {
    return id == app.players.local_player_id;
}

// For positions; orientations go through game_dir, which uses the separate direction conversion.
Vec3 game_point(float x, float y, float z) {
    const NetVec3 g = protocol_point_to_game({x, y, z});
    return {g.x, g.y, g.z};
}

Vec3 game_dir(float x, float y, float z) {
    const NetVec3 g = protocol_dir_to_game({x, y, z});
    return {g.x, g.y, g.z};
}

void play_local(App& app, SoundId id) {
    sound_play_local(app.sound, sound_get(app.sound, id));
}

// "team 0's name", "team 1's name" or "Spectator".
const char* team_label(App& app, int team) {
    if(team == 0 || team == 1)
        return app.game.teams[static_cast<size_t>(team)].name;
    return "Spectator";
}

void announce_join(App& app, const Player& p, int8_t team, const std::string& name) {
    if(p.connected)
        return;
    char text[64];
    std::snprintf(text, sizeof text, "%.16s joined the %s team", name.c_str(), team_label(app, team));
    chat_add(app, text, TEXT_RED);
}

// Reads p.weapon, so a caller that changes the weapon must store it first.
void full_ammo(Player& p) {
    p.ammo = gamestate_full_ammo(p.weapon);
    p.ammo_reserve = gamestate_full_reserve(p.weapon);
}

} // namespace

void read_PacketPositionData(App& app, const PacketPositionData& d) {
    players_local(app.players).pos = game_point(d.x, d.y, d.z);
}

void read_PacketOrientationData(App& app, const PacketOrientationData& d) {
    players_local(app.players).orientation = game_dir(d.x, d.y, d.z);
}

void read_PacketWorldUpdate(App& app, const PacketWorldUpdate& d) {
    // In the plain form record i is player i: records past the 256th name no
    // player (their index would wrap onto the first ones) and are ignored.
    const size_t count = d.long_form ? d.players.size() : std::min(d.players.size(), size_t{PLAYERS_MAX});
    for(size_t i = 0; i < count; i++) {
        const WorldUpdatePlayer& r = d.players[i];
        Player& p = slot(app, r.player_id);
        if(!p.connected || !p.alive || is_local(app, r.player_id))
            continue;
        const Vec3 pos = game_point(r.x, r.y, r.z);
        const Vec3 gap = pos - p.pos;
        // Small differences keep the locally simulated position.
        if(vec3_dot(gap, gap) > 0.01F)
            p.pos = pos;
        p.orientation = game_dir(r.ox, r.oy, r.oz);
    }
}

void read_PacketInputData(App& app, const PacketInputData& d) {
    Player& p = slot(app, d.player_id);
    if(!is_local(app, d.player_id))
        p.input_keys = d.keys;
    p.jump_request = (d.keys & INPUT_JUMP) ? 1 : 0;
}

void read_PacketWeaponInput(App& app, const PacketWeaponInput& d) {
    if(is_local(app, d.player_id))
        return;
    Player& p = slot(app, d.player_id);
    p.input_buttons = static_cast<uint8_t>((p.input_buttons & ~3u) | (d.buttons & 3u));
    const float now = window_time();
    if(d.buttons & BUTTON_PRIMARY)
        p.primary_press_time = now;
    if(d.buttons & BUTTON_SECONDARY)
        p.secondary_press_time = now;
}

void read_PacketSetHP(App& app, const PacketSetHP& d) {
    GameState& g = app.game;
    g.local.health = d.health;
    if(d.damage_type == 1) {
        g.damage.time = window_time();
        play_local(app, SoundId::HITPLAYER);
    }
    g.damage.x = d.source_x;
    g.damage.y = d.source_y;
}

void read_PacketSetTool(App& app, const PacketSetTool& d) {
    if(d.tool > TOOL_GRENADE)
        return;
    slot(app, d.player_id).held_tool = d.tool;
}

void read_PacketSetColor(App& app, const PacketSetColor& d) {
    Player& p = slot(app, d.player_id);
    p.block_color[0] = d.color.red;
    p.block_color[1] = d.color.green;
    p.block_color[2] = d.color.blue;
}

void read_PacketExistingPlayer(App& app, const PacketExistingPlayer& d) {
    Player& p = slot(app, d.player_id);
    announce_join(app, p, d.team, d.name);
    p.velocity = Vec3{};
    p.jump_request = 0;
    p.airborne = 0;
    p.alive = 1;
    p.connected = 1;
    p.team = d.team;
    p.wade = 0;
    p.input_keys = 0;
    p.input_buttons = 0;
    p.weapon = d.weapon;
    p.held_tool = d.tool;
    p.score = static_cast<int32_t>(d.kills);
    p.block_color[0] = d.color.red;
    p.block_color[1] = d.color.green;
    p.block_color[2] = d.color.blue;
    full_ammo(p);
    player_set_name(p, d.name);
}

void read_PacketShortPlayerData(App&, std::span<const uint8_t>) {
    log_warn("Unexpected ShortPlayerDataPacket");
}

void read_PacketCreatePlayer(App& app, const PacketCreatePlayer& d) {
    Player& p = slot(app, d.player_id);
    announce_join(app, p, d.team, d.name);
    p.velocity = Vec3{};
    p.alive = 1;
    p.connected = 1;
    p.jump_request = 0;
    p.airborne = 0;
    p.wade = 0;
    p.input_keys = 0;
    p.input_buttons = 0;
    p.held_tool = TOOL_GUN;
    p.block_color[0] = p.block_color[1] = p.block_color[2] = 111;
    p.team = d.team;
    p.weapon = d.weapon;
    p.pos = game_point(d.x, d.y, d.z);
    p.eye = p.pos;
    player_set_name(p, d.name);
    p.orientation = p.orientation_smooth = Vec3{d.team == 0 ? 1.0F : -1.0F, 0.0F, 0.0F};
    full_ammo(p);
    if(!is_local(app, d.player_id))
        return;
    Camera& cam = app.camera;
    if(d.team == TEAM_SPECTATOR) {
        cam.mode = CAMERAMODE_SPECTATOR;
        cam.pos[0] = p.pos.x;
        cam.pos[1] = p.pos.y;
        cam.pos[2] = p.pos.z;
        cam.ry = 4.71225F;
    } else {
        cam.mode = CAMERAMODE_FPS;
        cam.ry = d.team == 0 ? 1.57075F : 4.71225F;
    }
    cam.rx = 1.57075F;
    app.network.joined = true;
    app.game.team_menu_open = false; // the menu closes once the player has joined
    gamestate_restock(app.game, p.weapon);
    weapons_reset(app.tools);
    app.tools.tools.last_tool = TOOL_GUN;
}

void read_PacketKillAction(App& app, const PacketKillAction& d) {
    if(d.kill_type > 6)
        return;
    Player& victim = slot(app, d.player_id);
    Player& killer = slot(app, d.killer_id);
    if(is_local(app, d.player_id)) {
        GameState& g = app.game;
        g.death_time = window_time();
        g.respawn_time = d.respawn_time;
        g.respawn_announced = 255; // the countdown announces afresh
        play_local(app, SoundId::DEATH);
        float from[3] = {0.0F, 0.0F, 0.0F};
        if(d.killer_id != d.player_id) {
            g.damage.time = window_time();
            g.damage.x = killer.pos.x;
            g.damage.y = killer.pos.z;
            from[0] = killer.pos.x;
            from[1] = killer.pos.y;
            from[2] = killer.pos.z;
        }
        camera_start_death(app.camera, from, d.player_id);
    }
    victim.alive = 0;
    victim.input_keys = 0;
    victim.input_buttons = 0;
    if(d.killer_id != d.player_id)
        killer.score += 1;

    char text[96];
    handlers_kill_text(d.kill_type, killer, victim, text, sizeof text);
    uint32_t color = 0;
    if(handlers_kill_color(app, d.killer_id, d.player_id, color))
        killfeed_add(app, text, color);
}

bool handlers_kill_color(App& app, uint8_t killer_id, uint8_t victim_id, uint32_t& color) {
    if(is_local(app, victim_id) || is_local(app, killer_id)) {
        color = TEXT_RED;
        return true;
    }
    const int8_t team = slot(app, killer_id).team;
    if(team != 0 && team != 1)
        return false;
    color = gamestate_team_color(app.game, team);
    return true;
}

// Types 0 to 3 name killer and victim, 4 to 6 the victim alone. The output is cut to size,
// terminator included, and an unknown type gives an empty string.
void handlers_kill_text(uint8_t kill_type, const Player& killer, const Player& victim, char* out, size_t size) {
    // Indexed by the weapon now in the killer's slot: 2 gives "Shotgun", 3 falls back to "Gun".
    static constexpr const char* WEAPON_NAMES[3] = {"Rifle", "SMG", "Shotgun"};
    switch(kill_type) {
    case 0:
        // A weapon number without a name shows as "Gun".
        std::snprintf(out, size, "%s killed %s (%s)", killer.name, victim.name,
                      killer.weapon < 3 ? WEAPON_NAMES[killer.weapon] : "Gun");
        break;
    case 1: std::snprintf(out, size, "%s killed %s (Headshot)", killer.name, victim.name); break;
    case 2: std::snprintf(out, size, "%s killed %s (Spade)", killer.name, victim.name); break;
    case 3: std::snprintf(out, size, "%s killed %s (Grenade)", killer.name, victim.name); break;
    case 4: std::snprintf(out, size, "%s fell too far", victim.name); break;
    case 5: std::snprintf(out, size, "%s changed teams", victim.name); break;
    case 6: std::snprintf(out, size, "%s changed weapons", victim.name); break;
    default: std::snprintf(out, size, "%s", ""); break;
    }
}

void read_PacketPlayerLeft(App& app, const PacketPlayerLeft& d) {
    Player& p = slot(app, d.player_id);
    p.alive = 0;
    p.connected = 0;
    p.score = 0;
    char text[48];
    std::snprintf(text, sizeof text, "%s disconnected", p.name);
    chat_add(app, text, TEXT_RED);
}

void read_PacketWeaponReload(App& app, const PacketWeaponReload& d) {
    if(is_local(app, d.player_id)) {
        app.game.local.ammo = d.clip;
        app.game.local.ammo_reserve = d.reserve;
        return;
    }
    Player& p = slot(app, d.player_id);
    SoundId reload;
    if(sound_weapon_reload(p.weapon, reload)) {
        const float pos[3] = {p.pos.x, p.pos.y, p.pos.z};
        sound_play_player(app.sound, sound_get(app.sound, reload), d.player_id, pos);
    }
    full_ammo(p);
}

void read_PacketChangeWeapon(App& app, const PacketChangeWeapon& d) {
    if(is_local(app, d.player_id)) {
        log_warn("Unexpected ChangeWeaponPacket");
        return;
    }
    slot(app, d.player_id).weapon = d.weapon;
}

void read_PacketPlayerProperties(App& app, std::span<const uint8_t> payload) {
    PacketPlayerProperties d;
    if(payload.size() <= 10 || !protocol_decode(payload, d) || d.sub_id != 0)
        return;
    Player& p = slot(app, d.player_id);
    p.ammo = d.clip;
    p.ammo_reserve = d.reserve;
    p.score = static_cast<int32_t>(d.score);
    if(!is_local(app, d.player_id))
        return;
    LocalCounters& c = app.game.local;
    c.health = d.health;
    c.blocks = d.blocks;
    c.grenades = d.grenades;
    c.ammo = d.clip;
    c.ammo_reserve = d.reserve;
}
