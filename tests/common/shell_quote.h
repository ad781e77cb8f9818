// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper: single-quoting for the shell, so that commands a test builds
// keep paths with spaces (a checkout under "/tmp/a b/") as one word.
#pragma once

#include <string>

// `s` in single quotes, an embedded quote written as '\''.
inline std::string test_shell_quote(const std::string& s) {
    std::string out = "'";
    for(char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
