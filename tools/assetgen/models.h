// SPDX-License-Identifier: GPL-3.0-or-later
// Asset generator, models: the list of KV6 files the client loads with the
// sculptor of each, and the writer that lays them into a runtime directory.
#pragma once

#include <span>
#include <string>

#include "model/kv6.h"

using ModelSculptor = Kv6Model (*)();

struct ModelEntry {
    const char* path; // relative to the runtime directory
    ModelSculptor make;
};

// Every model of the client, player parts first.
std::span<const ModelEntry> models_entries();

// Writes every model into `out_dir` (which must hold "kv6/"). False when a
// file could not be written.
bool models_write_all(const std::string& out_dir);

// Sculptors, by group (models_player.cpp, models_items.cpp).
Kv6Model model_player_head();
Kv6Model model_player_torso();
Kv6Model model_player_torso_crouch();
Kv6Model model_player_arms();
Kv6Model model_player_leg();
Kv6Model model_player_leg_crouch();
Kv6Model model_player_dead();

Kv6Model model_intel();
Kv6Model model_tent();
Kv6Model model_semi();
Kv6Model model_smg();
Kv6Model model_shotgun();
Kv6Model model_spade();
Kv6Model model_block();
Kv6Model model_grenade();
Kv6Model model_semi_tracer();
Kv6Model model_smg_tracer();
Kv6Model model_shotgun_tracer();
Kv6Model model_semi_casing();
Kv6Model model_smg_casing();
Kv6Model model_shotgun_casing();
