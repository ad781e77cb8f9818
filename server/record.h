// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server demo recording (--record DIR): one demo per map played, from
// the view of a spectator that joined with the map (format in
// demo/demo.h and docs/demo-format.md). The recorder hears every broadcast
// and spectator-team message, takes its own world update of every player in
// play at the world update rate, and writes a keyframe every 10 s. Files are
// written by the demo writer's own thread; a write error or a full per-file
// budget ends that file with one log line while the game goes on. Before a
// file starts, the oldest demos of the folder are removed until a whole new
// file fits the folder's budget.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "server/server.h"

inline constexpr int RECORD_LIMIT_MAX = 1 << 20; // MiB (1 TiB)

// Starts recording into `server.options.record_dir` (made when missing) with
// a demo of the map now loaded. False (logged) when the folder cannot be used.
bool server_record_start(Server& server);
// Finishes the current demo and stops recording.
void server_record_stop(Server& server);

// Hooks of the server's send paths (no-ops without a recorder).
// A packet sent to every player in the game.
void server_record_broadcast(Server& server, std::span<const uint8_t> packet);
// A packet sent to one team (heard when that team is the spectators').
void server_record_team(Server& server, std::span<const uint8_t> packet, int8_t team);
// A new map was loaded: the current demo ends here; the next one starts at the
// next service call, once the round on the new map has been set up.
void server_record_map_loaded(Server& server);
// Once per service call, after the world updates: starts a pending demo, the
// world update, keyframes, the folder and file limits, write errors.
void server_record_service(Server& server, double now);

// The demo being written ("" when none).
std::string server_record_path(const Server& server);
