// SPDX-License-Identifier: GPL-3.0-or-later
// The client's set of KV6 models and their loading.
#include "model/modelset.h"

#include <string>

static const std::array<ModelFile, MODEL_COUNT> model_files = {{
    {ModelId::PlayerDead, "kv6/playerdead.kv6", 0.1F, 0},
    {ModelId::PlayerHead, "kv6/playerhead.kv6", 0.1F, 1.2F},
    {ModelId::PlayerTorso, "kv6/playertorso.kv6", 0.1F, 1.8F},
    {ModelId::PlayerTorsoCrouch, "kv6/playertorsoc.kv6", 0.1F, 1.6F},
    {ModelId::PlayerArms, "kv6/playerarms.kv6", 0.1F, 2.0F},
    {ModelId::PlayerLeg, "kv6/playerleg.kv6", 0.1F, 2.0F},
    {ModelId::PlayerLegCrouch, "kv6/playerlegc.kv6", 0.1F, 1.6F},
    {ModelId::Intel, "kv6/intel.kv6", 0.2F, 0},
    {ModelId::Tent, "kv6/cp.kv6", 0.278F, 0},
    {ModelId::Semi, "kv6/semi.kv6", 0.05F, 2.25F},
    {ModelId::Smg, "kv6/smg.kv6", 0.05F, 2.25F},
    {ModelId::Shotgun, "kv6/shotgun.kv6", 0.05F, 2.25F},
    {ModelId::Spade, "kv6/spade.kv6", 0.05F, 2.25F},
    {ModelId::Block, "kv6/block.kv6", 0.05F, 2.25F},
    {ModelId::Grenade, "kv6/grenade.kv6", 0.05F, 2.25F},
    {ModelId::SemiTracer, "kv6/semitracer.kv6", 0.05F, 0},
    {ModelId::SmgTracer, "kv6/smgtracer.kv6", 0.05F, 0},
    {ModelId::ShotgunTracer, "kv6/shotguntracer.kv6", 0.05F, 0},
    {ModelId::SemiCasing, "kv6/semicasing.kv6", 0.0125F, 0},
    {ModelId::SmgCasing, "kv6/smgcasing.kv6", 0.0125F, 0},
    {ModelId::ShotgunCasing, "kv6/shotguncasing.kv6", 0.0125F, 0},
}};

const std::array<ModelFile, MODEL_COUNT>& modelset_files() {
    return model_files;
}

void modelset_load(ModelSet& set, const char* dir) {
    for(const ModelFile& f : model_files) {
        Kv6Model& m = modelset_get(set, f.id);
        std::string path = dir && *dir ? std::string(dir) + "/" + f.path : std::string(f.path);
        kv6_load(m, path.c_str(), f.scale);
        if(f.limit > 0)
            kv6_check_size(m, f.limit);
    }
    modelset_get(set, ModelId::Block).colorize = 1;
}
