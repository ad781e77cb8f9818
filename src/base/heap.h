// SPDX-License-Identifier: GPL-3.0-or-later
// The C library's heap, as the client uses it: chunk meshes are allocated on
// the meshing workers and freed on the main thread once uploaded, so by
// default every worker's arena keeps the space of the meshes it made. With
// one arena that space serves the next meshes, and after a large batch of
// uploads the free pages go back to the system. Both do nothing where the C
// library has no such controls.
#pragma once

// One arena for every thread. Call before any thread starts.
void heap_use_one_arena();

// Gives the pages of free heap memory back to the system (a few milliseconds
// on a large heap: call it after large frees, not every frame).
void heap_give_back();
