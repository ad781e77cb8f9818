// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper: a virtual X server of the test's own (so that keys sent to one
// client never reach another test's window and no window takes another's
// focus). Its display number comes from -displayfd; it is ready once
// xdpyinfo answers on it. Stopped when the record goes away.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "child_process.h"

struct PrivateXServer {
    ChildProcess child;
    std::string display; // ":N" once started

    static bool available() { return std::filesystem::exists("/usr/bin/Xvfb"); }

    // Starts Xvfb (1280 x 1024 x 24, no TCP) with its log in dir/log_name;
    // false when it does not start or answer within 10 s each.
    bool start(const std::string& dir, const std::string& log_name = "xvfb.log") {
        if(!child.start({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, dir,
                        dir + "/" + log_name))
            return false;
        const bool announced = test_wait_until(
            [&] {
                // The number arrives as a line of its own, among any warnings.
                std::istringstream out(child.output());
                for(std::string line; std::getline(out, line);) {
                    if(!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
                        display = ":" + line;
                        return true;
                    }
                }
                return false;
            },
            10.0);
        // The number is announced before every client can connect on a busy machine.
        return announced && test_wait_until(
                                [&] {
                                    const std::string probe = "xdpyinfo -display " + display + " >/dev/null 2>&1";
                                    return std::system(probe.c_str()) == 0;
                                },
                                10.0);
    }

    void stop() { child.stop(SIGTERM); }
};
