// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmark helper: the median the summaries report.
#pragma once

#include <algorithm>
#include <vector>

// The median of `v` (the mean of the two middle values for an even count), 0 for none.
inline double bench_median(std::vector<double> v) {
    if(v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
