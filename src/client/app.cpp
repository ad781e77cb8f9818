// SPDX-License-Identifier: GPL-3.0-or-later
// The client's composition root records, in one record so that they go in a
// fixed order: the chunk workers (which read the map) end before the map.
#include "client/app.h"

#include "client/chat.h"
#include "client/effects.h"
#include "client/gamestate.h"
#include "client/hud_ingame.h"
#include "client/network.h"
#include "client/serverlist_frame.h"
#include "client/userdirs.h"
#include "client/weapons.h"
#include "model/modelset.h"
#include "render/effectsdraw.h"
#include "render/kv6draw.h"
#include "services/services.h"
#include "sim/camera.h"
#include "sim/player.h"
#include "sound/sound.h"
#include "world/chunk.h"
#include "world/map.h"

namespace {

struct App {
    UserDirs dirs;
    SoundSystem sound;
    Services services; // its ping thread is stopped by the exit handler
    ModelSet models;
    Kv6Renderer kv6;
    Chat chat;
    HudIngame hud;
    EffectsDrawer effects_drawer;
    Menus menus;
    Players players;
    GameState game;
    Network network;
    Camera camera;
    World world;
    Effects effects; // only plain memory; no thread reads it
    ToolUse tools;
    ChunkSystem chunks; // destroyed first: joins its workers, then the map goes
};

App& app() {
    // Destroyed at exit after the exit handler stopped every thread that reads it.
    static App instance;
    return instance;
}

} // namespace

UserDirs& app_dirs() {
    return app().dirs;
}

World& app_world() {
    return app().world;
}

ChunkSystem& app_chunks() {
    return app().chunks;
}

Camera& app_camera() {
    return app().camera;
}

GameState& app_game() {
    return app().game;
}

Network& app_network() {
    return app().network;
}

Players& app_players() {
    return app().players;
}

SoundSystem& app_sound() {
    return app().sound;
}

Services& app_services() {
    return app().services;
}

ModelSet& app_models() {
    return app().models;
}

Kv6Renderer& app_kv6() {
    return app().kv6;
}

Chat& app_chat() {
    return app().chat;
}

HudIngame& app_hud() {
    return app().hud;
}

Effects& app_effects() {
    return app().effects;
}

EffectsDrawer& app_effects_drawer() {
    return app().effects_drawer;
}

ToolUse& app_tools() {
    return app().tools;
}

Menus& app_menus() {
    return app().menus;
}

UiTextMetrics& app_ui_metrics() {
    return app().menus.ui.metrics;
}
