// SPDX-License-Identifier: GPL-3.0-or-later
// Packet handlers of the map and the game mode: grenades (6), map objects
// (11), block edits (13, 14), territories and progress (21, 22), the intel
// (23, 24, 25), restock (26) and fog (27). Cells are checked against the map
// before any edit; floats from the server are checked before anything is written.
#include <cmath>
#include <cstdio>

#include "base/constants.h"
#include "base/log.h"
#include "client/app.h"
#include "client/effects.h"
#include "client/gamestate.h"
#include "client/handlers.h"
#include "client/players.h"
#include "client/screens.h"
#include "platform/window.h"
#include "protocol/protocol.h"
#include "render/render.h"
#include "sound/sound.h"
#include "world/collapse.h"
#include "world/map.h"

namespace {

void play_local(App& app, SoundId id) {
    sound_play_local(app.sound, sound_get(app.sound, id));
}

// Game-frame cell inside the map (x and z across, height 0 to 63).
bool cell_in_range(int32_t x, int32_t y, int32_t z) {
    // Height is the middle argument, so it is y that is tested against MAP_DEPTH. Wire cell (10,
    // 20, 0) is passed as (10, 63, 20).
    return x >= 0 && x < MAP_WIDTH && z >= 0 && z < MAP_LENGTH && y >= 0 && y < MAP_DEPTH;
}

// Red goes in the lowest byte and the top byte stays 0: red 1, green 2, blue 3 gives 0x030201.
// Each channel is widened before its shift.
uint32_t block_color_word(const Player& p) {
    return static_cast<uint32_t>(p.block_color[0]) | (static_cast<uint32_t>(p.block_color[1]) << 8) |
           (static_cast<uint32_t>(p.block_color[2]) << 16);
}

void build_sound_at(App& app, float x, float y, float z) {
    const float pos[3] = {x, y, z};
    sound_play_at(app.sound, false, sound_get(app.sound, SoundId::BUILD), -1, pos);
}

// A wire cell inside the map (x, y across, z 0 at the top to 63).
bool wire_cell_in_map(int32_t x, int32_t y, int32_t z) {
    return x >= 0 && x < MAP_WIDTH && y >= 0 && y < MAP_LENGTH && z >= 0 && z < MAP_DEPTH;
}

bool in_mode(App& app, uint8_t mode) {
    return app.game.mode == mode;
}

// A territory index the mode data holds.
bool territory_valid(App& app, uint8_t index) {
    return in_mode(app, GAME_MODE_TC) && index < app.game.tc.count && index < TcModeData::max_territories;
}

const char* team_name(App& app, int team) {
    return app.game.teams[team == 1 ? 1 : 0].name;
}

void winning_notice(App& app, int team) {
    char text[48];
    std::snprintf(text, sizeof text, "%s Team Wins!", team_name(app, team));
    notice_set(app.game.notice, text, TEXT_RED, 5.0F);
}

} // namespace

void read_PacketGrenade(App& app, const PacketGrenade& d) {
    effects_add_grenade(app.effects, d.fuse, vec3_wire_to_game(Vec3{d.x, d.y, d.z}),
                        vec3_wire_to_game_dir(Vec3{d.vx, d.vy, d.vz}), window_time());
}

void read_PacketMoveObject(App& app, const PacketMoveObject& d) {
    GameState& g = app.game;
    const NetVec3 at{d.x, d.y, d.z};
    if(g.mode == GAME_MODE_CTF) {
        switch(d.object_id) {
        case 0:
            g.ctf.intel_flags &= static_cast<uint8_t>(~1u);
            g.ctf.intel[0].x = at.x, g.ctf.intel[0].y = at.y, g.ctf.intel[0].z = at.z;
            break;
        case 1:
            g.ctf.intel_flags &= static_cast<uint8_t>(~2u);
            g.ctf.intel[1].x = at.x, g.ctf.intel[1].y = at.y, g.ctf.intel[1].z = at.z;
            break;
        case 2: g.ctf.base[0] = at; break;
        case 3: g.ctf.base[1] = at; break;
        default: break;
        }
    } else if(territory_valid(app, d.object_id)) {
        TcTerritory& t = g.tc.territories[d.object_id];
        t.x = at.x, t.y = at.y, t.z = at.z;
        t.team = d.team;
    }
}

void read_PacketBlockAction(App& app, const PacketBlockAction& d) {
    // Only a cell of the map (or its rim, which a blast reaches across) can
    // touch the map; anything further off is dropped before any sum of its
    // coordinates could overflow.
    if(d.x < -1 || d.x > MAP_WIDTH || d.y < -1 || d.y > MAP_LENGTH || d.z < -1 || d.z > MAP_DEPTH) {
        log_warn("PacketBlockAction dropped: cell (%i, %i, %i) is off the map", d.x, d.y, d.z);
        return;
    }
    const Player& p = app.players.slot[d.player_id];
    // Game frame: x, height, y (the wire cell is a store cell).
    const MapCell game = cell_store_to_game({d.x, d.y, d.z});
    const int32_t x = game.x, h = game.y, z = game.z;
    World& world = app.world;
    switch(d.action) {
    case BLOCK_ACTION_BUILD: {
        const bool was_solid = cell_in_range(x, h, z) && map_solid_at(world, x, h, z);
        if(cell_in_range(x, h, z))
            map_set_block(world, x, h, z, block_color_word(p));
        if(!was_solid)
            build_sound_at(app, static_cast<float>(x) + 0.5F, static_cast<float>(h) + 0.5F,
                           static_cast<float>(z) + 0.5F);
        break;
    }
    case BLOCK_ACTION_DESTROY:
        if(h > 0)
            effects_remove_block(app.effects, world, Cell{x, h, z}, window_time(), true);
        break;
    case BLOCK_ACTION_DESTROY_THREE:
        // Below, the cell itself (which bursts), above.
        for(int32_t y : {h - 1, h, h + 1})
            if(y > 1)
                effects_remove_block(app.effects, world, Cell{x, y, z}, window_time(), y == h);
        break;
    case BLOCK_ACTION_GRENADE: effects_remove_grenade_cube(app.effects, world, Cell{x, h, z}, window_time()); break;
    default: break;
    }
}

void read_PacketBlockLine(App& app, const PacketBlockLine& d) {
    if(!wire_cell_in_map(d.start_x, d.start_y, d.start_z) || !wire_cell_in_map(d.end_x, d.end_y, d.end_z)) {
        log_warn("PacketBlockLine dropped: (%i, %i, %i) to (%i, %i, %i) leaves the map", d.start_x, d.start_y,
                 d.start_z, d.end_x, d.end_y, d.end_z);
        return;
    }
    const uint32_t color = block_color_word(app.players.slot[d.player_id]);
    World& world = app.world;
    if(d.start_x == d.end_x && d.start_y == d.end_y && d.start_z == d.end_z) {
        const int32_t h = store_z_to_game_y(d.start_z);
        if(cell_in_range(d.start_x, h, d.start_y))
            map_set_block(world, d.start_x, h, d.start_y, color);
    } else {
        std::array<MapCell, MAP_BLOCK_LINE_MAX> cells;
        const int n = map_block_line(d.start_x, d.start_y, d.start_z, d.end_x, d.end_y, d.end_z, cells.data());
        for(int i = n - 1; i >= 0; i--) {
            const MapCell& c = cells[static_cast<size_t>(i)];
            const int32_t h = store_z_to_game_y(c.z);
            if(cell_in_range(c.x, h, c.y) && !map_solid_at(world, c.x, h, c.y))
                map_set_block(world, c.x, h, c.y, color);
        }
    }
    // Integer halves.
    const int32_t mx = (d.start_x + d.end_x) / 2;
    const int32_t my = (126 - d.start_z - d.end_z) / 2;
    const int32_t mz = (d.start_y + d.end_y) / 2;
    build_sound_at(app, static_cast<float>(mx) + 0.5F, static_cast<float>(my) + 0.5F, static_cast<float>(mz) + 0.5F);
}

void read_PacketTerritoryCapture(App& app, const PacketTerritoryCapture& d) {
    if(!territory_valid(app, d.territory))
        return;
    TcTerritory& t = app.game.tc.territories[d.territory];
    t.team = d.team;
    play_local(app, d.winning ? SoundId::HORN : SoundId::PICKUP);
    // The grid label of the territory's wire position; a position off the
    // map (or not finite) has no letter or digit.
    auto grid = [](float v, char first) {
        if(!(v >= 0.0F && v < 512.0F))
            return '?';
        return static_cast<char>(first + static_cast<int>(std::floor(v / 64.0F)));
    };
    char text[64];
    std::snprintf(text, sizeof text, "%s have captured %c%c", team_name(app, d.team), grid(t.x, 'A'), grid(t.y, '1'));
    chat_add(app, text, TEXT_RED);
    if(d.winning)
        winning_notice(app, d.team);
}

void read_PacketProgressBar(App& app, const PacketProgressBar& d) {
    if(!territory_valid(app, d.territory))
        return;
    CaptureProgress& c = app.game.progress;
    c.progress = std::fmin(std::fmax(d.progress, 0.0F), 1.0F);
    c.rate = static_cast<float>(d.rate);
    c.territory = d.territory;
    c.team = d.capturing_team;
    c.start_time = window_time();
}

void read_PacketIntelCapture(App& app, const PacketIntelCapture& d) {
    if(!in_mode(app, GAME_MODE_CTF))
        return;
    GameState& g = app.game;
    Player& p = app.players.slot[d.player_id];
    char text[64] = {};
    if(p.team == 0 || p.team == 1) {
        g.ctf.scores[static_cast<size_t>(p.team)]++;
        std::snprintf(text, sizeof text, "%s has captured the %s Intel", p.name, team_name(app, 1 - p.team));
    }
    play_local(app, d.winning ? SoundId::HORN : SoundId::PICKUP);
    p.score += 10;
    if(text[0])
        chat_add(app, text, TEXT_RED);
    if(d.winning) {
        // A capturer on neither team names team 0.
        winning_notice(app, p.team == 1 ? 1 : 0);
        g.ctf.scores = {0, 0};
    }
}

void read_PacketIntelPickup(App& app, const PacketIntelPickup& d) {
    if(!in_mode(app, GAME_MODE_CTF))
        return;
    GameState& g = app.game;
    const Player& p = app.players.slot[d.player_id];
    if(p.team != 0 && p.team != 1)
        return;
    const int intel = 1 - p.team; // the other team's intel
    g.ctf.intel_flags |= static_cast<uint8_t>(1u << intel);
    g.ctf.intel[static_cast<size_t>(intel)].carrier = d.player_id;
    char text[64];
    std::snprintf(text, sizeof text, "%s has the %s Intel", p.name, team_name(app, intel));
    chat_add(app, text, TEXT_RED);
    play_local(app, SoundId::PICKUP);
}

void read_PacketIntelDrop(App& app, const PacketIntelDrop& d) {
    if(!in_mode(app, GAME_MODE_CTF))
        return;
    GameState& g = app.game;
    const Player& p = app.players.slot[d.player_id];
    if(p.team != 0 && p.team != 1)
        return;
    const int intel = 1 - p.team;
    g.ctf.intel_flags &= static_cast<uint8_t>(~(1u << intel));
    CtfIntel& i = g.ctf.intel[static_cast<size_t>(intel)];
    i.x = d.x, i.y = d.y, i.z = d.z;
    char text[64];
    std::snprintf(text, sizeof text, "%s has dropped the %s Intel", p.name, team_name(app, intel));
    chat_add(app, text, TEXT_RED);
}

void read_PacketRestock(App& app, std::span<const uint8_t>) {
    gamestate_restock(app.game, players_local(app.players).weapon);
    play_local(app, SoundId::SWITCH);
}

void read_PacketFogColor(App&, const PacketFogColor& d) {
    fog_color[0] = d.color.red / 255.0F;
    fog_color[1] = d.color.green / 255.0F;
    fog_color[2] = d.color.blue / 255.0F;
}
