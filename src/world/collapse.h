// SPDX-License-Identifier: GPL-3.0-or-later
// Collapse check: finds structures that an edit cut off from the ground, removes
// them from the map and hands them to the main thread as falling debris. One
// worker thread; requests and results travel through their own channels.
//
// Game frame throughout: x 0..511, y up 0..63, z 0..511. Voxels at height 0
// and 1 are ground.
#pragma once

#include <cstdint>

#include "base/channel.h"
#include "world/debris.h"
#include "world/map.h"

// A voxel whose structure is to be checked (game frame).
struct CollapseRequest {
    int32_t x;
    int32_t y;
    int32_t z;
    bool stop = false; // asks the worker to end (collapse_shutdown)
};

// The worker's queues; collapse_shutdown joins the worker before they go.
extern Channel<CollapseRequest> collapse_requests;
extern Channel<Debris> collapse_results;

// Start-up: sets up both channels (capacity 16) and starts the worker over
// `world` (which must outlive it). Calls while the worker runs do nothing.
void collapse_init(World& world);

// Exit: drops pending requests, stops and joins the worker and releases the
// structures nobody took. Calls without a running worker do nothing.
void collapse_shutdown();

// Queues the solid neighbours of a voxel that has just been removed, in the
// order +x, -x, +z, -z, below (only above height 2), above.
void collapse_request(const World& world, int32_t x, int32_t y, int32_t z);

// One check, as the worker runs it: when the voxel at the request is solid, at
// height 2 or more and its structure never reaches height 0 or 1, removes the
// structure in one pass under the write lock (the listener hears each changed
// column once), fills `out` and returns true. Otherwise returns
// false and `out` is untouched.
bool collapse_check(World& world, const CollapseRequest& request, Debris& out);

// Releases what the worker allocated for a record: the voxel table and the
// prepared face arrays (not the GL mesh).
void collapse_debris_release(Debris& debris);
