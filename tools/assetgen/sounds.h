// SPDX-License-Identifier: GPL-3.0-or-later
// Asset generator: the list of sounds the client loads, each with the
// synthesis recipe that makes it and the level it is set to.
#pragma once

#include "synth.h"

#include <span>
#include <string>

struct SoundEntry {
    const char* path; // relative to the runtime directory, "wav/..."
    Wave (*make)();   // the recipe; deterministic
    float level_db;   // loudest 50 ms RMS, dBFS
};

// Every sound of the client's asset table, in its load order.
std::span<const SoundEntry> assetgen_sound_entries();

// Synthesises every sound into `out_dir`/wav/. False when a file could not be written.
bool assetgen_write_sounds(const std::string& out_dir);
