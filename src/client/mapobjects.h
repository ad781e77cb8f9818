// SPDX-License-Identifier: GPL-3.0-or-later
// Map objects: the intel, base tents and territory markers of the game modes,
// placed from the game state and drawn through the model renderer.
#pragma once

#include <shared_mutex>
#include <vector>

#include "model/modelset.h"
#include "model/playerpose.h"
#include "render/kv6draw.h"

struct GameState;
struct Map;

// The objects to draw, in order: capture the intel: each team's intel while
// nobody carries it, each team's tent when its base has x > 0 or y > 0;
// territory control: every territory's marker in its owner's colour index.
std::vector<PartDraw> mapobjects_parts(const GameState& state);

// The team (0 or 1) of the intel that player `id` carries in capture the
// intel, or -1.
int mapobjects_carried_intel(const GameState& state, uint8_t id);

// Draws mapobjects_parts, each lit by the sunlight at its place.
void mapobjects_render(Kv6Renderer& renderer, ModelSet& models, const GameState& state, const Map& map,
                       std::shared_mutex* lock, const Kv6DrawFrame& frame);
