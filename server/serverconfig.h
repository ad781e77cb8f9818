// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server settings: server.ini read into ServerOptions, the checks of
// every setting shared by the file and the command line, rotation entries,
// and the admin password file. A refused value gives a message that names
// the value (never a password) and why it is refused.
#pragma once

#include <string>
#include <string_view>

#include "server/server.h"

inline constexpr const char* SERVERCONFIG_DEFAULT_PATH = "server.ini"; // read from the working directory
inline constexpr size_t SERVERCONFIG_FILE_MAX = 64 * 1024;             // bytes of a settings file read at most
inline constexpr size_t SERVERCONFIG_PASSWORD_MAX = 128;               // characters of an admin password
inline constexpr int SERVERCONFIG_TIME_LIMIT_MAX = 1440;               // minutes of a round (one day)
inline constexpr int SERVERCONFIG_RESPAWN_MAX = 255;                   // seconds (the kill packet's byte)

// Sets one setting by its server.ini key in [server] (name, port, bind,
// max_players, mode, capture_limit, respawn_time, time_limit in minutes,
// motd, fog_color as "R G B", bots, bot_difficulty, admin_password, record,
// record_file_limit and record_folder_limit in MiB). Returns "" when taken,
// otherwise why `value` is refused ("expected ...").
std::string serverconfig_set(ServerOptions& options, std::string_view key, std::string_view value);

// True for the keys serverconfig_set knows.
bool serverconfig_known_key(std::string_view key);

// One rotation entry: "seed:N" or the path of a VXL file or of a folder of
// them (which must exist). Returns "" or why it is refused.
std::string serverconfig_rotation_entry(std::string_view text, RotationEntry& out);

// Reads the text of a settings file named `file` into `options`: [server]
// keys, and [rotation] with `map = FILE.vxl`, `map = FOLDER` and `seed = N`
// lines played in their order (replacing any rotation in `options`), each
// optionally followed by `fog_color = R G B` for its own sky.
// Relative map paths and the demo folder are taken from the file's folder. Returns "" or the
// error "FILE:LINE: ...".
std::string serverconfig_read_text(ServerOptions& options, std::string_view text, const std::string& file);

// Reads the settings file at `path` (a regular file of at most
// SERVERCONFIG_FILE_MAX bytes). Warns when it holds an admin password and
// other users may read it. Returns "" or the error.
std::string serverconfig_load(ServerOptions& options, const std::string& path);

// Reads the admin password from the first line of the file at `path`
// (blanks around it dropped). Warns when other users may read the file.
// Returns "" or the error.
std::string serverconfig_read_password(const std::string& path, std::string& password);

// The checks across settings once the file and the command line are both
// applied. Returns "" or the error.
std::string serverconfig_check(const ServerOptions& options);
