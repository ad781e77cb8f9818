// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: arbitrary bytes through the KV6 reader, then the model builder.
// Whatever is read must encode into a file that reads back to the same model,
// and building cubes (plain and merged) and points from it stays in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "base/log.h"
#include "model/kv6.h"
#include "model/kv6build.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_threshold(LogLevel::Fatal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kv6Model model;
    if(!kv6_decode(model, std::span<const uint8_t>(data, size), 0.1F, "fuzz")) {
        if(model.voxel_count != 0 || !model.voxels.empty())
            abort(); // a refused file must leave an empty model
        return 0;
    }
    // Keep the builder's work bounded for huge but valid headers.
    if(model.voxels.size() <= 4096) {
        for(int greedy = 0; greedy < 2; greedy++) {
            Tesselator own{}, team{};
            tesselator_create(own, VERTEX_INT, 1);
            tesselator_create(team, VERTEX_INT, 1);
            kv6_build_cubes(model, greedy != 0, own, team);
            tesselator_free(own);
            tesselator_free(team);
        }
        Kv6PointMeshes points = kv6_build_points(model);
        if(points.own.count() + points.team.count() != model.voxel_count)
            abort();
    }
    std::vector<uint8_t> once = kv6_encode(model);
    Kv6Model again;
    if(!kv6_decode(again, once, 0.1F, "again"))
        abort(); // the writer produced a file its own reader refuses
    if(again.voxel_count != model.voxel_count || again.size_x != model.size_x || again.size_y != model.size_y ||
       again.size_z != model.size_z)
        abort();
    if(kv6_encode(again) != once)
        abort(); // reading and writing is not stable
    return 0;
}
