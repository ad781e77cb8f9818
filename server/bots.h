// korvid-server bots: server-side players without a connection that pick a
// goal, find a way along the map's surface, and drive the shared movement
// step and weapon rules through the same inputs a client reports.
#pragma once

#include <cstdint>

struct Server;

// Adds `count` bots at start-up, alternating the teams.
void server_bots_start(Server& server, int count);
// Adds one bot to `team` (0 or 1). False when no slot is free.
bool server_bots_add(Server& server, int8_t team);
// Removes one bot (from the larger team). False when there is none.
bool server_bots_remove(Server& server);
// The bots' decisions for this service, run before the movement steps.
void server_bots_update(Server& server, double now);
