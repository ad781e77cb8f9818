// SPDX-License-Identifier: GPL-3.0-or-later
// Player drawing: the parts of a pose (body, first-person arms and tool, dead
// body, map objects) drawn with their matrices through the model renderer.
#pragma once

#include <span>
#include <string_view>

#include "model/modelset.h"
#include "model/playerpose.h"
#include "render/kv6draw.h"

// Draws every part of the pose: each part's matrix becomes matrix_model for
// its draw and matrix_model is restored afterwards (one stack entry here,
// one in kv6_render).
void playerdraw_pose(Kv6Renderer& renderer, ModelSet& models, const PlayerPose& pose, const Kv6DrawFrame& frame);

// Draws a player's name centred on the name tag matrix (nametag_pose) in the
// colour 0x00BBGGRR, with alpha test above 0.5 and no depth test, so the tag
// shows through walls; the depth test and matrix_model are restored.
void playerdraw_nametag(std::string_view name, const mat4 matrix, uint32_t color);

// Draws single parts the same way (map objects).
void playerdraw_parts(Kv6Renderer& renderer, ModelSet& models, std::span<const PartDraw> parts,
                      const Kv6DrawFrame& frame);
