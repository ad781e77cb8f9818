// SPDX-License-Identifier: GPL-3.0-or-later
// Window size bounds: clamps the configured size to the monitor and GL limits.
#include "platform/windowsize.h"

#include <algorithm>

namespace {

int bound_side(int side, int fallback, int monitor) {
    if(side <= 0)
        return fallback;
    const int limit = monitor > 0 ? std::min(monitor, WINDOW_MAX_SIDE) : WINDOW_MAX_SIDE;
    return std::min(side, limit);
}

} // namespace

WindowSize window_size_bound(int width, int height, int monitor_width, int monitor_height) {
    return {bound_side(width, WINDOW_FALLBACK_SIZE.width, monitor_width),
            bound_side(height, WINDOW_FALLBACK_SIZE.height, monitor_height)};
}
