// SPDX-License-Identifier: GPL-3.0-or-later
// Asset generator, models: the KV6 file list and its writer.
#include "models.h"

#include <array>
#include <cstdio>

#include "base/file.h"

// Pairs each output path with the function that builds its model, and writes them all by running
// each function, encoding the result as KV6 and saving it. The paths already include the kv6
// folder, so callers pass only the directory above it.
static const std::array<ModelEntry, 21> model_list = {{
    {"kv6/playerdead.kv6", model_player_dead},
    {"kv6/playerhead.kv6", model_player_head},
    {"kv6/playertorso.kv6", model_player_torso},
    {"kv6/playertorsoc.kv6", model_player_torso_crouch},
    {"kv6/playerarms.kv6", model_player_arms},
    {"kv6/playerleg.kv6", model_player_leg},
    {"kv6/playerlegc.kv6", model_player_leg_crouch},
    {"kv6/intel.kv6", model_intel},
    {"kv6/cp.kv6", model_tent},
    {"kv6/semi.kv6", model_semi},
    {"kv6/smg.kv6", model_smg},
    {"kv6/shotgun.kv6", model_shotgun},
    {"kv6/spade.kv6", model_spade},
    {"kv6/block.kv6", model_block},
    {"kv6/grenade.kv6", model_grenade},
    {"kv6/semitracer.kv6", model_semi_tracer},
    {"kv6/smgtracer.kv6", model_smg_tracer},
    {"kv6/shotguntracer.kv6", model_shotgun_tracer},
    {"kv6/semicasing.kv6", model_semi_casing},
    {"kv6/smgcasing.kv6", model_smg_casing},
    {"kv6/shotguncasing.kv6", model_shotgun_casing},
}};

// The span views the static table, so it stays valid after the call and nothing needs freeing.
std::span<const ModelEntry> models_entries() {
    return model_list;
}

bool models_write_all(const std::string& out_dir) {
    bool ok = true;
    for(const ModelEntry& e : model_list) {
        std::vector<uint8_t> bytes = kv6_encode(e.make());
        std::string path = out_dir + "/" + e.path;
        if(!file_write_atomic(path.c_str(), bytes)) {
            std::fprintf(stderr, "korvid-assetgen: cannot write %s\n", path.c_str());
            // A failed write is reported and remembered, but the loop carries on, so one bad path
            // does not stop the remaining models from being written.
            ok = false;
        }
    }
    return ok;
}
