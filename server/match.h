// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server match: the objectives of both game modes (intel, bases,
// territories), team scores, the end of a round and the map rotation.
#pragma once

#include <string>
#include <vector>

struct Server;
struct ServerPlayer;
struct RotationEntry;

// The objective rules, run once per service after the movement steps:
// pickups, captures, returns, territory progress, the round's time limit and
// the pause between a round's end and the next map.
void server_match_update(Server& server, double now);
// The player leaves play (death, team change, disconnect): an intel it carries
// drops where it stands.
void server_match_release(Server& server, ServerPlayer& player);
// Ends the round: announces `winner` (0, 1, or -1 for a draw) and schedules
// the next map of the rotation.
void server_match_end_round(Server& server, int winner);
// Loads rotation entry `index` (-1: the next one), sends it to every player
// and starts a fresh round. False (logged) when the map cannot be loaded; play
// then goes on on the current map.
bool server_match_change_map(Server& server, int index);
// The rotation entry whose map name is `name`, or -1.
int server_rotation_find(const Server& server, const std::string& name);
// The map names of the rotation, in order.
std::vector<std::string> server_rotation_names(const Server& server);

// Replaces every entry naming a folder with the folder's *.vxl files, sorted
// by name (an empty or unreadable folder is logged and gives none).
void server_rotation_expand(std::vector<RotationEntry>& rotation);
// The map name an entry is announced with: the file's base name, or "seed-N".
std::string server_rotation_entry_name(const RotationEntry& entry);
// A fresh round on the map just placed (scores, intel, territories, clock);
// called when the game state has been filled for a map.
void server_match_reset(Server& server);
// After the join sequence's game state (the player now Joining): the
// captures of territories under way (PacketProgressBar), or the new map's
// announcement when what was sent was a map that has since changed.
void server_match_send_state(Server& server, ServerPlayer& player);
