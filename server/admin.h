// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server admin commands: the command set shared by the console and
// chat (kick, ban, map, say, bots, help), the chat login with the admin
// password and its slow-down of wrong tries, and the bans of the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct Server;
struct ServerPlayer;

inline constexpr int ADMIN_FREE_TRIES = 3;          // wrong passwords before the first wait
inline constexpr double ADMIN_FIRST_WAIT = 5.0;     // seconds after the third wrong try; doubles with each further one
inline constexpr double ADMIN_WAIT_MAX = 600.0;     // seconds a wait grows to at most
inline constexpr size_t ADMIN_ADDRESSES_MAX = 1024; // addresses whose wrong tries are remembered

// Wrong password tries of one player or one address.
struct AdminTries {
    int wrong = 0;
    double wait_until = 0; // server clock before which no try is taken
};

// Per player slot; a fresh connection starts logged out.
struct AdminLogin {
    bool admin = false;
    AdminTries tries;
};

// Per server run.
struct AdminState {
    std::vector<uint32_t> banned;                   // IPv4 hosts (ENet's byte order) refused at connect
    std::string ban_file;                           // where `banned` is kept across restarts; empty: nowhere
    std::unordered_map<uint32_t, AdminTries> tries; // wrong tries per address
};

// The ban file: one dotted IPv4 address a line, '#' starts a comment line.
inline constexpr size_t ADMIN_BAN_FILE_MAX = 1 << 20;
inline constexpr const char* ADMIN_BAN_FILE_NAME = "bans.txt";

// Makes `path` the ban file and adds the addresses it holds (a missing file
// holds none; bad lines are logged and skipped). False when it cannot be read.
bool server_admin_load_bans(Server& server, const std::string& path);

// Writes every ban to the ban file (whole, through a temporary file, so a
// crash leaves the old list or the new one). False, logged, when it fails.
bool server_admin_save_bans(const Server& server);

// True when a connect from this IPv4 host (ENet's byte order) is refused.
bool server_admin_banned(const Server& server, uint32_t host);

// True for a chat line that is a command: its first non-blank character is '/'.
bool server_admin_is_command(std::string_view chat);

// Runs a chat command of `player` at server clock `now`; the replies go to
// that player alone as system chat lines (and are returned). Never logs a
// /login line.
std::vector<std::string> server_admin_chat(Server& server, ServerPlayer& player, std::string_view line, double now);

// Runs a console line (no login needed; a leading '/' is optional) and
// returns its plain reply lines.
std::vector<std::string> server_admin_console(Server& server, std::string_view line);

// Compares two texts in a time that does not depend on where they differ.
bool server_admin_password_equal(std::string_view given, std::string_view expected);
