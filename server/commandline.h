// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server command line: getopt_long over the flags, applied over the
// settings file (--config FILE, or server.ini in the working directory when
// it exists), so that flags override the file; the --help text.
#pragma once

#include <string>

#include "server/listservice.h"
#include "server/server.h"

// The list service and announcer options (the HTTP side of the server).
struct ListOptions {
    int list_port = -1;   // --list-service PORT; -1: off
    std::string announce; // --announce URL (checked)
    double expiry = LISTSERVICE_EXPIRY;
    double interval = ANNOUNCE_INTERVAL;
};

enum class CommandAction : uint8_t {
    Run,
    Help,    // print server_usage() and exit 0
    Version, // print "korvid-server v0.1.5" and exit 0
    Fail,    // `error` says why; exit 2
};

struct CommandLine {
    CommandAction action = CommandAction::Run;
    ServerOptions options;
    ListOptions list;
    std::string error;
};

// Exit status of a usage or settings error.
inline constexpr int COMMANDLINE_USAGE_EXIT = 2;

// Parses the arguments (argv[0] is the program) over the defaults and the
// settings file. Rotation folders are expanded, and the first rotation entry
// is the first map unless --map or --seed names one.
CommandLine server_command_line(int argc, char** argv);

// The --help text an admin reads (the test-only options are left out).
std::string server_usage();

// "korvid-server v0.1.5".
std::string server_version_text();
