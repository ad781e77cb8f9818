// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmark helper: the solid-bit columns (bit z set = solid, index y * 512 + x)
// of the maps several benchmarks build in code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

// The 3-D checker: solid where x + y + z is even, the most faces a map can have.
inline std::vector<uint64_t> bench_checker_columns() {
    std::vector<uint64_t> c(512 * 512);
    for(size_t i = 0; i < c.size(); i++)
        c[i] = (i % 512 + i / 512) % 2 == 0 ? 0x5555555555555555ull : 0xAAAAAAAAAAAAAAAAull;
    return c;
}

// Hollows `c` with 12,000 spheres of air (radius 2 to 5, centres at z 34..60,
// wrapping at the map's edges), drawn from `rng`.
inline void bench_carve_caves(std::vector<uint64_t>& c, std::mt19937& rng) {
    std::uniform_int_distribution<int> across(0, 511), deep(34, 60), size(2, 5);
    for(int i = 0; i < 12000; i++) {
        const int cx = across(rng), cy = across(rng), cz = deep(rng), r = size(rng);
        for(int y = cy - r; y <= cy + r; y++)
            for(int x = cx - r; x <= cx + r; x++)
                for(int z = std::max(0, cz - r); z <= std::min(62, cz + r); z++)
                    if((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r)
                        c[static_cast<size_t>((y + 512) % 512) * 512 + (x + 512) % 512] &= ~(1ull << z);
    }
}
