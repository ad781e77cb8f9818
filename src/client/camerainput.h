// SPDX-License-Identifier: GPL-3.0-or-later
// Camera input: the held keys, mouse buttons and the cursor as the client
// feeds them to the one camera, and its per-sub-step update over the
// client's map (first person moves the local player).
#pragma once

struct App;

struct Camera;
struct Players;

// The cursor as mouse look last saw it (window pixels).
struct MouseLook {
    bool has_previous = false;
    double x = 0.0, y = 0.0;
};

// Cursor moved to (x, y): turns `cam` by the motion since the last position
// while the cursor is `captured`, otherwise only records the position.
// `sensitivity` is the configured mouse sensitivity (5 = 0.002 radians per
// pixel), halved while `aiming`; `invert_y` turns the vertical motion round.
void camerainput_look(MouseLook& mouse, Camera& cam, double x, double y, bool captured, bool aiming, float sensitivity,
                      bool invert_y);

// Cursor moved to (x, y) window pixels (the in-game cursor handler):
// camerainput_look with the window's capture, the local aim and the settings.
void camera_mouse_look(App& app, double x, double y);

// True in first person while the local player holds the gun with the
// secondary button bit set.
bool camera_local_aiming(const Camera& cam, const Players& players);

// One variable sub-step of dt seconds (at most 1/60) at `now` of the one
// camera with the keys held now; in first person the local player's update
// runs first.
void camera_update(App& app, float now, float dt);
