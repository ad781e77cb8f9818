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
    // for the server browser. The first argument, less its first character,
    // when it is not a long option (the "-zev://..." form).
    std::string address;
    bool has_address = false;
    // UsageError: one line naming the bad option or argument.
    std::string error;
};

// Reads argv. Long options: --help, --version. Any first argument not
// starting with "--" is the address form; the arguments after it are not
// looked at.
CommandLine cmdline_parse(int argc, char** argv);

// What --help prints on standard output.
std::string cmdline_usage_text();

// What --version prints on standard output: "korvid <version>\n".
std::string cmdline_version_text();
