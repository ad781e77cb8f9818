// SPDX-License-Identifier: GPL-3.0-or-later
// Packet handlers: the 256-entry table indexed by packet id and the handlers
// that bring the client into a game (handshake, version, extensions, map
// start, map pieces, state data, chat, the server's kick reason and notices).
#include "client/handlers.h"
#include "platform/window.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/log.h"
#include "client/app.h"
#include "client/effects.h"
#include "client/gamestate.h"
#include "client/maptransfer.h"
#include "client/network.h"
#include "client/players.h"
#include "client/screens.h"
#include "protocol/protocol.h"
#include "render/render.h"
#include "sim/camera.h"
#include "sound/sound.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world/mapstore.h"

namespace {

// The wire name fills all 10 bytes and need not end in a NUL, so the eleventh byte of the team's
// buffer is set to end the string.
void copy_team(TeamInfo& team, const std::array<char, 10>& name, WireColor color) {
    std::memcpy(team.name, name.data(), name.size());
    team.name[10] = 0;
    team.red = color.red;
    team.green = color.green;
    team.blue = color.blue;
}

// The map part of the state packet: decompress the download (or use the
// cached map already loaded), check it against the announced CRC-32, put it
// into the map store and the cache.
void finish_map_transfer(App& app) {
    MapTransfer& t = map_transfer;
    log_info("map data was %i bytes", static_cast<int>(maptransfer_received()));
    if(t.cached) {
        maptransfer_release();
        return;
    }
    if(t.overflowed) {
        log_error("Map download refused: more data than any map needs; keeping the old map");
        maptransfer_release();
        return;
    }
    InflatedMap vxl = maptransfer_inflate(t.buffer);
    maptransfer_release();
    if(vxl.status == InflateStatus::TooLarge) {
        log_error("Map download refused: it inflates past %zu bytes; keeping the old map", MAP_VXL_MAX_BYTES);
        return;
    }
    if(vxl.status != InflateStatus::Ok) {
        log_error("Map download is corrupt or truncated; keeping the old map");
        return;
    }
    bool crc_ok = false;
    if(t.has_crc) {
        uint32_t actual = maptransfer_crc32(vxl.bytes());
        crc_ok = actual == t.crc;
        if(!crc_ok)
            log_warn("Downloaded map has CRC-32 0x%08X, announced 0x%08X: not caching it", actual, t.crc);
    }
    if(handlers_install_map(app, vxl.bytes()) && crc_ok)
        maptransfer_cache_store(app, t.crc, vxl.bytes());
}

// The sender label of a player chat line: "name (team)" or empty.
void chat_prefix(App& app, const Player& s, char* out, size_t size) {
    out[0] = 0;
    if(!s.connected)
        return;
    if(s.team == 0 || s.team == 1)
        std::snprintf(out, size, "%s (%s)", s.name, app.game.teams[static_cast<size_t>(s.team)].name);
    else if(s.team == TEAM_SPECTATOR)
        std::snprintf(out, size, "%s (Spectator)", s.name);
}

void chat_line(App& app, const PacketChatMessage& p) {
    char line[256];
    const uint32_t color = handlers_chat_line(app, p, line);
    chat_add(app, line, color);
}

} // namespace

uint32_t handlers_chat_line(App& app, const PacketChatMessage& p, char (&line)[256]) {
    const Player& sender = app.players.slot[p.player_id];
    int used = 0;
    if(p.chat_type == CHAT_ALL || p.chat_type == CHAT_TEAM) {
        char label[48];
        chat_prefix(app, sender, label, sizeof label);
        used = std::snprintf(line, sizeof line, "%s: ", label);
    }
    // The text is cut to fit the 255-character line (and to the payload's text).
    std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "%s", p.message.c_str());
    uint32_t color = TEXT_WHITE;
    if(p.chat_type == CHAT_SYSTEM) {
        color = TEXT_RED;
    } else if(p.chat_type == CHAT_TEAM) {
        const int team = sender.connected ? sender.team : players_local(app.players).team;
        color = team == 0 || team == 1 ? gamestate_team_color(app.game, team) : 0;
    }
    return color;
}

bool handlers_install_map(App& app, std::span<const uint8_t> vxl) {
    // Read into a fresh store first so that a malformed file leaves the
    // current map untouched; the swap itself is the only step under the lock.
    Map fresh;
    if(!mapstore_create(fresh, MAP_WIDTH, MAP_LENGTH, MAP_DEPTH, vxl)) {
        log_error("Map data is not a valid VXL map; keeping the old map");
        mapstore_free(fresh);
        return false;
    }
    app.world.hide_enclosed_faces = settings.hide_enclosed_faces != 0;
    map_replace(app.world, std::move(fresh));
    chunk_rebuild_all(app.chunks, gamestate_chunk_options());
    return true;
}

void read_PacketMapStart(App& app, const PacketMapStart& p) {
    maptransfer_begin(p.map_size);
    app.network.joined = false;
    if(p.has_crc) {
        map_transfer.has_crc = true;
        map_transfer.crc = p.crc32;
        log_info("map name: %s", p.map_name.c_str());
        log_info("map crc32: 0x%08X", p.crc32);
        std::string path = maptransfer_cache_path(app, p.crc32);
        log_info("%s", path.c_str());
        if(auto cached = maptransfer_cache_lookup(app, p.crc32))
            map_transfer.cached = handlers_install_map(app, *cached);
        if(app.network.connected)
            network_send_packet(app.network, PacketMapCached{static_cast<uint8_t>(map_transfer.cached ? 1 : 0)});
    }
    players_reset(app.players);
    effects_clear(app.effects);
    app.camera.mode = CAMERAMODE_OVERVIEW;
}

void read_PacketMapChunk(App&, std::span<const uint8_t> payload) {
    maptransfer_append(payload);
}

void read_PacketStateData(App& app, const PacketStateData& p) {
    copy_team(app.game.teams[0], p.team_names[0], p.team_colors[0]);
    copy_team(app.game.teams[1], p.team_names[1], p.team_colors[1]);
    app.game.mode = p.mode;
    if(p.mode == GAME_MODE_CTF)
        app.game.ctf = p.ctf;
    else if(p.mode == GAME_MODE_TC)
        app.game.tc = p.tc;
    else
        log_error("Unknown gamemode!");

    sound_play_local(app.sound, sound_get(app.sound, SoundId::INTRO));
    fog_color[0] = p.fog_color.red / 255.0f;
    fog_color[1] = p.fog_color.green / 255.0f;
    fog_color[2] = p.fog_color.blue / 255.0f;

    app.players.local_player_id = p.player_id;
    Player& local = players_local(app.players);
    gamestate_restock(app.game, local.weapon);
    local.block_color[0] = local.block_color[1] = local.block_color[2] = 111;

    app.camera.mode = CAMERAMODE_OVERVIEW;
    app.game.team_menu_open = true;
    map_transfer.loading = false;
    app.game.notice.duration = 0;

    finish_map_transfer(app);
}

void read_PacketHandshakeInit(App& app, std::span<const uint8_t> payload) {
    if(app.network.connected)
        network_send(app.network, PacketHandshakeReturn::id, payload);
}

void read_PacketVersionGet(App& app, std::span<const uint8_t>) {
    if(app.network.connected)
        network_send_packet(app.network, protocol_client_version());
}

void read_PacketExtInfo(App& app, const PacketExtInfo& p) {
    if(p.extensions.empty()) {
        log_info("Server does not support extensions");
    } else {
        log_info("Server supports the following extensions:");
        for(const ExtensionEntry& e : p.extensions) {
            if(e.id >= EXT_PACKETLESS_FIRST)
                log_info("Extension 0x%02X of version %i (which is packetless)", e.id, e.version);
            else
                log_info("Extension 0x%02X of version %i", e.id, e.version);
        }
    }
    if(app.network.connected)
        network_send_packet(app.network, protocol_client_extensions());
}

void read_PacketChatMessage(App& app, const PacketChatMessage& p) {
    switch(p.chat_type) {
    case CHAT_SYSTEM:
        if(p.player_id == PLAYER_ID_SERVER) {
            std::strncpy(app.network.kick_reason, p.message.c_str(), sizeof app.network.kick_reason - 1);
            app.network.kick_reason[sizeof app.network.kick_reason - 1] = 0;
        } else {
            chat_line(app, p);
        }
        break;
    case CHAT_NOTICE_RED: notice_set(app.game.notice, p.message.c_str(), TEXT_RED, 5.0f); break;
    case CHAT_NOTICE_WHITE: notice_set(app.game.notice, p.message.c_str(), TEXT_WHITE, 5.0f); break;
    case CHAT_NOTICE_BEEP1:
        sound_play_local(app.sound, sound_get(app.sound, SoundId::BEEP1));
        notice_set(app.game.notice, p.message.c_str(), TEXT_YELLOW, 5.0f);
        break;
    case CHAT_NOTICE_BEEP2:
        sound_play_local(app.sound, sound_get(app.sound, SoundId::BEEP2));
        notice_set(app.game.notice, p.message.c_str(), TEXT_RED, 5.0f);
        break;
    default: chat_line(app, p); break; // player chat and unknown types
    }
}

bool handlers_warning_allowed(HandlerWarnings& w, float now) {
    if(now < w.window_start || now - w.window_start >= 1.0F) {
        if(w.left_out > 0)
            log_warn("%i more dropped packets were not logged", static_cast<int>(w.left_out));
        w = HandlerWarnings{now, 0, 0};
    }
    if(w.lines < HANDLERS_WARNINGS_PER_SECOND) {
        w.lines++;
        return true;
    }
    w.left_out++;
    return false;
}

bool handlers_floats_valid(App& app, const char* record_name, FloatCheck check) {
    if(check == FloatCheck::Ok)
        return true;
    if(handlers_warning_allowed(app.handler_warnings, window_time()))
        log_warn("%s dropped: a value is %s", record_name,
                 check == FloatCheck::NotFinite ? "not finite" : "out of range");
    return false;
}

namespace {

// A table entry of a record's handler: decode (a short payload is dropped as
// protocol_decode logs it), check the floats, then the handler.
template <PacketRecord P, void (*Handler)(App&, const P&)>
void decoded(App& app, std::span<const uint8_t> payload) {
    P record;
    if(!protocol_decode(payload, record) || !handlers_floats_valid(app, P::record_name, protocol_floats_check(record)))
        return;
    Handler(app, record);
}

constexpr PacketHandlers make_handlers() {
    PacketHandlers t{};
    t[PacketPositionData::id] = decoded<PacketPositionData, read_PacketPositionData>;
    t[PacketOrientationData::id] = decoded<PacketOrientationData, read_PacketOrientationData>;
    t[PacketWorldUpdate::id] = decoded<PacketWorldUpdate, read_PacketWorldUpdate>;
    t[PacketInputData::id] = decoded<PacketInputData, read_PacketInputData>;
    t[PacketWeaponInput::id] = decoded<PacketWeaponInput, read_PacketWeaponInput>;
    t[PacketSetHP::id] = decoded<PacketSetHP, read_PacketSetHP>;
    t[PacketGrenade::id] = decoded<PacketGrenade, read_PacketGrenade>;
    t[PacketSetTool::id] = decoded<PacketSetTool, read_PacketSetTool>;
    t[PacketSetColor::id] = decoded<PacketSetColor, read_PacketSetColor>;
    t[PacketExistingPlayer::id] = decoded<PacketExistingPlayer, read_PacketExistingPlayer>;
    t[PacketShortPlayerData::id] = read_PacketShortPlayerData;
    t[PacketMoveObject::id] = decoded<PacketMoveObject, read_PacketMoveObject>;
    t[PacketCreatePlayer::id] = decoded<PacketCreatePlayer, read_PacketCreatePlayer>;
    t[PacketBlockAction::id] = decoded<PacketBlockAction, read_PacketBlockAction>;
    t[PacketBlockLine::id] = decoded<PacketBlockLine, read_PacketBlockLine>;
    t[PacketKillAction::id] = decoded<PacketKillAction, read_PacketKillAction>;
    t[PacketPlayerLeft::id] = decoded<PacketPlayerLeft, read_PacketPlayerLeft>;
    t[PacketTerritoryCapture::id] = decoded<PacketTerritoryCapture, read_PacketTerritoryCapture>;
    t[PacketProgressBar::id] = decoded<PacketProgressBar, read_PacketProgressBar>;
    t[PacketIntelCapture::id] = decoded<PacketIntelCapture, read_PacketIntelCapture>;
    t[PacketIntelPickup::id] = decoded<PacketIntelPickup, read_PacketIntelPickup>;
    t[PacketIntelDrop::id] = decoded<PacketIntelDrop, read_PacketIntelDrop>;
    t[PacketRestock::id] = read_PacketRestock;
    t[PacketFogColor::id] = decoded<PacketFogColor, read_PacketFogColor>;
    t[PacketWeaponReload::id] = decoded<PacketWeaponReload, read_PacketWeaponReload>;
    t[PacketChangeWeapon::id] = decoded<PacketChangeWeapon, read_PacketChangeWeapon>;
    t[PacketPlayerProperties::id] = read_PacketPlayerProperties;
    t[PacketStateData::id] = decoded<PacketStateData, read_PacketStateData>;
    t[PacketChatMessage::id] = decoded<PacketChatMessage, read_PacketChatMessage>;
    t[PacketMapStart::id] = decoded<PacketMapStart, read_PacketMapStart>;
    t[PacketMapChunk::id] = read_PacketMapChunk;
    t[PacketHandshakeInit::id] = read_PacketHandshakeInit;
    t[PacketVersionGet::id] = read_PacketVersionGet;
    t[PacketExtInfo::id] = decoded<PacketExtInfo, read_PacketExtInfo>;
    return t;
}

} // namespace

constexpr PacketHandlers packet_handlers = make_handlers();
