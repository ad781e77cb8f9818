// SPDX-License-Identifier: GPL-3.0-or-later
// EffectRng: the generator of visual randomness (particle directions and
// sizes, debris spin), a record the caller owns and seeds once.
#pragma once

#include <cstdint>

#include "sim/vec3.h"

inline constexpr uint32_t EFFECT_RAND_MAX = 32767;

struct EffectRng {
    uint32_t state = 1;
};

// One draw in 0..EFFECT_RAND_MAX.
inline uint32_t effect_rand(EffectRng& rng) {
    rng.state = rng.state * 1103515245u + 12345u;
    return (rng.state >> 16) & EFFECT_RAND_MAX;
}
// r / 32767 for a fresh draw r.
inline float effect_unit(EffectRng& rng) {
    return static_cast<float>(effect_rand(rng)) / static_cast<float>(EFFECT_RAND_MAX);
}
// A random direction: three draws (x, y, z) each mapped to -1..1, normalised.
inline Vec3 effect_direction(EffectRng& rng) {
    const float x = effect_unit(rng) * 2.0F - 1.0F;
    const float y = effect_unit(rng) * 2.0F - 1.0F;
    const float z = effect_unit(rng) * 2.0F - 1.0F;
    return vec3_normalize_or({x, y, z}, {0, 1, 0});
}
