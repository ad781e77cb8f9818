// SPDX-License-Identifier: GPL-3.0-or-later
// The client record: every piece of the client's state that its modules
// share, built once by the composition root (main.cpp) and passed by hand to
// the screens, the packet handlers, the input routing and the frame. Tests
// build their own. Main thread only; the threads that read parts of it (the
// chunk workers, the ping thread, the collapse worker) are joined by the exit
// handler before it goes.
#pragma once

#include "client/camerainput.h"
#include "client/chat.h"
#include "client/effects.h"
#include "client/gamestate.h"
#include "client/handlers.h"
#include "client/hud_ingame.h"
#include "client/network.h"
#include "client/screen.h"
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

// The members go in a fixed order: the chunk workers (which read the map) end
// before the map.
struct App {
    UserDirs dirs;     // where the user's files go (config.ini, logs, cached maps, screenshots, saved maps)
    SoundSystem sound; // the sound device, the loaded sounds and the playing sources
    Services services; // the browser's list, version and news fetches and the ping thread (stopped at exit)
    ModelSet models;   // the KV6 models the client draws
    Kv6Renderer kv6;   // ... and the GL side that draws them
    Chat chat;         // the chat input and the two message lists (history and kill feed)
    HudIngame hud;     // the in-game screen's own state: menus, chosen team, released cursor, countdown beeps
    EffectsDrawer effects_drawer;     // the GL side of effect drawing (the shared particle batch)
    Menus menus;                      // the menu screens' toolkit contexts, text metrics and screen state
    Players players;                  // the 256 player slots (index = player id) and the local player's id
    GameState game;                   // what the server told: teams, mode, local counters, notice
    Network network;                  // the connection's state
    HandlerWarnings handler_warnings; // the budget of WARN lines for dropped server packets
    Camera camera;                    // the one viewpoint: where the world is seen from and where the listener stands
    MouseLook mouse;                  // the cursor as mouse look last saw it
    World world;                      // the map the client plays on, with its lock and the chunk-marking listener
    Effects effects;          // grenades, tracers, particles, falling debris, the block-damage table (plain memory)
    ToolUse tools;            // the local tool memory: last tool, gun state, spread, line drag, aim, queued inputs
    Screen* screen = nullptr; // the active screen; never null after start-up
    ChunkSystem chunks;       // destroyed first: joins its workers, then the map goes
};
