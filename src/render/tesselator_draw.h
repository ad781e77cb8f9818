// SPDX-License-Identifier: GPL-3.0-or-later
// Tesselator on the GL side: drawing a CPU quad batch and uploading it into a
// mesh buffer. Main thread, GL context current.
#pragma once

#include "world/tesselator.h"

struct MeshBuffer;

// Draws every quad from client memory.
void tesselator_draw(const Tesselator& t);

// Uploads 4 x quad_count vertices of the batch's type into `mesh` (meshbuffer_upload).
void tesselator_upload(const Tesselator& t, MeshBuffer& mesh);
