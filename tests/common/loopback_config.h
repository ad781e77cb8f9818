// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper: every config.ini a test runs the client with points LAN
// discovery at loopback (scripts/loopback-config.sh, the same edit the play
// script makes), so that no discovery datagram leaves 127.0.0.0/8.
#pragma once

#include "common/shell_quote.h"
#include <cstdlib>
#include <string>

// Sets lan_address = 127.0.0.1 in the [client] section of the file at `path`
// (created when missing); true when the script succeeded.
inline bool loopback_config(const std::string& path) {
    const std::string cmd =
        "bash " + test_shell_quote(KORVID_SOURCE_DIR "/scripts/loopback-config.sh") + " " + test_shell_quote(path);
    return std::system(cmd.c_str()) == 0;
}
