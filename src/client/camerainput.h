// Camera input: the held keys and the cursor as the client feeds them to the
// one camera, and its per-sub-step update over the client's map.
#pragma once

// Cursor moved to (x, y) window pixels (the in-game cursor handler). Turns the
// view while the cursor is captured; otherwise only records the position.
void camera_mouse_look(double x, double y);

// One variable sub-step of dt seconds (at most 1/60) of the one camera with
// the movement keys held now.
void camera_update(float dt);
