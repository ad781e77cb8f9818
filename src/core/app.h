// The program's spine: start-up in its fixed order, the command line, the
// frame loop and the exit handler. main.cpp only calls these.
#pragma once

#include <cstdint>

#include "core/frame.h"

// Frames per second of the last frame (1 / dt truncated); shown by the HUD.
extern int32_t fps;

// Defaults, start-up directories, log file, random seed, "Game started!",
// config.ini (created with defaults when missing), the window, the OpenGL
// start-up lines, every subsystem in order, the exit handler and the swap interval.
void app_startup();

// The first argument: none stays on the server browser; "--help" logs the
// usage lines and exits 0; anything else, less its first character, is the
// server address to connect to (exit 1 when that fails).
void app_command_line(int argc, char** argv);

// Runs frames until the window is asked to close.
void app_run();

// One frame of the loop with its timing values.
void app_frame(FrameClock& clock);
