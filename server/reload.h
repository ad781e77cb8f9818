// SPDX-License-Identifier: GPL-3.0-or-later
// Settings reload of a running server (SIGHUP): the settings a running match
// can take over at once (name, message of the day, player and round limits,
// respawn time, the rotation, the admin password, the bots' skill) replace the
// running ones; the others (port, address, mode, map, bots, discovery) keep
// their values until a restart, and the reload says so.
#pragma once

#include <string>
#include <vector>

#include "server/server.h"

// Applies `fresh` (a whole new reading of the command line and settings
// file) to the running server. Returns the log lines of the reload, one per
// setting changed or kept; an empty list when nothing differs.
std::vector<std::string> server_reload(Server& server, const ServerOptions& fresh);
