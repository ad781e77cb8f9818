// SPDX-License-Identifier: GPL-3.0-or-later
// Key actions: the held-or-toggled state of every key action, the UI text
// keys and paste, and the global actions (full screen, screenshot, map save).
#pragma once

#include <array>
#include <cstdint>

#include "base/config.h"
#include "platform/window.h"

struct App;

// Indexed by KeyAction id (1..46); 1 held or toggled on, 0 released or off.
extern std::array<int32_t, ACTION_COUNT> key_state;

// First receiver of every bound key event. `action` is a KeyAction id that
// exists in key_bindings, `program_action` WINDOW_PRESS, WINDOW_RELEASE or
// WINDOW_REPEAT, `ctrl` 2 when the control modifier is down, else 0.
void keys(App& app, int action, int program_action, int ctrl);

// Reads the window's pixels and writes "<time>.png" in the screenshot folder.
// The chat line (and the log) names the file's absolute path, or on a failure
// the path and what failed (an ERROR). Returns false when nothing was written.
bool keys_screenshot(App& app);

// Writes the current map (encoded under the map's read lock) to "<time>.vxl"
// in the map folder, with the same lines as keys_screenshot.
bool keys_save_map(App& app);
