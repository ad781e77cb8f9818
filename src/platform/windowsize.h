// SPDX-License-Identifier: GPL-3.0-or-later
// Window size bounds: the size the game window is opened with, from the
// configured size, the primary monitor's mode and the GL viewport limit.
// Pure: no GLFW or GL calls.
#pragma once

// A window size in screen pixels.
struct WindowSize {
    int width;
    int height;
};

// The size opened when the configured one is unusable or cannot be opened.
inline constexpr WindowSize WINDOW_FALLBACK_SIZE = {800, 600};

// The largest side any GL driver here renders to (its maximum viewport).
inline constexpr int WINDOW_MAX_SIDE = 16384;

// The size to open: a side of 0 or less takes the fallback's side; a side past
// the monitor's (when known, > 0) or WINDOW_MAX_SIDE is cut to it.
WindowSize window_size_bound(int width, int height, int monitor_width, int monitor_height);
