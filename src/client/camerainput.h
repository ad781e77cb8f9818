// SPDX-License-Identifier: GPL-3.0-or-later
// Camera input: the held keys, mouse buttons and the cursor as the client
// feeds them to the one camera, and its per-sub-step update over the
// client's map (first person moves the local player).
#pragma once

struct App;

struct Camera;
struct Players;

// Cursor moved to (x, y) window pixels (the in-game cursor handler). Turns the
// view while the cursor is captured (at half rate while aiming down the
// sights); otherwise only records the position.
void camera_mouse_look(App& app, double x, double y);

// True in first person while the local player holds the gun with the
// secondary button bit set.
bool camera_local_aiming(const Camera& cam, const Players& players);

// One variable sub-step of dt seconds (at most 1/60) of the one camera with
// the keys held now; in first person the local player's update runs first.
void camera_update(App& app, float dt);
