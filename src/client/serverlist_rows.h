// SPDX-License-Identifier: GPL-3.0-or-later
// Server browser rows, pure: which rows the filter shows, dimming, ping
// colours, the cell texts, the country-flag icon of a row, and the window
// titles of a join. No GL, no window.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "microui/microui.h"
#include "services/serverlist.h"

// Icon ids of the flag cells: 64 + index in the country table, 63 unknown.
inline constexpr int SERVERLIST_FLAG_UNKNOWN = 63;
inline constexpr int SERVERLIST_FLAG_FIRST = 64;
inline constexpr int SERVERLIST_COUNTRY_COUNT = 251;

// The country codes of the flag sheet in ascending byte order.
const std::array<std::string_view, SERVERLIST_COUNTRY_COUNT>& serverlist_countries();

// The flag icon id of a country code (binary search, exact match).
int serverlist_flag_icon(std::string_view country);

// The flag icon of a row: its country's, or, for a server listed without a
// country (as a local list service lists them) whose address lies on this
// machine or a private network (127/8, 10/8, 172.16/12, 192.168/16,
// 169.254/16), the LAN mark. An unknown code keeps the unknown flag.
int serverlist_row_flag_icon(const ServerEntry& e);

// True when the filter text is empty or a byte-exact substring of the row's
// name, identifier, map or game mode.
bool serverlist_row_shown(const ServerEntry& e, std::string_view filter);

// 1 for a server with players but room left, 2 (dimmed) for an empty or a full one.
int serverlist_dim(const ServerEntry& e);

// Text colour of a row: (230 / f, 230 / f, 230 / f, 255).
mu_Color serverlist_text_color(int dim);

// Ping colour for a ping of 0 or more: green below 110 ms, yellow below 200,
// red from 200, each channel divided by the dim factor.
mu_Color serverlist_ping_color(int ping, int dim);

// "%i/%i" of current and maximum players, or "-" for a negative current count.
std::string serverlist_players_text(const ServerEntry& e);

// "%ims", or "?" for an unanswered server.
std::string serverlist_ping_text(const ServerEntry& e);

// "%i players on %i servers", or "No servers" when the count is below 1.
std::string serverlist_summary_text(int total_players, int count);

// The window title while joining or viewing: "Korvid v0.1.5 - <what>", or
// "Korvid v0.1.5" when there is nothing to name.
std::string serverlist_title(std::string_view what);
