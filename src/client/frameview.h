// SPDX-License-Identifier: GPL-3.0-or-later
// Frame view: the scene the client's frame draws — map, chunks, camera — with
// the world-pass hooks: effects, damaged blocks, map objects, then the local
// build cursor, every player and the falling debris. Game actions run in the
// fixed step, not here.
#pragma once

#include "render/render.h"

struct App;

// The scene of this frame (main thread); `map_loading` while a map downloads.
RenderScene frameview_scene(App& app, bool map_loading);

// What the active screen draws around the world this frame.
RenderLayers frameview_layers(App& app);
