// SPDX-License-Identifier: GPL-3.0-or-later
// The client's composition root: the one instance of each shared state record
// that the client's own modules reach. main.cpp wires them at start-up (the
// World's listener marks the chunks); pure code gets them as arguments.
#pragma once

struct Camera;
struct Chat;
struct Effects;
struct EffectsDrawer;
struct ChunkSystem;
struct GameState;
struct HudIngame;
struct Kv6Renderer;
struct Menus;
struct UiTextMetrics;
struct ModelSet;
struct Network;
struct Players;
struct Services;
struct ToolUse;
struct SoundSystem;
struct World;
struct UserDirs;

// Where the user's files go (config.ini, logs, cached maps, screenshots, saved maps).
UserDirs& app_dirs();

// The map the client plays on, with its lock and the chunk-marking listener.
World& app_world();

// The client's chunk bookkeeping and meshing workers over app_world().
ChunkSystem& app_chunks();

// The one viewpoint of the client: where the world is seen from and where the
// listener stands.
Camera& app_camera();

// What the server told the client about the game: teams, mode, local counters, notice.
GameState& app_game();

// The connection to the server.
Network& app_network();

// The 256 player slots (index = player id) and the local player's id.
Players& app_players();

// The sound device, the loaded sounds and the playing sources.
SoundSystem& app_sound();

// The server browser's services: list, version and news fetches, the ping thread.
Services& app_services();

// The KV6 models the client draws, and the GL side that draws them.
ModelSet& app_models();
Kv6Renderer& app_kv6();

// The chat input and the two message lists (history and kill feed).
Chat& app_chat();

// The in-game screen's own state: menus, chosen team, released cursor, countdown beeps.
HudIngame& app_hud();
// Grenades, tracers, particles, falling debris and the block-damage table.
Effects& app_effects();
// The GL side of effect drawing (the shared particle batch).
EffectsDrawer& app_effects_drawer();

// The local player's tool memory: last tool, gun state, spread generator, line drag, aim target.
ToolUse& app_tools();

// The menu screens' toolkit contexts, text metrics and screen state.
Menus& app_menus();
UiTextMetrics& app_ui_metrics();
