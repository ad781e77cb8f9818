// SPDX-License-Identifier: GPL-3.0-or-later
// The client's set of KV6 models: which files exist, the voxel scale and size
// limit each is loaded with, and the record that holds them for the run.
#pragma once

#include <array>
#include <cstdint>

#include "model/kv6.h"

enum class ModelId : uint8_t {
    PlayerDead,
    PlayerHead,
    PlayerTorso,
    PlayerTorsoCrouch,
    PlayerArms,
    PlayerLeg,
    PlayerLegCrouch,
    Intel,
    Tent, // base tent and territory marker
    Semi,
    Smg,
    Shotgun,
    Spade,
    Block,
    Grenade,
    SemiTracer,
    SmgTracer,
    ShotgunTracer,
    SemiCasing,
    SmgCasing,
    ShotgunCasing,
};
inline constexpr size_t MODEL_COUNT = 21;

struct ModelFile {
    ModelId id;
    const char* path; // relative to the runtime directory
    float scale;      // world units per voxel
    float limit;      // largest allowed dimension in world units; 0 for none
};

// The load table, in load order.
const std::array<ModelFile, MODEL_COUNT>& modelset_files();

// Every model of the run, indexed by ModelId.
struct ModelSet {
    std::array<Kv6Model, MODEL_COUNT> models;
};

inline Kv6Model& modelset_get(ModelSet& set, ModelId id) {
    return set.models[static_cast<size_t>(id)];
}
inline const Kv6Model& modelset_get(const ModelSet& set, ModelId id) {
    return set.models[static_cast<size_t>(id)];
}

// Loads every model of the table from `dir` (the runtime directory, "" for
// the working directory) with its scale and limit, and flags the block model
// for colouring. A missing file ends the process (kv6_load); a bad or
// oversized one logs an ERROR and draws nothing.
void modelset_load(ModelSet& set, const char* dir);
