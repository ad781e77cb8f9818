// SPDX-License-Identifier: GPL-3.0-or-later
// Matrix state of the fixed-function pipeline: the model, view and projection
// matrices kept in memory, an 8-entry save stack, their upload to OpenGL, and
// the view frustum of the current frame.
#pragma once

#include <array>

#include <cglm/cglm.h>

// Object space to world space (game frame, y up). Each stage that uses it resets it.
extern mat4 matrix_model;
// World space to eye space; built once per frame by render_apply_camera.
extern mat4 matrix_view;
// Eye space to clip space.
extern mat4 matrix_projection;

constexpr int MATRIX_STACK_SIZE = 8;

// Copies m onto the stack; with 8 entries in use logs FATAL "Matrix stack
// overflow!" and stores nothing (drawing continues).
void matrix_push(mat4 m);
// Restores the last pushed matrix into m; on an empty stack logs FATAL
// "Matrix stack underflow!" and leaves m unchanged.
void matrix_pop(mat4 m);
// Entries currently on the stack (0..8).
int matrix_stack_depth();

// Loads GL's modelview matrix with matrix_view x matrix_model.
void matrix_upload();
// Loads GL's projection matrix with matrix_projection.
void matrix_upload_p();

// The six planes (a, b, c, d) of the current view frustum, (a, b, c) of unit
// length, a point p in front of a plane when a*px + b*py + c*pz + d > 0.
using FrustumPlanes = std::array<std::array<float, 4>, 6>;
extern FrustumPlanes frustum;

// Computes `frustum` from matrix_projection x matrix_view x matrix_model.
void frustum_extract();
// Tests the box from (x - half_width, y, z - half_width) to
// (x + half_width, y + height, z + half_width) against `frustum`:
// 0 outside, 1 crossing, 2 entirely inside.
int frustum_box_test(float x, float y, float z, float half_width, float height);
