// SPDX-License-Identifier: GPL-3.0-or-later
// The client's command line: what the arguments ask for (play, help, version
// or a usage error), read with getopt_long, and the texts --help and
// --version print.
#pragma once

#include <string>

enum class CommandLineAction { Play, Help, Version, UsageError };

struct CommandLine {
    CommandLineAction action = CommandLineAction::Play;
    // Play: the server address to join at once ("zev://<ip>:<port>"), or empty
    // for the server browser: a first argument that is such an address, as it
    // stands (a link) or less its first character (the "-zev://..." form).
    std::string address;
    bool has_address = false;
    // UsageError: one line naming the bad option or argument, and whether
    // the usage text follows it (a first argument that is no option at all).
    std::string error;
    bool show_usage = false;
};

// Reads argv. Options: -h/--help, -v/--version. A first argument that is a
// server address joins it (the arguments after it are not looked at); a first
// argument that is neither an option nor an address is a usage error.
CommandLine cmdline_parse(int argc, char** argv);

// What --help prints on standard output.
std::string cmdline_usage_text();

// What --version prints on standard output: "korvid <version>\n".
std::string cmdline_version_text();
