// SPDX-License-Identifier: GPL-3.0-or-later
// Tool use over the client's own records: builds the tool context from the
// composition root (players, local counters, effects, map, camera, network),
// runs a tool action, writes the counters back, shows the RELOAD notice, and
// sends and plays what the action asked for. The in-game screen's button, wheel
// and key handlers queue commands; the client's fixed step runs tooluse_step.
#pragma once

#include <functional>

struct App;

struct ToolCommand;
struct ToolContext;
struct ToolOutput;
struct ToolUse;

// Runs `action` with the live records at `now` seconds (first person or not,
// the caller decides).
void tooluse_run(App& app, float now, const std::function<void(ToolUse&, ToolContext&, ToolOutput&)>& action);

// Keeps a tool input for the next fixed step.
void tooluse_queue(App& app, const ToolCommand& command);

// The fixed step's tool use at `now` (the step's time): weapons_step, first
// person when the camera is the local player's and the player has joined;
// then the damaged blocks older than their time heal.
void tooluse_step(App& app, float now);
