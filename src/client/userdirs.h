// SPDX-License-Identifier: GPL-3.0-or-later
// Where the client keeps the user's files (config.ini, logs, cached maps,
// screenshots, saved maps) and where it reads its assets from.
//
// Two layouts:
// - beside the build (the program's folder holds "fonts/", as build/runtime
//   does, or no installed assets are found): everything relative to the
//   working directory, as the game has always run; when the client is started
//   from a folder without assets, that working directory is the program's
//   own folder (build/runtime), so the starting folder gets nothing;
// - installed (the program's folder has no assets beside it and the install's
//   asset folder, <prefix>/share/korvid for <prefix>/bin/korvid by default,
//   holds them; the build gives its place relative to the program's folder):
//   the working directory becomes that asset folder, and the user's files go
//   by absolute paths into the XDG base directories:
//     config.ini   $XDG_CONFIG_HOME/korvid/config.ini   (~/.config)
//     logs/        $XDG_STATE_HOME/korvid/logs/         (~/.local/state)
//     cached maps  $XDG_CACHE_HOME/korvid/              (~/.cache)
//     screenshots/ $XDG_DATA_HOME/korvid/screenshots/   (~/.local/share)
//     vxl/         $XDG_DATA_HOME/korvid/vxl/           (saved maps)
#pragma once

#include <functional>
#include <string>
#include <vector>

struct UserDirs {
    bool installed = false;
    std::string asset_dir; // the folder to work in; empty: stay where started
    std::string config_dir = ".";
    std::string config_file = "config.ini";
    std::string log_dir = "logs";
    std::string cache_dir = "cache";
    std::string screenshot_dir = "screenshots";
    std::string map_dir = "vxl";
};

// Environment lookup: the value of a variable, or nullptr.
using UserDirsEnv = std::function<const char*(const char*)>;

// Chooses the layout for a program in `program_dir`. `home` is used when
// HOME is unset or relative (the password database's entry); when neither
// gives an absolute folder, an installed client keeps its files in `cwd`.
UserDirs userdirs_choose(const std::string& program_dir, const UserDirsEnv& env, const std::string& home,
                         const std::string& cwd);

// The folder holding the running program (from /proc/self/exe), or empty.
std::string userdirs_program_dir();

// The user's home from the password database, or empty.
std::string userdirs_passwd_home();

// The folders to create at start-up, parents first (the XDG ones with mode
// 0700 when they are new, as the base directory rules ask).
std::vector<std::string> userdirs_folders(const UserDirs& dirs);

// Creates each folder of userdirs_folders that is missing; failures are not
// reported here (the writes into them fail and say so).
void userdirs_create(const UserDirs& dirs);

// `dir` + "/" + `name`; just `name` when `dir` is "." (today's relative paths).
std::string userdirs_path(const std::string& dir, const std::string& name);
