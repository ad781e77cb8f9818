// SPDX-License-Identifier: GPL-3.0-or-later
// Tool use over the client's own records: builds the tool context from the
// composition root (players, local counters, effects, map, camera, network),
// runs a tool action, writes the counters back, shows the RELOAD notice, and
// sends and plays what the action asked for. The in-game screen's button, wheel
// and key handlers call tooluse_run; the frame calls tooluse_frame.
#pragma once

#include <functional>

struct ToolContext;
struct ToolOutput;
struct ToolUse;

// Runs `action` with the live records (first person or not, the caller decides).
void tooluse_run(const std::function<void(ToolUse&, ToolContext&, ToolOutput&)>& action);

// The frame's tool use: weapons_frame, first person when the camera is the
// local player's and the player has joined.
void tooluse_frame();
