// SPDX-License-Identifier: GPL-3.0-or-later
// Map objects: placement from the game state and their draw.
#include "client/mapobjects.h"

#include <cmath>

#include "client/gamestate.h"
#include "render/playerdraw.h"

// Map objects are worked out anew from the game state on each draw, so nothing here is kept
// between frames. Bit t of intel_flags divides the work: while it is clear, team t's intel is
// placed on the map, and once it is set, mapobjects_carried_intel finds the carrier instead.
// mapobjects_render lights and draws the resulting list one part at a time.
std::vector<PartDraw> mapobjects_parts(const GameState& state) {
    std::vector<PartDraw> out;
    if(state.mode == GAME_MODE_CTF) {
        for(int t = 0; t < 2; t++) {
            const CtfIntel& intel = state.ctf.intel[static_cast<size_t>(t)];
            if(!(state.ctf.intel_flags & (1 << t)))
                out.push_back(mapobject_pose(ModelId::Intel, intel.x, intel.y, intel.z, t));
        }
        for(int t = 0; t < 2; t++) {
            const NetVec3& base = state.ctf.base[static_cast<size_t>(t)];
            if(base.x > 0 || base.y > 0)
                out.push_back(mapobject_pose(ModelId::Tent, base.x, base.y, base.z, t));
        }
    } else if(state.mode == GAME_MODE_TC) {
        // A count larger than the territories array is cut to its size, so the loop cannot read
        // past the end.
        const size_t count = std::min<size_t>(state.tc.count, state.tc.territories.size());
        for(size_t i = 0; i < count; i++) {
            const Territory& t = state.tc.territories[i];
            out.push_back(mapobject_pose(ModelId::Tent, t.x, t.y, t.z, t.team));
        }
    }
    return out;
}

int mapobjects_carried_intel(const GameState& state, uint8_t id) {
    if(state.mode != GAME_MODE_CTF)
        return -1;
    // The carrier counts only while the bit is set: flags of 2 mean that only team 1's intel is
    // carried. If one player matched both, team 0 would be returned.
    for(int t = 0; t < 2; t++)
        if((state.ctf.intel_flags & (1 << t)) && state.ctf.intel[static_cast<size_t>(t)].carrier == id)
            return t;
    return -1;
}

void mapobjects_render(Kv6Renderer& renderer, ModelSet& models, const GameState& state, const Map& map,
                       std::shared_mutex* lock, const Kv6DrawFrame& frame) {
    for(const PartDraw& part : mapobjects_parts(state)) {
        const float* at = part.matrix[3];
        if(!std::isfinite(at[0]) || !std::isfinite(at[1]) || !std::isfinite(at[2]))
            continue; // positions come from the server
        // Far-off positions light as open air (and never overflow an int).
        auto cell = [](float v) { return std::fabs(v) < 1e6F ? static_cast<int>(std::floor(v)) : -1; };
        // The lighting applies to the draw that follows, hence one part per call. Floor keeps
        // negatives in their own cell: 12.7 gives 12 and -0.5 gives -1.
        kv6_set_lighting(map, lock, cell(at[0]), cell(at[1]), cell(at[2]));
        playerdraw_parts(renderer, models, std::span<const PartDraw>(&part, 1), frame);
    }
}
