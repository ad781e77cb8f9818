// SPDX-License-Identifier: GPL-3.0-or-later
// Camera: the one viewpoint of the client (where the world is seen from and
// where the listener stands), its modes, turning, the view matrix and the
// field of view. Pure: the client hands it numbers (cursor motion as angles,
// the configured field of view). Game frame: y up, blocks; angles in radians.
#pragma once

#include <cstdint>

#include <cglm/cglm.h>

class WorldQuery;
struct Players;

enum CameraMode : int32_t {
    CAMERAMODE_OVERVIEW = 0,  // straight down on the map centre
    CAMERAMODE_FPS = 1,       // through the local player's eyes
    CAMERAMODE_SPECTATOR = 2, // free flight
    CAMERAMODE_FOLLOW = 3,    // orbit behind a player
    CAMERAMODE_DEATH = 4,     // falling death camera
};

struct Camera {
    int32_t mode = CAMERAMODE_SPECTATOR;
    float pos[3] = {256.0F, 60.0F, 256.0F}; // eye point
    float rx = 1.79F;                       // polar angle from straight up, [0.005, 3.14]
    float ry = 2.04F;                       // heading, [0, 6.283)
    float velocity[3] = {0, 0, 0};          // eye motion, for the sound listener
    float fly_velocity[3] = {0, 0, 0};      // spectator displacement per sub-step
    bool follow = false;                    // spectator and follow modes ride along with follow_id
    int32_t follow_id = 0;                  // followed or orbited player
    float follow_distance = 0.0F;           // current orbit distance (follow mode)
    float death_velocity[3] = {0, 0, 0};    // death camera, blocks per second
    // Written by camera_step_players for the view matrix and the projection:
    bool view_fixed = false;          // look at view_target instead of along the view direction
    float view_target[3] = {0, 0, 0}; // followed player's view, the orbited body, the death view
    bool aim_zoom = false;            // the viewed player aims down the gun's sights
};

// Pitch limits and the heading period.
inline constexpr float CAMERA_RX_MIN = 0.005F;
inline constexpr float CAMERA_RX_MAX = 3.14F;
inline constexpr float CAMERA_TURN = 6.283F;
// Vertical field of view while aiming down the gun's sights.
inline constexpr float CAMERA_AIM_FOV = 0.8228485F;

// The held movement keys of the spectator flight.
struct CameraKeys {
    bool forward, backward, left, right, up, down;
};

// View direction f = (sin rx sin ry, cos rx, sin rx cos ry).
void camera_direction(const Camera& cam, float out[3]);

// Turns the view by `yaw` radians to the left (the heading wraps into
// [0, 2 pi)) and `pitch` radians downwards (the polar angle stays within its
// limits). The client's mouse look turns cursor motion into these.
void camera_turn(Camera& cam, float yaw, float pitch);

// Multiplies the view of `cam` for its mode onto `view` (identity before: the
// world-to-eye matrix).
void camera_view_matrix(const Camera& cam, mat4 view);
// Vertical field of view in radians for the projection, from `fov_degrees`
// (the configured field of view).
float camera_fov_radians(float fov_degrees);
// The same for this camera: the aiming zoom while its viewed player aims.
float camera_fov_radians(const Camera& cam, float fov_degrees);

// ---- Modes that look at players ----

// Followable: connected and, when the local player spectates, on a team;
// otherwise on the local player's team.
bool camera_followable(const Players& players, int id);
// Tries up to 512 slots from `start` upwards (wrapping at 256); the first
// followable id, or where the search ended when there is none.
int camera_find_followed(const Players& players, int start, bool& found);
// Step follow_id to the next or previous followable player (resets the orbit distance).
void camera_next_followed(Camera& cam, const Players& players);
void camera_previous_followed(Camera& cam, const Players& players);
// The alive followable player nearest to the eye other than the current one
// (follow mode's middle button); follow_id stays when there is none.
void camera_nearest_followed(Camera& cam, const Players& players);

// One sub-step of every mode but first person's movement (the client places
// the first-person eye with player_local_update before this call): overview,
// spectator flight or riding along, follow orbit, death camera; then the view
// target and the aiming zoom for the renderer.
void camera_step_players(Camera& cam, const Players& players, const CameraKeys& keys, float dt,
                         const WorldQuery& world);
// The local player died: the death camera flies away from `from` (the
// killer's position, or the origin when the player killed itself) at 3
// blocks per second. When the eye is at `from` it keeps its last direction.
void camera_start_death(Camera& cam, const float from[3], uint8_t local_id);
